// Writing a file so that it appears whole or not at all: the text goes to a
// temporary file beside the target, which replaces the target only once every
// write and the close have succeeded. The temporary file is always a new
// file of a name nobody could foresee, so that nothing planted at that name
// (a link above all) can redirect what is written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace bankvox {

class ReplacingFile {
 public:
  // An executable file gets the search bits (0755 less the umask).
  explicit ReplacingFile(std::string target, bool executable = false);
  ~ReplacingFile();  // discards whatever was not committed
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool open();
  void write(std::string_view bytes);
  // Closes and flushes the file to disk; a target that is not the user's
  // own regular file (or a link) is refused here, before anything moves.
  bool finish();
  // Moves the finished file over the target.
  bool install();
  void discard();
  const std::string& target() const { return target_; }
  // The finished file's name beside the target, until it is installed.
  const std::string& temporary() const { return temporary_; }

 private:
  std::string target_;
  bool executable_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool finished_ = false;
};

// Two finished files that replace their targets together, as far as a kill
// allows: a journal beside the first target names both finished files
// before either moves, and is removed once both have; the next write to
// the same targets completes a pair that a kill cut in two
// (repairPair) before it does anything else.
bool installPair(ReplacingFile& first, ReplacingFile& second);
// Moves in what a journal beside `first` names, and removes the journal.
void repairPair(const std::string& first, const std::string& second);

// What the names of the files written beside a target go on with.
inline constexpr const char* kTemporaryStem = ".bankvox-";

// Creates a new file beside `target`, named `<target>.bankvox-<random>`, in
// binary mode; it never opens an existing file or follows a link. Null when
// it cannot be created.
std::FILE* createFileBeside(const std::string& target, bool executable, std::string& temporary);
// The platform's replacement of one file by another in a single step.
bool replaceFile(const std::string& from, const std::string& to);
// Forces a written file's data to disk before it replaces another.
bool syncFile(std::FILE* file);
bool removeFile(const std::string& path);
// Whether `path` is a regular file of the user's own, not a link.
bool isOwnRegularFile(const std::string& path);
// Whether a file at `target` may be replaced by this user: none, or a link
// or a regular file of the user's own.
bool mayReplace(const std::string& target);
// Removes the temporaries beside `target` that a run which died before its
// rename left, once they are a minute old.
void removeStaleTemporaries(const std::string& target);

}  // namespace bankvox
