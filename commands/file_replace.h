// Writing a file so that it appears whole or not at all: the text goes to a
// temporary file beside the target, which replaces the target only once every
// write and the close have succeeded.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace bankvox {

class ReplacingFile {
 public:
  explicit ReplacingFile(std::string target);
  ~ReplacingFile();  // discards whatever was not committed
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool open();
  void write(std::string_view bytes);
  // Closes, flushes to disk and moves the file over the target.
  bool commit();
  void discard();

 private:
  std::string target_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// The platform's replacement of one file by another in a single step.
bool replaceFile(const std::string& from, const std::string& to);
// Forces a written file's data to disk before it replaces another.
bool syncFile(std::FILE* file);

}  // namespace bankvox
