#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/discovery/device_id.h"
#include "update/zvs_device_buffer.h"
#include "update/zvs_file.h"
#include "update/zvs_file_section.h"

namespace device {
class TDevManager;
class TKor5;
}  // namespace device

namespace update {

// A record the engine passed over without effect: on a table it does not
// keep, or on a field the table's field list lacks (a package may carry
// fields of a later firmware). Kept for the update's log.
struct TZVSSkippedRecord {
  std::string patch;
  std::int32_t index = 0;  // the record's place in its patch
  std::int32_t table_id = 0;
  std::int32_t key = 0;
};

// Applies the configuration patches of an update package to one module.
// Keeps an image of each configuration table, read from the module when a
// record first needs it, applies the records to the images, keeps the
// directories consistent and writes back what changed: the two flash blocks
// whole through the boot loader, the Fram tables one by one through the
// running application. Main thread only.
//
// A table is present when its directory entry says so; a read of a listed
// table that fails, an unreadable directory, an entry out of its range or a
// base configuration naming another directory address make the kind unsafe:
// records on it fail with -2 and nothing of it is rebuilt or written. A patch
// applies whole or not at all.
class TZVSFileLoader {
 public:
  // Block addresses and sectors.
  static constexpr std::uint32_t kROFlashBase = 0x7000;
  static constexpr std::uint32_t kROFlashEnd = 0x8000;
  static constexpr std::int32_t kROFlashSector = 7;
  static constexpr std::uint32_t kRWFlashBase = 0x8000;
  static constexpr std::uint32_t kRWFlashEnd = 0x10000;
  static constexpr std::int32_t kRWFlashSector = 8;
  static constexpr std::uint32_t kFramBase = 0x6800;
  static constexpr std::uint32_t kFramEnd = 0x7400;
  static constexpr std::int32_t kFlashChunk = 4096;

  // Result codes beyond the driver's.
  static constexpr std::int32_t kUnsafe = -2;

  TZVSFileLoader(device::TDevManager& manager, const device::TDeviceID& identity);
  ~TZVSFileLoader();
  TZVSFileLoader(const TZVSFileLoader&) = delete;
  TZVSFileLoader& operator=(const TZVSFileLoader&) = delete;

  // Applies one patch when its filter matches the module: 0, or the first
  // record's error (-2 without a driver or on an unsafe kind). On an error
  // the images go back to what they were before the patch.
  std::int32_t ApplyPatch(const TZVSFile& patch);
  // One record: Create, Modify or Delete; -1 for another action.
  std::int32_t ApplySection(const TZVSFileSection& record);
  std::int32_t Create(const TZVSFileSection& record);
  std::int32_t Modify(const TZVSFileSection& record);
  std::int32_t Delete(const TZVSFileSection& record);

  // Reads a table into the buffer through its read operation; the driver's
  // result (-1 for an id without a read).
  std::int32_t ReadTable(std::int32_t table_id, TZVSDeviceBuffer& buffer);
  // Reads every present buffer of a kind not yet loaded nor deleted.
  std::int32_t LoadKind(TZVSMemoryKind kind);
  // Lays out the kind's directory (and for the Fram kind the feature
  // directory) over the loaded tables; marks every buffer of the kind changed.
  std::int32_t RebuildDirectory(TZVSDeviceBufferList& list);

  bool FlashTablesChanged() const;
  // Writes the changed flash blocks through the boot loader (the module must
  // be in it). -1 when a block is changed and there is no boot loader.
  std::int32_t WriteFlashTables();
  std::int32_t WriteFlashImage(device::TKor5& driver, TZVSDeviceBufferList& list, std::uint32_t base,
                               std::int32_t sector);
  // Writes the changed Fram tables in list order (the module must run its
  // application), then the launch control and speed limiter records when a
  // rebuild moved them.
  std::int32_t WriteFramTables();
  std::int32_t WriteTable(std::int32_t table_id, TZVSDeviceBuffer& buffer);

  std::string GetTableName(std::int32_t table_id) const;

  TZVSDeviceBufferList& List(TZVSMemoryKind kind);
  double Progress() const { return progress_; }
  bool Unsafe(TZVSMemoryKind kind) const;
  const std::vector<TZVSSkippedRecord>& SkippedRecords() const { return skipped_; }

  // Applies an operator to a field of the image: 0, -1 for an operator
  // outside 1 to 7, -4 for a value type outside 0 to 5. Counts a change on
  // the buffer for every stored value.
  static std::int32_t ApplyOperator(TZVSDeviceBuffer& buffer, std::uint32_t offset, std::uint8_t type,
                                    std::uint8_t op, std::uint32_t operand);

  // Events; each fired only when bound.
  using RecordEvent = std::function<void(TZVSFileLoader&, const TZVSFileSection&)>;
  using TableEvent = std::function<void(TZVSFileLoader&, bool, const std::string&)>;
  RecordEvent OnSectionStart;
  std::function<void(TZVSFileLoader&)> OnProgress;
  RecordEvent OnTableCreated;
  RecordEvent OnTableExists;
  RecordEvent OnTableDeleted;
  RecordEvent OnTableAbsent;
  RecordEvent OnFieldModified;
  RecordEvent OnFieldUnchanged;
  TableEvent OnTableRead;
  TableEvent OnTableWritten;

 private:
  struct KindState;
  struct Snapshot;
  // The records behind the feature directory's words at 36 and 40 (launch
  // control, speed limiter), which have no table id.
  struct Extra {
    bool loaded = false;
    bool moved = false;  // a rebuild gave it a new place: written after the tables
    std::vector<std::uint8_t> data;
  };

  static int KindIndex(TZVSMemoryKind kind) { return static_cast<int>(kind) - 1; }
  KindState& State(TZVSMemoryKind kind);
  // Reads the base configuration and the kind's directory once.
  std::int32_t PrepareKind(TZVSMemoryKind kind);
  // 1: listed in the module's directories, 0: absent, or an error.
  std::int32_t Presence(std::int32_t table_id);
  // Reads a buffer not yet loaded when the module has it: 0 (loaded or
  // absent) or an error (the kind is then unsafe).
  std::int32_t ReadIfPresent(TZVSDeviceBuffer& buffer);
  std::int32_t ReadExtraRecords();
  void SetProgress(double percent);
  void MarkUnsafe(TZVSMemoryKind kind);
  void Skip(const TZVSFileSection& record);
  // The buffer of the table a record names, or null (the record listed as
  // skipped) when no buffer holds that table.
  TZVSDeviceBuffer* RecordBuffer(const TZVSFileSection& record);
  std::unique_ptr<Snapshot> TakeSnapshot() const;
  void Restore(const Snapshot& snapshot);
  template <typename E, typename... A>
  void Fire(const E& event, A&&... args) {
    if (event) event(*this, std::forward<A>(args)...);
  }

  device::TDevManager& manager_;
  std::unique_ptr<device::TDeviceID> identity_;
  std::unique_ptr<device::TDeviceID> boot_identity_;
  device::TKor5* driver_ = nullptr;
  std::array<std::unique_ptr<TZVSDeviceBufferList>, 3> lists_;
  std::array<std::unique_ptr<KindState>, 3> states_;
  std::array<Extra, 2> extras_;
  double progress_ = 0;
  std::vector<TZVSSkippedRecord> skipped_;
  const TZVSFile* patch_ = nullptr;
  std::int32_t record_index_ = 0;
};

}  // namespace update
