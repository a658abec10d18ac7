#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace map {

// Random-access bytes that the map file readers and writers work on: a
// file on disk, or memory for tests and fuzzing.
class TKorByteStream {
 public:
  TKorByteStream() = default;
  virtual ~TKorByteStream() = default;
  TKorByteStream(const TKorByteStream&) = delete;
  TKorByteStream& operator=(const TKorByteStream&) = delete;

  // Reads count bytes at the offset; false (nothing promised about the
  // buffer) when fewer are there.
  virtual bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) = 0;
  // Writes count bytes at the offset, growing the stream; false when not
  // all of them were written.
  virtual bool Write(std::uint64_t offset, const std::uint8_t* data, std::size_t count) = 0;
  virtual std::uint64_t Size() const = 0;
};

class TKorMemoryStream : public TKorByteStream {
 public:
  TKorMemoryStream() = default;
  explicit TKorMemoryStream(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;
  bool Write(std::uint64_t offset, const std::uint8_t* data, std::size_t count) override;
  std::uint64_t Size() const override { return bytes_.size(); }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A file opened by descriptor; closed when the stream is freed.
class TKorFileStream : public TKorByteStream {
 public:
  ~TKorFileStream() override;

  // An existing file for reading; nullptr when it cannot be opened.
  static std::unique_ptr<TKorFileStream> OpenRead(const std::string& path);
  // A new file in the folder of `target` with a name of its own, for
  // writing; nullptr when it cannot be created. Path() gives its name.
  static std::unique_ptr<TKorFileStream> CreateTemporary(const std::string& target);

  bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;
  bool Write(std::uint64_t offset, const std::uint8_t* data, std::size_t count) override;
  std::uint64_t Size() const override;

  // Flushes the data to the disk and closes the file; false on failure.
  bool Commit();
  const std::string& Path() const { return path_; }

 private:
  TKorFileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Replaces `target` by the committed temporary file (same folder) in one
// step and makes the change durable; false when that fails (the temporary
// file is then removed and the target left as it was).
bool ReplaceFile(const std::string& temporary, const std::string& target);

}  // namespace map
