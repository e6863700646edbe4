// Texts that come from outside the program (a manager's bank and file
// names, device names, manager names) as the console shows them: a control
// byte could move the cursor, recolour the terminal or start a fake line,
// so each is shown as '?'. Only the display changes: loads and batch files
// use the exact bytes.
#pragma once

#include <string>
#include <string_view>

namespace bankvox {

// Bytes below 0x20 and 0x7F as '?'; where the console's text is UTF-8,
// also the C1 controls (U+0080 to U+009F), the bidirectional and invisible
// formatting characters (U+061C, U+200B to U+200F, U+202A to U+202E,
// U+2060 to U+2064, U+2066 to U+2069, U+FEFF) as one '?' each, and a byte
// from 0x80 to 0x9F that belongs to no character.
std::string printableText(std::string_view text);

// Bytes as printable ASCII, the others as \xNN: the form of the manager
// library's one-line diagnostics, whatever the terminal.
std::string printableBytes(std::string_view bytes);

// Whether the text holds a NUL or another control byte (below 0x20, or
// 0x7F).
bool holdsControlByte(std::string_view text);

// Whether the console's text is UTF-8 (else an 8-bit code page, whose
// bytes 0x80 to 0x9F are letters and signs).
bool consoleTextIsUtf8();

}  // namespace bankvox
