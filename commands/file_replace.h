// Writing a file so that it appears whole or not at all: the text goes to a
// temporary file beside the target, which replaces the target only once every
// write and the close have succeeded. The temporary file is always a new
// file of a name nobody could foresee, so that nothing planted at that name
// (a link above all) can redirect what is written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/fresh_file.h"

namespace bankvox {

// The folder that restore files are written in, opened once: every file
// written, renamed or removed beside a target goes relative to it, so that
// a swap of the folder or of its parents changes nothing. On Linux it is
// reached by a path that nobody but the user and root can redirect: a
// folder or link on the way that another user could change is refused.
class TargetFolder {
 public:
  TargetFolder() = default;
  ~TargetFolder();
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

  // Opens the folder that holds `target` (the current one when it names
  // none); false with `why` when it is refused or cannot be opened.
  bool open(const std::string& target, std::string& why);
  // What base/fresh_file's functions take: the open folder, or kPathNames.
  int handle() const { return handle_; }
  // The name `target` has for those functions.
  std::string nameOf(const std::string& target) const;

 private:
  int handle_ = kPathNames;
};

enum class FileMode { Plain, Executable };  // an executable one: 0755 less the umask

class ReplacingFile {
 public:
  ReplacingFile(const TargetFolder& folder, std::string target, FileMode mode);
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
  const TargetFolder& folder() const { return folder_; }
  const std::string& target() const { return target_; }
  // The target's name in its folder.
  const std::string& name() const { return name_; }
  // The finished file's name in the folder, until it is installed.
  const std::string& temporary() const { return temporary_; }

 private:
  const TargetFolder& folder_;
  std::string target_;
  std::string name_;
  FileMode mode_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool finished_ = false;
};

// Two finished files that replace their targets together, as far as a kill
// allows, and apart from any other run's pair: under a lock on a journal
// beside the first target (`<first>.bankvox-pair`), which names both
// finished files before either moves and is removed once both have, the
// second moves, then the first. The next write to the same targets
// completes a pair that a kill cut in two (repairPair) before it does
// anything else. A journal that is not the user's own regular file, or
// that another run holds past a minute, fails the pair with `why`.
bool installPair(ReplacingFile& first, ReplacingFile& second, std::string& why);
// Moves in what a journal beside `first` names and removes the journal;
// false with `why` when a journal stands there that is not the user's own.
bool repairPair(const TargetFolder& folder, const std::string& first, const std::string& second,
                std::string& why);

// Whether this platform's restores also get a shell script, the pair of
// files that installPair replaces together.
bool writesShellScripts();

// What the names of the files written beside a target go on with.
inline constexpr const char* kTemporaryStem = ".bankvox-";
// What the journal beside a pair's first target adds to its name.
inline constexpr const char* kJournalSuffix = ".bankvox-pair";

// Whether `name` in `folder` is a regular file of the user's own, not a link.
bool isOwnRegularFile(const TargetFolder& folder, const std::string& name);
// Whether a file at `name` may be replaced by this user: none, or a link
// or a regular file of the user's own.
bool mayReplace(const TargetFolder& folder, const std::string& name);

}  // namespace bankvox
