/*
 * Applies a package's patches to in-memory images of a module's configuration tables, then writes
 * the changed images back. Buffers are grouped by memory kind: read-only flash, read-write flash
 * and fram. PrepareKind reads and range-checks a kind's directory once, and for the flash kinds it
 * also keeps the whole sector so that unknown bytes survive an erase. Create, Modify and Delete
 * load tables lazily through Presence and ReadIfPresent, edit the buffers, and call
 * RebuildDirectory to repack the addresses; ApplyPatch takes a snapshot first and restores it when
 * a record fails. WriteFlashTables rewrites whole flash sectors through the boot driver, while
 * WriteFramTables writes each changed fram table and then the two extra records.
 */
#include "update/zvs_file_loader.h"

#include <algorithm>
#include <cstring>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "device/drivers/kor5_base.h"
#include "device/records/kor5_records.h"
#include "platform/main_thread.h"
#include "update/kor_file_filter_compare.h"

namespace update {
namespace {

using device::TKor5;

// Little-endian 32-bit read at a byte offset; the caller keeps at + 3 inside the vector.
std::uint32_t Get32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
// Stores the low byte first: 0x12345678 at offset 0 gives the bytes 78 56 34 12.
void Set32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The buffers of each kind, in list order, with their fixed sizes.
struct BufferSpec {
  std::int32_t id;
  std::uint32_t size;
};
// For the flash kinds, WriteFlashImage copies loaded buffers into the sector in this list order.
// That order matches the one RebuildDirectory uses to hand out addresses: the directory first,
// then the tables in entry order.
constexpr BufferSpec kROFlashBuffers[] = {{1, 20}, {2, 23}, {3, 64}, {4, 37}};
constexpr BufferSpec kRWFlashBuffers[] = {{5, 20}, {6, 24}, {7, 104}, {8, 93}};
// Fram tables are read and written by separate driver calls, so this order sets the loading order
// in LoadKind and the writing order in WriteFramTables, not their addresses.
constexpr BufferSpec kFramBuffers[] = {{9, 68},  {17, 44}, {10, 52}, {11, 95}, {12, 14}, {13, 9},
                                       {14, 50}, {15, 50}, {16, 15}, {18, 9},  {19, 36}, {20, 18},
                                       {21, 45}, {23, 10}, {22, 41}, {24, 46}, {25, 23}, {27, 745},
                                       {26, 42}, {28, 71}, {29, 41}, {30, 70}, {31, 25}, {32, 16}};

// Where each table's address word lies in its directory (byte offset).
struct Entry {
  std::int32_t id;
  std::uint32_t offset;
};
// Each entry is the byte offset, inside the kind's directory buffer, of the word that holds a
// table's address; Presence treats a zero word as an absent table.
constexpr Entry kROFlashEntries[] = {{2, 4}, {3, 8}, {4, 12}};
constexpr Entry kRWFlashEntries[] = {{6, 4}, {7, 8}, {8, 12}};
// Table 9, in the order addresses are handed out.
constexpr Entry kFramEntries[] = {{17, 4},  {10, 8},  {11, 12}, {12, 16}, {14, 20}, {15, 24},
                                  {13, 28}, {16, 32}, {25, 48}, {27, 52}, {26, 56}, {28, 36},
                                  {29, 40}, {30, 44}, {31, 64}, {32, 60}};
// Table 17.
constexpr Entry kFeatureEntries[] = {{18, 8}, {19, 12}, {20, 16}, {21, 20}, {22, 24}, {23, 28}, {24, 32}};
// These are offsets in the feature directory: the flags word, kept across rebuilds, and the
// address words of the two extra records.
constexpr std::uint32_t kFeatureFlagsOffset = 4;
constexpr std::uint32_t kLaunchControlOffset = 36;
constexpr std::uint32_t kSpeedLimiterOffset = 40;
// The flash directory's limit word; RebuildDirectory keeps it as it is and packs the tables below
// it.
constexpr std::uint32_t kFlashDirectoryLimitOffset = 16;

// Linear search over an entry table; returns null when the id is not listed.
const Entry* FindEntry(const Entry* first, const Entry* last, std::int32_t id) {
  const Entry* e = std::find_if(first, last, [id](const Entry& x) { return x.id == id; });
  return e == last ? nullptr : e;
}

using ReadOp = std::int32_t (TKor5::*)(std::uint8_t*);
using WriteOp = std::int32_t (TKor5::*)(const std::uint8_t*);
// Driver member pointers for one table; a null write means WriteTable has no generic write for it.
struct TableOps {
  ReadOp read;
  WriteOp write;
};

// Ids 1 to 9 and 17 get only a read here; an unknown id gets two nulls, so ReadTable returns -1
// for it.
TableOps OpsOf(std::int32_t id) {
  switch (id) {
    case 1: return {&TKor5::ReadROFlashTable, nullptr};
    case 2: return {&TKor5::ReadSystemConfig, nullptr};
    case 3: return {&TKor5::ReadADCConfig, nullptr};
    case 4: return {&TKor5::ReadDACConfig, nullptr};
    case 5: return {&TKor5::ReadRWFlashTable, nullptr};
    case 6: return {&TKor5::ReadDeviceConfig, nullptr};
    case 7: return {&TKor5::ReadChannelConfig, nullptr};
    case 8: return {&TKor5::ReadVRConfig, nullptr};
    case 9: return {&TKor5::ReadFramTable, nullptr};
    case 10: return {&TKor5::ReadTPSConfig, &TKor5::WriteTPSConfig};
    case 11: return {&TKor5::ReadSpeedGearConfig, &TKor5::WriteSpeedGearConfig};
    case 12: return {&TKor5::ReadJ1850Config, &TKor5::WriteJ1850Config};
    case 13: return {&TKor5::ReadSystemVoltageConfig, &TKor5::WriteSystemVoltageConfig};
    case 14: return {&TKor5::ReadEngineTempConfig, &TKor5::WriteEngineTempConfig};
    case 15: return {&TKor5::ReadPressureConfig, &TKor5::WritePressureConfig};
    case 16: return {&TKor5::ReadWidebandConfig, &TKor5::WriteWidebandConfig};
    case 17: return {&TKor5::ReadFeatureConfig, nullptr};  // written by WriteTable itself
    case 18: return {&TKor5::ReadMapSwitchConfig, &TKor5::WriteMapSwitchConfig};
    case 19: return {&TKor5::ReadQuickShiftConfig, &TKor5::WriteQuickShiftConfig};
    case 20: return {&TKor5::ReadRevLimitConfig, &TKor5::WriteRevLimitConfig};
    case 21: return {&TKor5::ReadRevHytraConfig, &TKor5::WriteRevHytraConfig};
    case 22: return {&TKor5::ReadStartFuelConfig, &TKor5::WriteStartFuelConfig};
    case 23: return {&TKor5::ReadAccelPumpConfig, &TKor5::WriteAccelPumpConfig};
    case 24: return {&TKor5::ReadAutoTuneConfig, &TKor5::WriteAutoTuneConfig};
    case 25: return {&TKor5::ReadNetworkConfig, &TKor5::WriteNetworkConfig};
    case 26: return {&TKor5::ReadCanTxConfig, &TKor5::WriteCanTxConfig};
    case 27: return {&TKor5::ReadCanRxConfig, &TKor5::WriteCanRxConfig};
    case 28: return {&TKor5::ReadO2Config, &TKor5::WriteO2Config};
    case 29: return {&TKor5::ReadTrimPotConfig, &TKor5::WriteTrimPotConfig};
    case 30: return {&TKor5::ReadPulseWidthTuningConfig, &TKor5::WritePulseWidthTuningConfig};
    case 31: return {&TKor5::ReadGlobalTrimConfig, &TKor5::WriteGlobalTrimConfig};
    case 32: return {&TKor5::ReadMultipleMapSwitchConfig, &TKor5::WriteMultipleMapSwitchConfig};
    default: return {nullptr, nullptr};
  }
}

// The range is half-open: an address equal to end is outside it.
bool InRange(std::uint32_t address, std::uint32_t first, std::uint32_t end) {
  return address >= first && address < end;
}

}  // namespace

// What the engine learnt of a kind from the module before its first table.
struct TZVSFileLoader::KindState {
  // prepared is set on the first PrepareKind call whatever the outcome, so a failed preparation is
  // never retried; unsafe records whether it failed.
  bool prepared = false;
  bool unsafe = false;
  // A copy taken at preparation time; rebuilds change only the buffer, so Presence keeps answering
  // from what the module holds.
  std::vector<std::uint8_t> directory;  // as the module holds it
  // Filled with 0xFF before the sector is read, and replaced by the written image after a
  // successful write.
  std::vector<std::uint8_t> sector;     // flash kinds: the whole sector, read at load
  // Fram kind: the feature directory as the module holds it, once read.
  bool feature_read = false;
  std::vector<std::uint8_t> feature;
};

// Holds every buffer's data and flags in lists_ order, plus the extras and the length of the
// skipped list. Restore walks the lists in the same order, so the buffer counts must not change
// between the two calls.
struct TZVSFileLoader::Snapshot {
  struct Buffer {
    std::vector<std::uint8_t> data;
    std::uint32_t changes;
    bool loaded, deleted, read_failed;
  };
  std::vector<Buffer> buffers;
  std::array<Extra, 2> extras;
  std::size_t skipped = 0;
};

// The boot identity is copied only when the manager knows one; without it, WriteFlashTables
// returns -1 once flash has changes.
TZVSFileLoader::TZVSFileLoader(device::TDevManager& manager, const device::TDeviceID& identity)
    : manager_(manager), identity_(device::TDeviceID::CreateCopy(identity)) {
  if (const device::TDeviceID* boot = manager_.GetBootDeviceID(identity)) {
    boot_identity_ = device::TDeviceID::CreateCopy(*boot);
  }
  // Each kind's buffers come from its spec table, zero-filled and not loaded.
  auto make = [](TZVSMemoryKind kind, const auto& specs) {
    auto list = std::make_unique<TZVSDeviceBufferList>(kind);
    for (const BufferSpec& s : specs) list->Add(std::make_unique<TZVSDeviceBuffer>(s.id, s.size));
    return list;
  };
  lists_[0] = make(TZVSMemoryKind::kROFlash, kROFlashBuffers);
  lists_[1] = make(TZVSMemoryKind::kRWFlash, kRWFlashBuffers);
  lists_[2] = make(TZVSMemoryKind::kFram, kFramBuffers);
  for (auto& s : states_) s = std::make_unique<KindState>();
  // The two extra records are sized from the driver's record descriptions, not from any spec table
  // here.
  extras_[0].data.assign(static_cast<std::size_t>(device::TKor5Base::Record(device::TKor5RecordKind::kLaunchControl).size), 0);
  extras_[1].data.assign(static_cast<std::size_t>(device::TKor5Base::Record(device::TKor5RecordKind::kSpeedLimiter).size), 0);
}

TZVSFileLoader::~TZVSFileLoader() = default;

// List and State index without a range check, unlike Unsafe, which answers false for any index
// outside 0 to 2.
TZVSDeviceBufferList& TZVSFileLoader::List(TZVSMemoryKind kind) { return *lists_[static_cast<std::size_t>(KindIndex(kind))]; }
TZVSFileLoader::KindState& TZVSFileLoader::State(TZVSMemoryKind kind) {
  return *states_[static_cast<std::size_t>(KindIndex(kind))];
}
bool TZVSFileLoader::Unsafe(TZVSMemoryKind kind) const {
  const int i = KindIndex(kind);
  return i >= 0 && i < 3 && states_[static_cast<std::size_t>(i)]->unsafe;
}
void TZVSFileLoader::MarkUnsafe(TZVSMemoryKind kind) { State(kind).unsafe = true; }

// Ids outside 0 to 255 are named as table 0, because the section keeps the id in one byte.
std::string TZVSFileLoader::GetTableName(std::int32_t table_id) const {
  TZVSFileSection section;
  section.SetTableId(static_cast<std::uint8_t>(table_id < 0 || table_id > 255 ? 0 : table_id));
  return section.GetTableName();
}

void TZVSFileLoader::SetProgress(double percent) {
  progress_ = percent;
  if (OnProgress) OnProgress(*this);
}

// ---------------------------------------------------------------- reading

std::int32_t TZVSFileLoader::ReadTable(std::int32_t table_id, TZVSDeviceBuffer& buffer) {
  // Without a driver or a read op the result stays -1, and OnTableRead still fires as a failure.
  const TableOps ops = OpsOf(table_id);
  std::int32_t result = -1;
  if (ops.read != nullptr && driver_ != nullptr) result = (driver_->*ops.read)(buffer.Data().data());
  Fire(OnTableRead, result == 0, GetTableName(table_id));
  return result;
}

// On a later call this returns kUnsafe or 0 from the stored flag and does not touch the module.
std::int32_t TZVSFileLoader::PrepareKind(TZVSMemoryKind kind) {
  KindState& state = State(kind);
  if (state.prepared) return state.unsafe ? kUnsafe : 0;
  state.prepared = true;
  state.unsafe = true;  // until every check below has passed
  if (driver_ == nullptr) return kUnsafe;

  device::TBaseConfig base;
  // The base config must give the kind's expected directory address; a module with a different
  // layout is marked unsafe rather than edited.
  if (driver_->ReadBaseConfig(base.Data()) != 0) return kUnsafe;
  std::int32_t directory_id = 0;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  const Entry* entries = nullptr;
  std::size_t entry_count = 0;
  switch (kind) {
    case TZVSMemoryKind::kROFlash:
      if (base.ROFlashTableAddress() != kROFlashBase) return kUnsafe;
      directory_id = kZVSROFlashTable, first = kROFlashBase, end = kROFlashEnd;
      entries = kROFlashEntries, entry_count = std::size(kROFlashEntries);
      break;
    case TZVSMemoryKind::kRWFlash:
      if (base.RWFlashTableAddress() != kRWFlashBase) return kUnsafe;
      directory_id = kZVSRWFlashTable, first = kRWFlashBase, end = kRWFlashEnd;
      entries = kRWFlashEntries, entry_count = std::size(kRWFlashEntries);
      break;
    case TZVSMemoryKind::kFram:
      if (device::Kor5Address(base.FramTableWord()) != kFramBase) return kUnsafe;
      directory_id = kZVSFramTable, first = kFramBase, end = kFramEnd;
      entries = kFramEntries, entry_count = std::size(kFramEntries);
      break;
    default:
      return kUnsafe;
  }
  // The directory is read with ReadTable directly, not through ReadIfPresent, because presence is
  // itself decided from the directory.
  TZVSDeviceBuffer* directory = List(kind).FindTable(directory_id);
  if (ReadTable(directory_id, *directory) != 0) {
    directory->read_failed = true;
    return kUnsafe;
  }
  directory->loaded = true;
  // Frozen here; later edits to the buffer do not reach this copy.
  state.directory = directory->Data();
  // Every non-zero address word must lie in [first, end); a single one outside marks the whole
  // kind unsafe.
  for (std::size_t i = 0; i < entry_count; ++i) {
    const std::uint32_t address = device::Kor5Address(Get32(state.directory, entries[i].offset));
    if (address != 0 && !InRange(address, first, end)) return kUnsafe;
  }
  if (kind != TZVSMemoryKind::kFram) {
    // The limit word is compared as stored, without going through Kor5Address.
    const std::uint32_t limit = Get32(state.directory, kFlashDirectoryLimitOffset);
    if (limit != 0 && !InRange(limit, first, end)) return kUnsafe;
    // The whole sector, so that what the engine does not know of survives
    // the erase.
    state.sector.assign(end - first, 0xFF);
    // The sector is read in pieces of kFlashChunk bytes; a span that is not a multiple of the
    // chunk size ends with a shorter read.
    for (std::uint32_t at = 0; at < end - first; at += kFlashChunk) {
      const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(kFlashChunk, end - first - at));
      if (driver_->ReadFlash(first + at, state.sector.data() + at, n) != 0) return kUnsafe;
      platform::ProcessMessages();
    }
  }
  // Reached only when every check above has passed.
  state.unsafe = false;
  return 0;
}

