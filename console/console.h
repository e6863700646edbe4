// Standard output as the commands use it. Every line of the program goes
// through here, so the run can learn at its end whether an error line was
// printed and choose its exit status. A reason that the fixed lines cannot
// carry goes to standard error.
#pragma once

#include <cstdio>
#include <string_view>

namespace bankvox {

class Console {
 public:
  explicit Console(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

  // Formatted text that carries its own line ends, if any.
  void write(std::string_view text);
  // Text, a line end and a flush.
  void line(std::string_view text);
  void flush();

  // An error line; the run will end with a failure status.
  void errorLine(std::string_view text);
  void markError() { errorPrinted_ = true; }
  // "bankvox: ", the text (printable already) and a line end, on standard
  // error: why the error line that follows was printed.
  void reasonLine(std::string_view text);
  bool errorPrinted() const { return errorPrinted_; }
  // Whether standard output and standard error end in one place, where a
  // line is flushed before what may print on the other.
  bool interleaved();

 private:
  std::FILE* out_;
  std::FILE* err_;
  bool errorPrinted_ = false;
  int interleaved_ = -1;  // not asked yet
};

}  // namespace bankvox
