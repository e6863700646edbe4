// The batch file's names in the console's code page, which its
// interpreter reads them in.
#include <windows.h>

#include "commands/batch_encoding.h"

namespace bankvox {

// Converts from ANSI to UTF-16 to OEM, calling each conversion twice: once for the size, once to
// fill the buffer.
std::optional<std::string> batchEncoding(std::string_view name) {
  bool ascii = true;
  for (const char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // An empty name also returns here; the conversions below would fail on a length of zero.
  if (ascii) return std::string(name);
  const int size = static_cast<int>(name.size());
  const int wide = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, text.data(), wide);
  BOOL lost = FALSE;
  // Without the flag, a missing character could silently become a similar one and name another
  // file; with it, `lost` is set instead.
  const int bytes = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr,
                                        0, nullptr, &lost);
  if (bytes <= 0 || lost) return std::nullopt;
  std::string oem(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), wide, oem.data(), bytes, nullptr,
                      &lost);
  if (lost) return std::nullopt;
  return oem;
}

}  // namespace bankvox