// Returns 1 when the module lists the table and 0 when it does not, or when the id has no memory
// kind. Any other value is an error from preparation or from a read. Directory entries are tried
// first; feature tables are answered from the feature directory, which is read on demand.
std::int32_t TZVSFileLoader::Presence(std::int32_t table_id) {
  const TZVSMemoryKind kind = ZVSMemoryKind(table_id);
  if (kind == TZVSMemoryKind::kNone) return 0;
  const std::int32_t prepared = PrepareKind(kind);
  if (prepared != 0) return prepared;
  KindState& state = State(kind);
  const Entry* entry = nullptr;
  switch (kind) {
    case TZVSMemoryKind::kROFlash: entry = FindEntry(std::begin(kROFlashEntries), std::end(kROFlashEntries), table_id); break;
    case TZVSMemoryKind::kRWFlash: entry = FindEntry(std::begin(kRWFlashEntries), std::end(kRWFlashEntries), table_id); break;
    default: entry = FindEntry(std::begin(kFramEntries), std::end(kFramEntries), table_id); break;
  }
  if (entry != nullptr) return Get32(state.directory, entry->offset) != 0 ? 1 : 0;
  entry = FindEntry(std::begin(kFeatureEntries), std::end(kFeatureEntries), table_id);
  if (entry == nullptr) return 0;
  // A feature table: listed in the feature directory as the module holds it.
  if (!state.feature_read) {
    TZVSDeviceBuffer* feature = List(kind).FindTable(kZVSFeature);
    // When the feature table was created or deleted in the image rather than read, feature_read
    // stays false and every feature table reports absent.
    if (!feature->loaded && !feature->deleted) {
      const std::int32_t read = ReadIfPresent(*feature);
      if (read != 0) return read;
    }
    if (!state.feature_read) return 0;  // no feature directory in the module
  }
  return Get32(state.feature, entry->offset) != 0 ? 1 : 0;
}

