// Where the SoundFont reader gets its bytes: a file on disk or a buffer in
// memory. The reader asks for ranges, so the sample data it skips is never
// read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfman {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // False when the range cannot be read in full.
  virtual bool read(uint64_t offset, size_t length, uint8_t* out) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemorySource(const uint8_t* data, size_t length) : bytes_(data, data + length) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, size_t length, uint8_t* out) override;

 private:
  std::vector<uint8_t> bytes_;
};

// Reads at offsets with the platform's own calls: no stream buffers, and no
// locale machinery to start for a few header reads.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool isOpen() const { return handle_ != nullptr; }
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, size_t length, uint8_t* out) override;

 private:
  void* handle_ = nullptr;  // the platform's file, null when not open
  uint64_t size_ = 0;
};

}  // namespace sfman
