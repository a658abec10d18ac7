/*
 * Reads one configuration patch from a package stream: its header, then its filter block and
 * lists, then its edit records, each copied into its own section. ReadFromStream checks every
 * block against the stream's size before it reads any of them. A refusal empties the filter and
 * the records, so no part of a patch is left behind. LoadFromStream clears both lists first and
 * reduces the outcome to a bool, while Outcome and GetError keep the detail. Progress stores a
 * percentage and calls the bound event as the records arrive.
 */
#include "update/zvs_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/le_bytes.h"
#include "update/filter_block.h"

namespace update {

// The lists are cleared here because the dropped path in ReadFromStream returns before it touches
// them, and would otherwise leave a previous load in place.
bool TZVSFile::LoadFromStream(TEncodedFile& stream, std::uint64_t offset, bool scrambled) {
  filter_.Clear();
  records_.Clear();
  return ReadFromStream(stream, offset, scrambled) == TZVSReadResult::kLoaded;
}

void TZVSFile::Progress(double percent) {
  load_progress_ = percent;
  if (OnLoadProgress) OnLoadProgress(*this);
}

TZVSReadResult TZVSFile::ReadFromStream(TEncodedFile& stream, std::uint64_t offset, bool scrambled) {
  // The error is emptied on entry so a loaded patch reports no reason; refuse empties both lists,
  // stores the reason and sets outcome_ to kRefused in one step.
  error_.clear();
  const auto refuse = [this](std::string what) {
    records_.Clear();
    filter_.Clear();
    error_ = std::move(what);
    return outcome_ = TZVSReadResult::kRefused;
  };

  std::array<std::uint8_t, kHeaderSize> header{};
  // A header that does not fit refuses the package rather than dropping the patch.
  if (!BlockFits(stream.Size(), offset, 1, kHeaderSize)) return refuse("Its header lies beyond the end of the file.");
  if (!ReadBlock(stream, offset, header.data(), header.size(), scrambled)) {
    return refuse("Its header could not be read: the file's blocks overlap.");
  }
  // A non-zero reserved word drops only this patch; name_ has not been set yet and keeps whatever
  // it held before.
  reserved_ = platform::Get32(&header[4]);
  if (reserved_ != 0) {
    error_ = "The header's reserved word is not 0.";
    return outcome_ = TZVSReadResult::kDropped;
  }
  name_ = EntryText(&header[8], kNameSize);

  // Header offsets are relative to the patch, so the layout carries offset as its base; the record
  // offset is added to offset explicitly below. The last field read, the record offset at 104,
  // ends at byte 108, which is exactly kHeaderSize.
  TFilterLayout layout;
  layout.base = offset;
  layout.filter_offset = platform::Get32(&header[72]);
  layout.serial_count = platform::Get32(&header[76]);
  layout.serial_offset = platform::Get32(&header[80]);
  layout.model_count = platform::Get32(&header[84]);
  layout.model_offset = platform::Get32(&header[88]);
  layout.map_type_count = platform::Get32(&header[92]);
  layout.map_type_offset = platform::Get32(&header[96]);
  const std::uint32_t record_count = platform::Get32(&header[100]);
  const std::uint32_t record_offset = platform::Get32(&header[104]);

  // Every block is checked before the first is read, so a refused patch has
  // made nothing.
  const std::string outside = layout.FirstBlockOutside(stream.Size());
  if (!outside.empty()) return refuse("Its " + outside + " lies beyond the end of the file.");
  // With a record count of 0 the check is skipped, so a patch with no records may carry any record
  // offset.
  if (record_count != 0 && !BlockFits(stream.Size(), offset + record_offset, record_count, TZVSFileSection::kRecordSize)) {
    return refuse("Its record list lies beyond the end of the file.");
  }

  // Blocks are read in file order: filter block, lists, then records. Progress(0) is reported
  // between the filter block and the lists.
  if (!layout.ReadFilterBlock(stream, scrambled, filter_)) return refuse("Its filter block could not be read.");
  Progress(0);
  if (!layout.ReadLists(stream, scrambled, filter_)) return refuse("Its filter lists could not be read: the file's blocks overlap.");

  if (record_count != 0) {
    // One read for all records: the descrambler works byte by byte.
    if (!CanRead(stream, offset + record_offset, record_count, TZVSFileSection::kRecordSize)) {
      // CanRead fails here only after the size checks above have passed; the message given names
      // overlapping blocks as the cause.
      return refuse("Its records could not be read: the file's blocks overlap.");
    }
    // The size is computed in size_t, so record_count times kRecordSize cannot wrap in 32 bits.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(record_count) * TZVSFileSection::kRecordSize);
    if (!ReadBlock(stream, offset + record_offset, bytes.data(), bytes.size(), scrambled)) {
      return refuse("Its records could not be read.");
    }
    // Progress after record i of n is i / n * 100, so with 4 records it reports 0, 25, 50 and 75,
    // and never 100 from this loop.
    for (std::uint32_t i = 0; i < record_count; ++i) {
      auto section = std::make_unique<TZVSFileSection>();
      const auto* from = bytes.data() + static_cast<std::size_t>(i) * TZVSFileSection::kRecordSize;
      std::copy(from, from + TZVSFileSection::kRecordSize, section->GetRecord().begin());
      records_.Add(std::move(section));
      Progress(static_cast<double>(i) / record_count * 100.0);
    }
  }
  // Every return path sets outcome_, so Outcome() always describes the last read.
  return outcome_ = TZVSReadResult::kLoaded;
}

}  // namespace update