// Returns 0 for a loaded buffer. For an absent table it also returns 0 and leaves the buffer
// unloaded. A non-positive value from Presence is passed on. A failed read returns kUnsafe and
// marks the kind unsafe, so later rebuilds and writes refuse.
std::int32_t TZVSFileLoader::ReadIfPresent(TZVSDeviceBuffer& buffer) {
  if (buffer.loaded) return 0;
  const std::int32_t present = Presence(buffer.TableId());
  if (present <= 0) return present;
  const TZVSMemoryKind kind = ZVSMemoryKind(buffer.TableId());
  if (ReadTable(buffer.TableId(), buffer) != 0) {
    buffer.read_failed = true;
    MarkUnsafe(kind);
    return kUnsafe;
  }
  buffer.loaded = true;
  buffer.deleted = false;
  // Only the first successful read is kept, so state.feature stays the module's copy.
  if (buffer.TableId() == kZVSFeature) {
    KindState& state = State(kind);
    if (!state.feature_read) {
      state.feature = buffer.Data();
      state.feature_read = true;
      // Checks the words at offsets 8 through 40 in steps of 4 against the fram range: the seven
      // feature tables, then launch control at 36 and the speed limiter at 40.
      for (std::uint32_t offset = 8; offset <= kSpeedLimiterOffset; offset += 4) {
        const std::uint32_t address = device::Kor5Address(Get32(state.feature, offset));
        if (address != 0 && !InRange(address, kFramBase, kFramEnd)) {
          MarkUnsafe(kind);
          return kUnsafe;
        }
      }
    }
  }
  return 0;
}

