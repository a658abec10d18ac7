#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "update/data_encoder.h"

namespace update {

// Where a seek counts from.
enum class TSeekOrigin { kBeginning, kCurrent, kEnd };

// A read stream over a file, or over a copy of a byte buffer, that owns one
// descrambler and offers a decoding read beside the plain one. Seeking never
// touches the descrambler's state: bytes read again through ReadDecoded are
// decoded with the state reached, not the state they had the first time.
class TEncodedFile {
 public:
  explicit TEncodedFile(TDataEncoderValues values = {});
  ~TEncodedFile();
  TEncodedFile(const TEncodedFile&) = delete;
  TEncodedFile& operator=(const TEncodedFile&) = delete;

  // Opens a file for reading. False, with the reason in Error(), when it
  // cannot be opened or is not a regular file.
  bool Open(const std::string& file_name);
  // Reads from a copy of the bytes.
  void OpenBuffer(std::span<const std::uint8_t> bytes);
  void Close();
  bool IsOpen() const { return fd_ >= 0 || buffered_; }
  const std::string& Error() const { return error_; }

  // Plain read at the position: the number of bytes read (short at the end,
  // or on a read error).
  std::size_t Read(void* buffer, std::size_t count);
  // All or nothing: reads count bytes and, only when all of them came,
  // decodes them. A short read returns its count with the bytes undecoded
  // and the descrambler's state unchanged.
  std::size_t ReadDecoded(void* buffer, std::size_t count);
  // The new position; a position before the start is taken as 0. A position
  // beyond the end is kept, and reads there give nothing.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin = TSeekOrigin::kBeginning);
  std::int64_t Position() const { return position_; }
  // Bytes delivered by Read and ReadDecoded since the stream was opened.
  std::uint64_t BytesRead() const { return bytes_read_; }
  std::int64_t Size() const { return size_; }

  void SetSeed1(std::uint64_t seed) { encoder_.SetSeed1(seed); }
  void SetSeed2(std::uint64_t seed) { encoder_.SetSeed2(seed); }
  const TDataEncoder& Encoder() const { return encoder_; }

 private:
  TDataEncoder encoder_;
  int fd_ = -1;
  bool buffered_ = false;
  std::vector<std::uint8_t> buffer_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::string error_;
};

}  // namespace update
