// The hardware device through alsa-lib, the library every program that
// drives these cards uses; the driver opens it for one process at a time.
// The kernel's record and ioctl definitions, then only the hwdep part of
// alsa-lib, whose own copy of the kernel's types would clash with them.
#include <sys/ioctl.h>
#include <sound/sfnt_info.h>

#include <cstdarg>
#include <cstdio>

#include <alsa/global.h>
#include <alsa/error.h>
#include <alsa/hwdep.h>

#include <cerrno>
#include <cstring>

#include "manager/emux/emux_hwdep.h"

namespace sfman::emux {

namespace {

struct AlsaHwdep final : Hwdep {
  AlsaHwdep(snd_hwdep_t* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  ~AlsaHwdep() override { snd_hwdep_close(handle_); }
  AlsaHwdep(const AlsaHwdep&) = delete;
  AlsaHwdep& operator=(const AlsaHwdep&) = delete;

  const std::string& name() const override { return name_; }
  int freeMemory(int64_t& bytes) override {
    int available = 0;
    const int result = snd_hwdep_ioctl(handle_, SNDRV_EMUX_IOCTL_MEM_AVAIL, &available);
    bytes = available;
    return result;
  }
  int setZeroAttenuation(int level) override {
    constexpr int kZeroAttenuation = 7;
    snd_emux_misc_mode mode{-1, kZeroAttenuation, level, 0};
    return snd_hwdep_ioctl(handle_, SNDRV_EMUX_IOCTL_MISC_MODE, &mode);
  }
  int loadPatch(std::vector<uint8_t>& record) override {
    return snd_hwdep_ioctl(handle_, SNDRV_EMUX_IOCTL_LOAD_PATCH, record.data());
  }
  int removeAfterLock() override {
    return snd_hwdep_ioctl(handle_, SNDRV_EMUX_IOCTL_REMOVE_LAST_SAMPLES, nullptr);
  }
  int removeAll() override {
    return snd_hwdep_ioctl(handle_, SNDRV_EMUX_IOCTL_RESET_SAMPLES, nullptr);
  }

  snd_hwdep_t* handle_;
  std::string name_;
};

// alsa-lib writes lines of its own to standard error about cards that are
// not there; the library's only lines are its own. The program's handler
// is put back after the search.
void noAlsaLines(const char*, int, const char*, int, const char*, ...) {}

class QuietAlsa {
 public:
  QuietAlsa() : saved_(snd_lib_error) { snd_lib_error_set_handler(noAlsaLines); }
  ~QuietAlsa() { snd_lib_error_set_handler(saved_); }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  snd_lib_error_handler_t saved_;
};

// 0 when `name` is an Emux WaveTable of a version we speak, and `handle`
// holds it.
int tryOpen(const std::string& name, snd_hwdep_t*& handle) {
  if (const int opened = snd_hwdep_open(&handle, name.c_str(), 0); opened < 0) return opened;
  snd_hwdep_info_t* info = nullptr;
  int result = snd_hwdep_info_malloc(&info);
  if (result == 0) result = snd_hwdep_info(handle, info);
  if (result == 0 && std::strcmp(snd_hwdep_info_get_name(info), SNDRV_EMUX_HWDEP_NAME) != 0)
    result = -ENODEV;
  if (info) snd_hwdep_info_free(info);
  unsigned int version = 0;
  if (result == 0) result = snd_hwdep_ioctl(handle, SNDRV_EMUX_IOCTL_VERSION, &version);
  if (result == 0 && version >> 16 != 1) result = -ENODEV;
  if (result != 0) snd_hwdep_close(handle);
  return result;
}

}  // namespace

std::unique_ptr<Hwdep> openHwdep(const std::string& name, int& error, std::string& why) {
  const QuietAlsa quiet;
  snd_hwdep_t* handle = nullptr;
  if (!name.empty()) {
    error = tryOpen(name, handle);
    if (error == 0) return std::make_unique<AlsaHwdep>(handle, name);
    why = name + ": " +
          (error == -ENODEV ? std::string("not an Emux WaveTable")
                            : std::string(snd_strerror(error)));
    return nullptr;
  }
  // A busy card is told apart from no card: the first error other than
  // "no such device" is the one to report.
  error = -ENODEV;
  for (int card = 0; card < 8; ++card) {
    const std::string candidate = "hw:" + std::to_string(card) + ",2";
    const int result = tryOpen(candidate, handle);
    if (result == 0) {
      error = 0;
      return std::make_unique<AlsaHwdep>(handle, candidate);
    }
    if (error == -ENODEV && result != -ENODEV && result != -ENOENT) {
      error = result;
      why = candidate + ": " + snd_strerror(result);
    }
  }
  if (why.empty()) why = "no Emux WaveTable found (hw:0,2 to hw:7,2)";
  return nullptr;
}

}  // namespace sfman::emux