// Reads an extra record only when the module's feature directory gives it a non-zero address and
// it is not loaded yet; without a feature directory nothing is read.
std::int32_t TZVSFileLoader::ReadExtraRecords() {
  KindState& state = State(TZVSMemoryKind::kFram);
  if (!state.feature_read) return 0;
  using Op = std::int32_t (TKor5::*)(std::uint8_t*);
  constexpr Op kReads[2] = {&TKor5::ReadLaunchControlConfig, &TKor5::ReadSpeedLimiterConfig};
  constexpr std::uint32_t kOffsets[2] = {kLaunchControlOffset, kSpeedLimiterOffset};
  for (std::size_t i = 0; i < 2; ++i) {
    if (extras_[i].loaded || Get32(state.feature, kOffsets[i]) == 0) continue;
    if ((driver_->*kReads[i])(extras_[i].data.data()) != 0) {
      MarkUnsafe(TZVSMemoryKind::kFram);
      return kUnsafe;
    }
    extras_[i].loaded = true;
  }
  return 0;
}

// Loads every present table of the kind that is neither loaded nor deleted, and stops at the first
// error. Create and Delete call this before a rebuild, because RebuildDirectory packs only loaded
// tables and an unread table would lose its address.
std::int32_t TZVSFileLoader::LoadKind(TZVSMemoryKind kind) {
  // A kind without a list, such as kNone, gives -1.
  if (KindIndex(kind) < 0 || KindIndex(kind) > 2) return -1;
  const std::int32_t prepared = PrepareKind(kind);
  if (prepared != 0) return prepared;
  TZVSDeviceBufferList& list = List(kind);
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    TZVSDeviceBuffer& buffer = *list.Get(i);
    if (buffer.loaded || buffer.deleted) continue;
    const std::int32_t read = ReadIfPresent(buffer);
    if (read != 0) return read;
    if (buffer.loaded) platform::ProcessMessages();
  }
  if (kind == TZVSMemoryKind::kFram) return ReadExtraRecords();
  return 0;
}

// ---------------------------------------------------------------- records

void TZVSFileLoader::Skip(const TZVSFileSection& record) {
  // Keeps the patch name (when a patch is being applied), the record index, the table and the key,
  // so skipped records can be reported after the run.
  TZVSSkippedRecord skipped;
  if (patch_ != nullptr) skipped.patch = patch_->Name();
  skipped.index = record_index_;
  skipped.table_id = record.GetTableId();
  skipped.key = record.GetItemKey();
  skipped_.push_back(std::move(skipped));
}

