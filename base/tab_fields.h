// One record a line, its fields apart by tabs: the form the listing for
// scripts writes and our manager library hands preset lists back in. Every
// byte of a field is kept; only the bytes that would end a field or a line
// (and the escape itself) are written as two: "\\", "\t", "\n", "\r", and
// "\0" for a zero byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bankvox {

std::string escapeField(std::string_view field);
// Nothing, and false, for an escape this form does not write.
bool unescapeField(std::string_view text, std::string& field);

// The fields of one line (without its line end), escapes undone; false
// when one of them holds an escape this form does not write.
bool splitRecord(std::string_view line, std::vector<std::string>& fields);

}  // namespace bankvox
