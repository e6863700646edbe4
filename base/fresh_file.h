// Files that replace others in one step: written under a fresh name beside
// the target, flushed to disk and renamed over it, so that a crash leaves
// the old file or the new one. A fresh name is `<name><stem><6 hex
// digits>` and always a new file, never one that exists and never through
// a link, so that nothing planted beside the target can take what is
// written. What a writer killed before its rename left is swept later.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace bankvox {

// The folder names are taken in: a folder the caller opened once (its
// descriptor, where the system has them), so that a swap of the folder or
// of its parents changes nothing; kPathNames: each name is a path.
inline constexpr int kPathNames = -1;

enum class FreshMode { Private, Shared, Executable };  // 0600, 0666, 0755 (less the umask)

// Creates the fresh file beside `name`: its descriptor (the C runtime's on
// Windows), open for writing, and its name in `fresh`; -1 when it cannot be
// created.
int createFresh(int folder, const std::string& name, const char* stem, FreshMode mode,
                std::string& fresh);
// Forces what was written to the descriptor to disk.
bool flushToDisk(int descriptor);
// A binary stream that writes to the descriptor and owns it from then on;
// null (the descriptor closed) when none can be made.
std::FILE* writeStream(int descriptor);
// Forces what the stream wrote to disk, its own buffer first.
bool flushToDisk(std::FILE* stream);
// Renames `fresh` over `name` in one step; in an opened folder the rename
// itself is flushed too.
bool moveOver(int folder, const std::string& fresh, const std::string& name);
bool removeName(int folder, const std::string& name);
// Removes the user's regular files `<name><stem>*` last written more than
// `age` ago; a file dated later than now is no stale one.
void removeStale(int folder, const std::string& name, const char* stem, std::chrono::seconds age);

}  // namespace bankvox
