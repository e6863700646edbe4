// The library's one-line diagnostics on standard error, each "sfman: " and
// printable ASCII (other bytes as \xNN, so that no file name or font can
// split a line or steer a terminal). A refusal always says why, unless
// SFMAN_DEBUG=0 silences the library; the details that explain a success
// (what was tolerated, reconciled, how long a server took) need
// SFMAN_DEBUG=1.
#pragma once

#include <string>

namespace sfman {

// Why a request was refused: written unless SFMAN_DEBUG=0.
void reportRefusal(const std::string& line);
// A detail: written only with SFMAN_DEBUG=1.
void debugLog(const std::string& line);

// Bytes as printable ASCII: others as \xNN.
std::string printableBytes(const std::string& bytes);

}  // namespace sfman
