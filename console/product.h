// The product's own words: shown in the title and written into batch files.
#pragma once

namespace bankvox {

inline constexpr const char* kProductName = "BANKVOX v2.0beta";
inline constexpr const char* kAttribution = "by the BANKVOX authors";
inline constexpr const char* kWebAddress = "https://bankvox.org/";

}  // namespace bankvox
