// Standard output as the commands use it. Every line of the program goes
// through here, so the run can learn at its end whether an error line was
// printed and choose its exit status.
#pragma once

#include <cstdio>
#include <string_view>

namespace bankvox {

class Console {
 public:
  explicit Console(std::FILE* out = stdout) : out_(out) {}

  // Formatted text that carries its own line ends, if any.
  void write(std::string_view text);
  // Text, a line end and a flush.
  void line(std::string_view text);
  void flush();

  // An error line; the run will end with a failure status.
  void errorLine(std::string_view text);
  void markError() { errorPrinted_ = true; }
  bool errorPrinted() const { return errorPrinted_; }

 private:
  std::FILE* out_;
  bool errorPrinted_ = false;
};

}  // namespace bankvox
