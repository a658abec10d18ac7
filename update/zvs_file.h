#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "update/encoded_file.h"
#include "update/kor_file_filter.h"
#include "device/core/owning_lock_list.h"
#include "update/zvs_file_section.h"

namespace update {

// How reading a patch ended.
enum class TZVSReadResult : std::uint8_t {
  kLoaded,   // header accepted, everything read
  kDropped,  // reserved word not 0: this patch is left out, the package goes on
  kRefused,  // a block lies beyond the end of the file: the package is refused
};

// One configuration patch of an update package: a name, a device filter and
// a list of edit records.
//
// Layout from the patch's offset p (little-endian; every offset relative to
// p): a 108-byte header (word 4 reserved, must be 0; the name at 8, 64
// characters ending at the first zero byte; then the filter block offset,
// the count and offset of the serial, model and map-type entries and of the
// records). When the package is scrambled the whole patch is, and it is
// decoded in the order header, filter, serial numbers, model numbers, map
// types, records, going on from the package's descrambler state.
class TZVSFile {
 public:
  static constexpr std::size_t kHeaderSize = 108;
  static constexpr std::size_t kNameSize = 64;

  TZVSFile() = default;
  TZVSFile(const TZVSFile&) = delete;
  TZVSFile& operator=(const TZVSFile&) = delete;

  // Clears the filter and the records, then reads the patch; true when it
  // loaded (Outcome() tells a dropped patch from a refused one).
  bool LoadFromStream(TEncodedFile& stream, std::uint64_t offset, bool scrambled);
  // Reads the patch at `offset`. Every block is checked against the file
  // before anything is read from it: nothing is made from bytes that were
  // not read.
  TZVSReadResult ReadFromStream(TEncodedFile& stream, std::uint64_t offset, bool scrambled);

  TZVSReadResult Outcome() const { return outcome_; }
  // Why the patch was dropped or refused; empty when it loaded.
  const std::string& GetError() const { return error_; }

  const std::string& Name() const { return name_; }
  std::uint32_t Reserved() const { return reserved_; }
  TKorFileFilter& Filter() { return filter_; }
  const TKorFileFilter& Filter() const { return filter_; }
  TZVSFileSectionList& Records() { return records_; }
  const TZVSFileSectionList& Records() const { return records_; }

  // Percentage of the records read: 0 after the filter block, then
  // i / n * 100 after record i of n. The event, when bound, is called at
  // each step.
  double LoadProgress() const { return load_progress_; }
  std::function<void(TZVSFile&)> OnLoadProgress;

 private:
  void Progress(double percent);

  std::string name_;
  std::uint32_t reserved_ = 0;
  TKorFileFilter filter_;
  TZVSFileSectionList records_;
  double load_progress_ = 0;
  TZVSReadResult outcome_ = TZVSReadResult::kLoaded;
  std::string error_;
};

// The patches of a package, in patch-table order; owns them.
class TZVSFileList : public device::TOwningLockList<TZVSFile> {};

}  // namespace update