// The driver is looked up again for each patch; a patch whose filter does not match the device
// returns 0 without changing anything.
std::int32_t TZVSFileLoader::ApplyPatch(const TZVSFile& patch) {
  driver_ = dynamic_cast<TKor5*>(manager_.GetDriver(*identity_));
  if (driver_ == nullptr) return kUnsafe;
  TKorFileFilterCompare compare;
  if (!compare.Compare(manager_, patch.Filter(), *identity_)) return 0;

  // Records stop at the first non-zero result, which then rolls back the buffers, the extras and
  // the skipped list to their state before this patch.
  const std::unique_ptr<Snapshot> before = TakeSnapshot();
  patch_ = &patch;
  std::int32_t result = 0;
  const TZVSFileSectionList& records = patch.Records();
  for (std::int32_t i = 0; i < records.Count() && result == 0; ++i) {
    record_index_ = i;
    result = ApplySection(*records.Get(i));
  }
  // Cleared so that a Skip outside a patch leaves the patch name empty.
  patch_ = nullptr;
  if (result != 0) Restore(*before);
  return result;
}

std::int32_t TZVSFileLoader::ApplySection(const TZVSFileSection& record) {
  Fire(OnSectionStart, record);
  // An unknown action returns -1, which rolls back the whole patch.
  switch (record.GetAction()) {
    case kZVSCreate: return Create(record);
    case kZVSModify: return Modify(record);
    case kZVSDelete: return Delete(record);
    default: return -1;
  }
}

// A record whose table has no memory kind, or no buffer in its kind's list, is skipped, and the
// caller treats that as success.
TZVSDeviceBuffer* TZVSFileLoader::RecordBuffer(const TZVSFileSection& record) {
  const TZVSMemoryKind kind = record.GetMemoryKind();
  TZVSDeviceBuffer* buffer = kind == TZVSMemoryKind::kNone ? nullptr : List(kind).FindTable(record.GetTableId());
  if (buffer == nullptr) Skip(record);
  return buffer;
}

// If the table is already present, its buffer is zeroed and OnTableExists fires, with no rebuild.
// Otherwise the rest of the kind is loaded first. The new buffer is then zeroed and gets its size
// in the first word (for example 50 for table 14), is marked loaded, and the rebuild gives it an
// address.
std::int32_t TZVSFileLoader::Create(const TZVSFileSection& record) {
  TZVSDeviceBuffer* buffer = RecordBuffer(record);
  if (buffer == nullptr) return 0;
  const TZVSMemoryKind kind = record.GetMemoryKind();
  std::int32_t result = PrepareKind(kind);
  if (result != 0) return result;
  if (!buffer->loaded && !buffer->deleted) {
    result = ReadIfPresent(*buffer);
    if (result != 0) return result;
  }
  if (buffer->loaded) {
    std::fill(buffer->Data().begin(), buffer->Data().end(), 0);
    Fire(OnTableExists, record);
    return 0;
  }
  result = LoadKind(kind);
  if (result != 0) return result;
  Fire(OnTableCreated, record);
  std::fill(buffer->Data().begin(), buffer->Data().end(), 0);
  Set32(buffer->Data(), 0, buffer->Size());
  buffer->loaded = true;
  buffer->deleted = false;
  return RebuildDirectory(List(kind));
}

// Deleting an absent table only fires OnTableAbsent. Otherwise the whole kind is loaded first, so
// the rebuild keeps every other table's address. The buffer is then marked deleted, which stops
// LoadKind and Presence lookups from reading it again.
std::int32_t TZVSFileLoader::Delete(const TZVSFileSection& record) {
  TZVSDeviceBuffer* buffer = RecordBuffer(record);
  if (buffer == nullptr) return 0;
  const TZVSMemoryKind kind = record.GetMemoryKind();
  std::int32_t result = PrepareKind(kind);
  if (result != 0) return result;
  if (!buffer->loaded && !buffer->deleted) {
    result = ReadIfPresent(*buffer);
    if (result != 0) return result;
  }
  if (!buffer->loaded) {
    Fire(OnTableAbsent, record);
    return 0;
  }
  result = LoadKind(kind);
  if (result != 0) return result;
  Fire(OnTableDeleted, record);
  buffer->loaded = false;
  buffer->deleted = true;
  return RebuildDirectory(List(kind));
}

// A fram table is read on its own, while a flash kind is loaded whole. A buffer whose read failed
// is not retried, and a table that is still absent makes the record a silent no-op.
std::int32_t TZVSFileLoader::Modify(const TZVSFileSection& record) {
  TZVSDeviceBuffer* buffer = RecordBuffer(record);
  if (buffer == nullptr) return 0;
  const TZVSMemoryKind kind = record.GetMemoryKind();
  std::int32_t result = PrepareKind(kind);
  if (result != 0) return result;
  if (!buffer->loaded && !buffer->read_failed) {
    // A flash block is always written whole, so all of it is needed.
    result = kind == TZVSMemoryKind::kFram ? ReadIfPresent(*buffer) : LoadKind(kind);
    if (result != 0) return result;
  }
  if (!buffer->loaded) return 0;
  // The field is found by the record's key in the table's field list; an unknown table or key is
  // recorded as skipped.
  const TZVSItemList* fields = record.GetFieldList(record.GetTableId());
  const TZVSCfgItem* field = fields == nullptr ? nullptr : fields->FindFieldByKey(record.GetItemKey());
  if (field == nullptr) {
    Skip(record);
    return 0;
  }
  // Comparing the change count before and after shows whether the operator wrote anything, since
  // some operators return without counting a change.
  const std::uint32_t noted = buffer->ChangeCount();
  result = ApplyOperator(*buffer, field->Offset(), static_cast<std::uint8_t>(field->Type()), record.GetOperator(),
                         record.GetOperand());
  Fire(buffer->ChangeCount() == noted ? OnFieldUnchanged : OnFieldModified, record);
  return result;
}

