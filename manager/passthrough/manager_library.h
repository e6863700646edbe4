// Another manager library, loaded and called the way the program does, so
// that its devices can be passed through beside ours.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "manager/platform/trusted_file.h"
#include "sfman/sfman_api.h"

namespace sfman {

// Another manager library, loaded by its full path, never our own file.
class ManagerLibrary {
 public:
  // Loads the library at `path` through `file`, the file that was opened
  // and checked there (see openTrustedFile), which it keeps open while the
  // library is loaded: the loader knows a library by the name it was
  // loaded by, and that name must not come to mean another file. A path
  // that is loaded already gives the same library (its entry is called
  // once), `file` then unused. Null with
  // `why` for a path that is not a full path, a file that is missing or
  // cannot be loaded, a library without the manager's export or whose
  // entry refuses, and our own library.
  static std::shared_ptr<ManagerLibrary> load(const std::string& path,
                                              std::unique_ptr<TrustedFile> file, std::string& why);
  ~ManagerLibrary();
  ManagerLibrary(const ManagerLibrary&) = delete;
  ManagerLibrary& operator=(const ManagerLibrary&) = delete;

  const SfManagerApi& api() const { return *api_; }
  int32_t deviceCount() const;

 private:
  ManagerLibrary(void* handle, SfManagerApi* api, std::unique_ptr<TrustedFile> file);

  void* handle_;
  SfManagerApi* api_;
  std::unique_ptr<TrustedFile> file_;  // after handle_: closed once the library is
};

}  // namespace sfman
