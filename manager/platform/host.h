// Facts of the machine and the process: memory, text encoding, the
// environment and the terminal.
#pragma once

#include <cstdint>
#include <string>

namespace sfman {

uint64_t physicalMemoryBytes();
// Whether the texts the manager hands out are UTF-8 (else the bytes of the
// system's 8-bit code page).
bool platformTextIsUtf8();
std::string environment(const char* name);
bool standardErrorIsTerminal();

}  // namespace sfman