// Reads a little-endian field of ZVSValueSize bytes and combines it with the operand cut to the
// field's width. The result is stored masked to that width; odd type numbers are signed. Returns
// -4 for an unknown type or a field that runs past the buffer, and -1 for an unknown operator.
std::int32_t TZVSFileLoader::ApplyOperator(TZVSDeviceBuffer& buffer, std::uint32_t offset, std::uint8_t type,
                                           std::uint8_t op, std::uint32_t operand) {
  if (type > static_cast<std::uint8_t>(TZVSValueType::kS32)) return -4;
  if (op < kZVSEqual || op > kZVSAnd) return -1;
  const std::uint32_t size = ZVSValueSize(static_cast<TZVSValueType>(type));
  // The sum is computed in 64 bits, so an offset near 2^32 cannot wrap past the check.
  if (static_cast<std::uint64_t>(offset) + size > buffer.Size()) return -4;
  const bool is_signed = (type & 1) != 0;
  const unsigned width = size * 8;
  // The mask keeps the low width bits, for example 0xFFFF for a 2-byte field.
  const std::uint64_t mask = width == 32 ? 0xFFFFFFFFull : ((1ull << width) - 1);

  std::uint8_t* p = buffer.Data().data() + offset;
  std::uint64_t v = 0;
  for (std::uint32_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  // The operand is truncated to the field: 0x1234 on a 1-byte field becomes 0x34.
  const std::uint64_t x = operand & mask;
  // The w-bit pattern as a number of its type.
  auto value_of = [&](std::uint64_t bits) -> std::int64_t {
    // Sign extension by hand: for a 1-byte signed field the bits 0xFF give 255 - 255 - 1 = -1.
    if (is_signed && (bits >> (width - 1)) != 0) return static_cast<std::int64_t>(bits) - static_cast<std::int64_t>(mask) - 1;
    return static_cast<std::int64_t>(bits);
  };

  std::uint64_t result = v;
  switch (op) {
    // Equal, Or and And return without a change when the value would stay the same, which makes
    // Modify fire OnFieldUnchanged. Add, Subtract and Multiply always count a change, even with a
    // zero operand.
    case kZVSEqual:
      if (v == x) return 0;
      result = x;
      break;
    case kZVSAdd: result = v + x; break;
    // Subtraction wraps in 64 bits and the mask keeps the low bits, so 3 - 5 on a 1-byte field
    // gives 0xFE.
    case kZVSSubtract: result = v - x; break;
    case kZVSMultiply: result = v * x; break;
    // Division by zero leaves the field as it is and counts no change.
    case kZVSDivide:
      if (x == 0) return 0;
      if (is_signed) {
        // In 64 bits the quotient always exists; the most negative value
        // divided by -1 wraps back onto itself in the field's width.
        result = static_cast<std::uint64_t>(value_of(v) / value_of(x));
      } else {
        result = v / x;
      }
      break;
    case kZVSOr:
      if ((v | x) == v) return 0;
      result = v | x;
      break;
    case kZVSAnd:
      if ((v & x) == v) return 0;
      result = v & x;
      break;
    default:
      return -1;
  }
  // The mask drops carries and sign bits above the field: 200 + 100 on a 1-byte field stores 44.
  result &= mask;
  for (std::uint32_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(result >> (8 * i));
  buffer.MarkChanged(true);
  return 0;
}

// ---------------------------------------------------------------- layout

std::int32_t TZVSFileLoader::RebuildDirectory(TZVSDeviceBufferList& list) {
  // Recomputes every address from scratch. Loaded tables are packed one after another from just
  // past the directory, in entry-table order. Returns -1 without touching any buffer when the
  // packed tables pass the limit. On success every buffer in the list is marked changed.
  const TZVSMemoryKind kind = list.Kind();
  if (KindIndex(kind) < 0 || KindIndex(kind) > 2) return -1;
  // A kind whose preparation or reads failed is never repacked.
  if (Unsafe(kind)) return kUnsafe;
  auto loaded = [&list](std::int32_t id) {
    const TZVSDeviceBuffer* b = list.FindTable(id);
    return b != nullptr && b->loaded;
  };

  if (kind != TZVSMemoryKind::kFram) {
    const bool ro = kind == TZVSMemoryKind::kROFlash;
    TZVSDeviceBuffer& directory = *list.FindTable(ro ? kZVSROFlashTable : kZVSRWFlashTable);
    const std::uint32_t base = ro ? kROFlashBase : kRWFlashBase;
    const std::uint32_t end = ro ? kROFlashEnd : kRWFlashEnd;
    const Entry* first = ro ? std::begin(kROFlashEntries) : std::begin(kRWFlashEntries);
    const Entry* last = ro ? std::end(kROFlashEntries) : std::end(kRWFlashEntries);
    // The word at 16 names a block the engine does not keep (or, in the
    // read-only directory, a further address): it is kept, and the packed
    // tables must stop short of it.
    const std::uint32_t limit_word = Get32(directory.Data(), kFlashDirectoryLimitOffset);
    // For read-only flash with every table loaded, the 20-byte directory sits at the base. Table 2
    // then gets base + 20, table 3 base + 43 and table 4 base + 107, and the tables end at base +
    // 144.
    std::uint32_t address = base + directory.Size();
    std::vector<std::uint8_t> image(directory.Size(), 0);
    // Word 0 holds the directory's own size; every word not set here stays zero, so unloaded
    // tables read as absent.
    Set32(image, 0, directory.Size());
    Set32(image, kFlashDirectoryLimitOffset, limit_word);
    for (const Entry* e = first; e != last; ++e) {
      if (!loaded(e->id)) continue;
      Set32(image, e->offset, address);
      address += list.FindTable(e->id)->Size();
    }
    // A limit word of zero or below the base falls back to the sector end; a limit past the end is
    // clamped to it.
    const std::uint32_t limit = limit_word != 0 && limit_word >= base ? std::min(limit_word, end) : end;
    if (address > limit) return -1;
    directory.Data() = image;
  } else {
    // A single address counter runs through the fram directory's tables, then the feature tables,
    // then the extras, so feature tables and extras come after all fram tables.
    TZVSDeviceBuffer& directory = *list.FindTable(kZVSFramTable);
    TZVSDeviceBuffer& feature = *list.FindTable(kZVSFeature);
    std::vector<std::uint8_t> fram(directory.Size(), 0);
    std::vector<std::uint8_t> features(feature.Size(), 0);
    Set32(fram, 0, directory.Size());
    Set32(features, 0, feature.Size());
    // Only the flags word is kept from the old feature directory; every address word is
    // recomputed.
    Set32(features, kFeatureFlagsOffset, Get32(feature.Data(), kFeatureFlagsOffset));
    std::uint32_t address = kFramBase + directory.Size();
    for (const Entry& e : kFramEntries) {
      if (!loaded(e.id)) continue;
      Set32(fram, e.offset, address);
      address += list.FindTable(e.id)->Size();
    }
    for (const Entry& e : kFeatureEntries) {
      if (!loaded(e.id)) continue;
      Set32(features, e.offset, address);
      address += list.FindTable(e.id)->Size();
    }
    // Launch control and speed limiter follow the feature tables.
    std::array<std::uint32_t, 2> extra_at{0, 0};
    // Extras get addresses only while the feature table is loaded, and only those already read;
    // the others get 0.
    if (feature.loaded) {
      for (std::size_t i = 0; i < 2; ++i) {
        if (!extras_[i].loaded) continue;
        extra_at[i] = address;
        address += static_cast<std::uint32_t>(extras_[i].data.size());
      }
    }
    // The check includes the extras, so an overflow there also rejects the rebuild before any
    // buffer changes.
    if (address > kFramEnd) return -1;
    Set32(features, kLaunchControlOffset, extra_at[0]);
    Set32(features, kSpeedLimiterOffset, extra_at[1]);
    // moved marks the extras that now have an address; WriteFramTables writes only those.
    for (std::size_t i = 0; i < 2; ++i) extras_[i].moved = extra_at[i] != 0;
    directory.Data() = fram;
    feature.Data() = features;
  }
  // Unloaded buffers are marked too; the writers skip any buffer that is not loaded.
  for (std::int32_t i = 0; i < list.Count(); ++i) list.Get(i)->MarkChanged(true);
  return 0;
}

// ---------------------------------------------------------------- writing

bool TZVSFileLoader::FlashTablesChanged() const { return lists_[0]->HasChanges() || lists_[1]->HasChanges(); }

// Flash is written through the boot device's driver, not driver_; read-write flash is written only
// after read-only flash succeeded.
std::int32_t TZVSFileLoader::WriteFlashTables() {
  if (!FlashTablesChanged()) return 0;
  TKor5* boot = boot_identity_ ? dynamic_cast<TKor5*>(manager_.GetDriver(*boot_identity_)) : nullptr;
  if (boot == nullptr) return -1;
  std::int32_t result = 0;
  if (lists_[0]->HasChanges()) result = WriteFlashImage(*boot, *lists_[0], kROFlashBase, kROFlashSector);
  if (result == 0 && lists_[1]->HasChanges()) result = WriteFlashImage(*boot, *lists_[1], kRWFlashBase, kRWFlashSector);
  return result;
}

// Starts from the sector as read at preparation, so bytes past the packed tables survive. Loaded
// buffers are laid over it in list order from the sector start; then the sector is erased and
// written back chunk by chunk.
std::int32_t TZVSFileLoader::WriteFlashImage(TKor5& driver, TZVSDeviceBufferList& list, std::uint32_t base,
                                             std::int32_t sector) {
  KindState& state = State(list.Kind());
  // A kind that was never prepared, was marked unsafe, or has no saved sector is refused, because
  // erasing would then lose bytes held in no buffer.
  if (list.Kind() == TZVSMemoryKind::kFram || !state.prepared || state.unsafe || state.sector.empty()) {
    return kUnsafe;
  }
  std::int32_t result = RebuildDirectory(list);
  if (result != 0) return result;

  // Copying in list order reproduces the rebuild's layout: the directory at offset 0, then each
  // loaded table in the order it was given an address.
  std::vector<std::uint8_t> image = state.sector;
  std::size_t at = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TZVSDeviceBuffer& buffer = *list.Get(i);
    if (!buffer.loaded) continue;
    std::copy(buffer.Data().begin(), buffer.Data().end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += buffer.Size();
  }

  // Progress is 0 before the erase and 50 after it; the second half grows with the bytes written.
  SetProgress(0);
  result = driver.EraseFlashSector(sector);
  if (result != 0) return result;
  SetProgress(50);
  for (std::size_t done = 0; done < image.size();) {
    const std::size_t n = std::min<std::size_t>(kFlashChunk, image.size() - done);
    const auto chunk = image.begin() + static_cast<std::ptrdiff_t>(done);
    // Chunks that are all 0xFF are not written, because the erase already leaves them that way.
    const bool blank = std::all_of(chunk, chunk + static_cast<std::ptrdiff_t>(n), [](std::uint8_t b) { return b == 0xFF; });
    if (!blank) {
      result = driver.WriteFlash(base + static_cast<std::uint32_t>(done), image.data() + done, 0,
                                 static_cast<std::int32_t>(n));
      if (result != 0) return result;
    }
    done += n;
    SetProgress(50.0 + 50.0 * static_cast<double>(done) / static_cast<double>(image.size()));
  }
  // The saved sector becomes the written image, so a later write starts from what the module now
  // holds.
  state.sector = std::move(image);
  return 0;
}

// The fram directory is written as raw memory at the fram base and then committed. The feature
// table is sent through a copy. Other tables use their write op, and a table without one fails
// with -1.
std::int32_t TZVSFileLoader::WriteTable(std::int32_t table_id, TZVSDeviceBuffer& buffer) {
  std::int32_t result = -1;
  if (driver_ != nullptr) {
    if (table_id == kZVSFramTable) {
      result = driver_->WriteMemory(kFramBase, buffer.Data().data(), static_cast<std::int32_t>(buffer.Size()));
      if (result == 0) result = driver_->CommitConfig();
    } else if (table_id == kZVSFeature) {
      // The driver puts the module's stored size into the record it sends;
      // the image keeps its own.
      std::vector<std::uint8_t> copy = buffer.Data();
      result = driver_->WriteFeatureConfig(copy.data());
    } else if (const TableOps ops = OpsOf(table_id); ops.write != nullptr) {
      result = (driver_->*ops.write)(buffer.Data().data());
    }
  }
  Fire(OnTableWritten, result == 0, GetTableName(table_id));
  return result;
}

// Changed loaded tables are counted first to scale progress: with 4 to write, each success adds
// 25. Writing stops at the first failing table, and the extras are written only after every table
// succeeded.
std::int32_t TZVSFileLoader::WriteFramTables() {
  TZVSDeviceBufferList& list = List(TZVSMemoryKind::kFram);
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i) n += list.Get(i)->loaded && list.Get(i)->IsChanged() ? 1 : 0;
  // Reset without firing, so a run with nothing to write sends no progress event.
  progress_ = 0;
  if (n == 0) return 0;
  if (Unsafe(TZVSMemoryKind::kFram)) return kUnsafe;
  // The driver is looked up here when no patch has set it.
  if (driver_ == nullptr) driver_ = dynamic_cast<TKor5*>(manager_.GetDriver(*identity_));
  if (driver_ == nullptr) return kUnsafe;
  SetProgress(0);
  std::int32_t attempted = 0;
  std::int32_t result = 0;
  for (std::int32_t i = 0; i < list.Count() && result == 0; ++i) {
    TZVSDeviceBuffer& buffer = *list.Get(i);
    if (!buffer.loaded || !buffer.IsChanged()) continue;
    ++attempted;
    result = WriteTable(buffer.TableId(), buffer);
    if (result == 0) SetProgress(100.0 * attempted / n);
    platform::ProcessMessages();
  }
  if (result != 0) return result;
  // The two records the feature directory names without a table id, at the
  // places the rebuild gave them.
  if (extras_[0].moved && extras_[0].loaded) result = driver_->WriteLaunchControlConfig(extras_[0].data.data());
  if (result == 0 && extras_[1].moved && extras_[1].loaded) {
    result = driver_->WriteSpeedLimiterConfig(extras_[1].data.data());
  }
  return result;
}

// ---------------------------------------------------------------- undo

std::unique_ptr<TZVSFileLoader::Snapshot> TZVSFileLoader::TakeSnapshot() const {
  // Data is copied, so later edits to the buffers cannot reach the snapshot.
  auto snapshot = std::make_unique<Snapshot>();
  for (const auto& list : lists_) {
    for (std::int32_t i = 0; i < list->Count(); ++i) {
      const TZVSDeviceBuffer& b = *list->Get(i);
      snapshot->buffers.push_back({b.Data(), b.ChangeCount(), b.loaded, b.deleted, b.read_failed});
    }
  }
  snapshot->extras = extras_;
  snapshot->skipped = skipped_.size();
  return snapshot;
}

// Walks the lists in the order TakeSnapshot used, so k lines up with the snapshot; shrinking
// skipped_ drops the entries the failed patch added.
void TZVSFileLoader::Restore(const Snapshot& snapshot) {
  std::size_t k = 0;
  for (const auto& list : lists_) {
    for (std::int32_t i = 0; i < list->Count(); ++i, ++k) {
      TZVSDeviceBuffer& b = *list->Get(i);
      const Snapshot::Buffer& s = snapshot.buffers[k];
      b.Data() = s.data;
      // The count is set directly, through friend access, because MarkChanged can only add one or
      // clear it.
      b.change_count_ = s.changes;
      b.loaded = s.loaded;
      b.deleted = s.deleted;
      b.read_failed = s.read_failed;
    }
  }
  extras_ = snapshot.extras;
  skipped_.resize(snapshot.skipped);
}

}  // namespace update
