/*
 * Simulates one node on a CAN bus. ReceiveLocked drops every frame except probes and requests for
 * this node's class and address, builds the replies, runs them through the node's fault set and
 * hands them back as Outgoing entries due after the reply or probe delay. Fuel nodes get their
 * answers from the shared SimModule through ExecuteForCAN; wideband nodes answer from stored
 * blocks; TakeLiveLocked sends their periodic live frames. Public setters take the mutex of the
 * shared SimCANBusSync and notify `wake` when timing changes; the log notifies `changed`. Methods
 * named Locked expect that mutex to be held already.
 */
#include "sim/sim_can_node.h"

#include <algorithm>

#include "platform/clock.h"
#include "sim/sim_channels.h"
#include "sim/sim_framing.h"

namespace sim {

namespace {

// Least significant byte first: 0x12345678 gives 78 56 34 12.
std::vector<std::uint8_t> U32Bytes(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// Clips the slice to the end of `bytes`. With 10 bytes, at 8 and n 8 it yields 2 bytes; with at 10
// or more it yields none.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t n) {
  if (at >= bytes.size()) return {};
  const std::size_t end = std::min(bytes.size(), at + n);
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end)};
}

// The first byte of a module answer is its status, and zero means accepted. Callers test for a
// missing answer first, because a missing answer sends no frame rather than a refusal.
bool Accepted(const std::optional<std::vector<std::uint8_t>>& answer) {
  return answer && !answer->empty() && (*answer)[0] == 0;
}

}  // namespace

// The DLC is the byte count capped at 8; bytes past the eighth are dropped.
SimCANFrame SimCANFrame::Make(std::uint32_t identifier, const std::vector<std::uint8_t>& bytes) {
  SimCANFrame f;
  f.identifier = identifier;
  f.dlc = static_cast<std::uint8_t>(std::min<std::size_t>(bytes.size(), 8));
  std::copy_n(bytes.begin(), f.dlc, f.data.begin());
  return f;
}

// Classes this switch does not name become probe-only nodes: they answer the discovery probe and
// nothing else.
SimCANNodeKind CANNodeKindOf(std::uint32_t module_class) {
  switch (module_class) {
    case kCANClassPrimary:
    case kCANClassSecondary:
    case kCANClassIgnition:
      return SimCANNodeKind::kFuel;
    case kCANClassOxa2:
    case kCANClassDualOxa2:
      return SimCANNodeKind::kWideband;
    default:
      return SimCANNodeKind::kProbeOnly;
  }
}

std::uint16_t ProductIdOfCANClass(std::uint32_t module_class) {
  switch (module_class) {
    case kCANClassPrimary:
      return 0x502;
    case kCANClassSecondary:
      return 0x504;
    case kCANClassIgnition:
      return 0x505;
    default:
      return 0;
  }
}

// Four 16-bit fields at offsets 0, 2, 4 and 6 of an 8-byte payload.
std::vector<std::uint8_t> Oxa2LiveFrame(std::uint16_t lambda_ticks, std::uint16_t analog_ticks,
                                        std::uint16_t rpm_ticks, std::uint16_t flags) {
  std::vector<std::uint8_t> d(8, 0);
  PutU16(d, 0, lambda_ticks);
  PutU16(d, 2, analog_ticks);
  PutU16(d, 4, rpm_ticks);
  PutU16(d, 6, flags);
  return d;
}

// Bytes 4 and 5 stay zero; each channel's flags take one byte, at offsets 6 and 7.
std::vector<std::uint8_t> DualOxa2LiveFrame(std::uint16_t lambda1_ticks, std::uint16_t lambda2_ticks,
                                            std::uint8_t flags1, std::uint8_t flags2) {
  std::vector<std::uint8_t> d(8, 0);
  PutU16(d, 0, lambda1_ticks);
  PutU16(d, 2, lambda2_ticks);
  d[6] = flags1;
  d[7] = flags2;
  return d;
}

std::vector<std::uint8_t> DefaultLiveFrame(std::uint32_t module_class) {
  if (module_class == kCANClassDualOxa2) return DualOxa2LiveFrame(1000, 1020, 0x01, 0x01);
  return Oxa2LiveFrame(1000, 512, 7500, 0x01);  // lambda 1.000, 2.5 V, 1500 RPM on two cylinders, ready
}

// WidebandCommand serves this 64-byte block as eight 8-byte parts. Byte 7 of each part holds that
// part's index, 0 to 7.
std::array<std::uint8_t, 64> DefaultVersionInfo() {
  std::array<std::uint8_t, 64> v{};
  v[0] = 1;
  v[1] = 3;
  v[8] = 1;
  v[9] = 0;
  for (int i = 0; i < 8; ++i) v[8 * i + 7] = static_cast<std::uint8_t>(i);
  return v;
}

std::array<std::uint8_t, 8> DefaultSetup() {
  std::array<std::uint8_t, 8> s{};
  s[6] = 2;
  return s;
}

// TPSPoint 1 serves bytes 0 to 3 (raw1, value1) and TPSPoint 2 serves bytes 4 to 7 (raw2, value2).
std::array<std::uint8_t, 8> TPSCalibration(std::uint16_t raw1, std::uint16_t value1, std::uint16_t raw2,
                                          std::uint16_t value2) {
  std::vector<std::uint8_t> b(8, 0);
  PutU16(b, 0, raw1);
  PutU16(b, 2, value1);
  PutU16(b, 4, raw2);
  PutU16(b, 6, value2);
  std::array<std::uint8_t, 8> out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

// Gives the names used in request records. A probe is "Probe" for any class. Ranged commands carry
// their offset, so kCANCommandErrorLog + 2 gives "ErrorLog 2". Commands that the class's kind does
// not handle give an empty string.
std::string CANCommandName(std::uint32_t module_class, int command, bool probe) {
  if (probe) return "Probe";
  switch (CANNodeKindOf(module_class)) {
    case SimCANNodeKind::kFuel:
      switch (command) {
        case kCANCommandChannelData:
          return "ReadChannelData";
        case kCANCommandFirmwareVersion:
          return "ReadFirmwareVersion";
        case kCANCommandBeginMapWrite:
          return "BeginMapWrite";
        case kCANCommandEndMapWrite:
          return "EndMapWrite";
        case kCANCommandPrepareCommit:
          return "PrepareCommit";
        case kCANCommandCommitConfig:
          return "CommitConfig";
        case kCANCommandReadMemory:
          return "ReadMemory";
        case kCANCommandReadFlash:
          return "ReadFlash";
        case kCANCommandWriteAddress:
          return "WriteAddress";
        case kCANCommandWriteData:
          return "WriteData";
        default:
          break;
      }
      if (command >= kCANCommandHardwareInfo && command < kCANCommandHardwareInfo + 4) {
        return "HardwareInfo " + std::to_string(command - kCANCommandHardwareInfo);
      }
      if (command >= kCANCommandErrorLog && command < kCANCommandErrorLog + 6) {
        return "ErrorLog " + std::to_string(command - kCANCommandErrorLog);
      }
      return "";
    case SimCANNodeKind::kWideband:
      if (command >= kCANCommandVersionPart && command < kCANCommandVersionPart + 8) {
        return "VersionPart " + std::to_string(command - kCANCommandVersionPart);
      }
      switch (command) {
        case kCANCommandLiveFrame:
          return "LiveFrame";
        case kCANCommandSetup:
          return "ReadSetup";
        case kCANCommandTPSPoint1:
          return "TPSPoint 1";
        case kCANCommandTPSPoint2:
          return "TPSPoint 2";
        default:
          return "";
      }
    case SimCANNodeKind::kProbeOnly:
      return "";
  }
  return "";
}

SimCANNode::SimCANNode(std::shared_ptr<SimCANBusSync> sync, SimCANNodeConfig config, SimModule* module)
    : sync_(std::move(sync)),
      name_(config.name),
      module_class_(config.module_class & 0x1FFu),
      address_(config.address & 0x0F),
      kind_(CANNodeKindOf(module_class_)),
      module_(kind_ == SimCANNodeKind::kFuel ? module : nullptr),
      present_(config.present),
      reply_delay_ms_(std::max(config.reply_delay_ms, 0)),
      probe_delay_ms_(std::max(config.probe_delay_ms, 0)),
      rng_(config.seed),
      live_period_ms_(std::max(config.live_period_ms, 0)),
      live_(config.live ? *config.live : DefaultLiveFrame(module_class_)),
      next_live_(Clock::now() + std::chrono::milliseconds(live_period_ms_)),
      version_(config.version),
      setup_(config.setup),
      tps_calibration_(config.tps_calibration) {
  // The masks keep class and address within the widths that ReceiveLocked compares against
  // CANClassOf and CANAddressOf. Only fuel nodes keep the module. Negative delays and periods
  // become 0. The first live frame is due one period after construction.
  for (const auto& f : config.faults) faults_.Add(f);
  // Reply can carry at most 8 bytes, so a longer configured live frame is cut down.
  if (live_.size() > 8) live_.resize(8);
}

SimModule* SimCANNode::Module() const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  return module_;
}

// The timer is re-armed only when the node goes from absent to present, so a returning node waits
// a full period instead of sending at once. `wake` lets the bus thread recompute its next
// deadline.
void SimCANNode::SetPresent(bool present) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  if (present && !present_) next_live_ = Clock::now() + std::chrono::milliseconds(live_period_ms_);
  present_ = present;
  sync_->wake.notify_all();
}

bool SimCANNode::Present() const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  return present_;
}

void SimCANNode::SetReplyDelay(int ms) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  reply_delay_ms_ = std::max(ms, 0);
}

void SimCANNode::SetProbeDelay(int ms) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  probe_delay_ms_ = std::max(ms, 0);
}

void SimCANNode::AddFault(const SimCANFault& fault) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  faults_.Add(fault);
}

void SimCANNode::ClearFaults() {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  faults_.Clear();
}

void SimCANNode::SetLiveFrame(std::vector<std::uint8_t> data) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  if (data.size() > 8) data.resize(8);
  live_ = std::move(data);
}

// A period of 0 turns live frames off (see NextLiveLocked). Any other value restarts the timer
// from now.
void SimCANNode::SetLivePeriod(int ms) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  live_period_ms_ = std::max(ms, 0);
  next_live_ = Clock::now() + std::chrono::milliseconds(live_period_ms_);
  sync_->wake.notify_all();
}

int SimCANNode::LiveFramesSent() const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  return live_sent_;
}

void SimCANNode::SetVersionInfo(const std::array<std::uint8_t, 64>& block) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  version_ = block;
}

void SimCANNode::SetSetup(const std::array<std::uint8_t, 8>& block) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  setup_ = block;
}

void SimCANNode::SetTPSCalibration(const std::array<std::uint8_t, 8>& block) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  tps_calibration_ = block;
}

std::vector<SimCANRequestRecord> SimCANNode::Log() const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  return {log_.begin(), log_.end()};
}

void SimCANNode::ClearLog() {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  log_.clear();
}

// The predicate runs under the bus mutex on a fresh copy of the log, each time `changed` is
// notified. The result is false if it still fails at the timeout.
bool SimCANNode::WaitForLog(const std::function<bool(const std::vector<SimCANRequestRecord>&)>& pred,
                            int timeout_ms) const {
  std::unique_lock<std::mutex> lock(sync_->mutex);
  return sync_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return pred(std::vector<SimCANRequestRecord>(log_.begin(), log_.end()));
  });
}

// The caller holds the bus mutex. Past kLogLimit the oldest record is dropped.
void SimCANNode::AppendLog(SimCANRequestRecord record) {
  log_.push_back(std::move(record));
  if (log_.size() > kLogLimit) log_.pop_front();
  sync_->changed.notify_all();
}

// The module is cleared only if it is the one leaving. After that FuelCommand sends nothing and
// the fuel node counts as not running.
void SimCANNode::DetachLocked(const SimModule* module) {
  if (module_ == module) module_ = nullptr;
}

// --- on the bus's thread, under the bus lock --------------------------------

SimCANFrame SimCANNode::Reply(int command, bool ack, const std::vector<std::uint8_t>& data) const {
  return SimCANFrame::Make(CANIdentifier(module_class_, address_, command) | (ack ? kCANAckBit : 0u), data);
}

// A probe is a request whose 29 identifier bits are all zero. Replies and requests for other nodes
// leave no log record.
void SimCANNode::ReceiveLocked(const SimCANFrame& frame, const std::string& via, Clock::time_point now,
                               std::vector<Outgoing>& out) {
  if (!present_) return;
  const std::uint32_t id = frame.identifier;
  const bool request = (id & kCANRequestBit) != 0;
  const bool probe = request && (id & 0x1FFFFFFFu) == 0;
  const bool addressed = request && !probe && CANClassOf(id) == module_class_ && CANAddressOf(id) == address_;
  if (!probe && !addressed) return;  // another node's frame, or a reply

  SimCANRequestRecord record;
  record.time_ms = platform::MonotonicMs();
  record.via = via;
  record.frame = frame;
  record.probe = probe;
  record.command = probe ? -1 : CANCommandOf(id);
  record.name = CANCommandName(module_class_, record.command, probe);

  // A fuel or ignition module speaks only while its application runs.
  const bool running = kind_ != SimCANNodeKind::kFuel ||
                       (module_ != nullptr && module_->State() == SimModuleState::kApplication);
  std::vector<SimCANFrame> replies;
  int delay_ms = reply_delay_ms_;
  if (!running) {
    // Silent; logged so that a test sees the frame reached the node.
  } else if (probe) {
    delay_ms = probe_delay_ms_;
    const auto fault =
        faults_.Take([](const SimCANFault& f) { return f.kind == SimCANFaultKind::kMissProbe; }, rng_);
    if (fault) {
      record.fault = SimCANFaultKind::kMissProbe;
    } else {
      // The probe answer is command 0, with no acknowledge bit and no data, sent after the probe
      // delay. Probe-only nodes answer it as well.
      replies.push_back(Reply(0, false, {}));
    }
  } else {
    // Probe-only nodes produce no replies to commands, so their requests are logged unanswered.
    if (kind_ == SimCANNodeKind::kFuel) {
      replies = FuelCommand(record.command, frame, record);
    } else if (kind_ == SimCANNodeKind::kWideband) {
      replies = WidebandCommand(record.command);
    }
    // A command the node does not know gets no answer and spends no fault.
    if (!replies.empty()) record.fault = ApplyFault(record.command, frame, replies);
  }

  record.answered = !replies.empty();
  record.replies = static_cast<int>(replies.size());
  // All replies to one request share one due time and keep their order in `out`.
  const Clock::time_point due = now + std::chrono::milliseconds(delay_ms);
  for (const auto& reply : replies) out.push_back({due, reply});
  AppendLog(std::move(record));
}

// Turns one CAN request into module codes and reply frames. When ExecuteForCAN returns nullopt no
// frame is sent at all. A module answer with a nonzero status leads to an unacknowledged reply,
// and `record.refused` is set.
std::vector<SimCANFrame> SimCANNode::FuelCommand(int command, const SimCANFrame& request,
                                                 SimCANRequestRecord& record) {
  std::vector<SimCANFrame> out;
  if (module_ == nullptr) return out;
  const std::vector<std::uint8_t> data = request.Data();
  const auto exec = [this](std::uint16_t code, const std::vector<std::uint8_t>& payload = {}) {
    return module_->ExecuteForCAN(code, payload);
  };
  // One empty reply, acknowledged only when the status is zero.
  const auto status_reply = [&](std::uint16_t code) {
    const auto answer = exec(code);
    if (!answer) return;
    record.refused = !Accepted(answer);
    out.push_back(Reply(command, !record.refused, {}));
  };
  // An unacknowledged reply, optionally echoing the address, for malformed or rejected requests.
  const auto refuse = [&](const std::vector<std::uint8_t>& echo = {}) {
    record.refused = true;
    out.push_back(Reply(command, false, echo));
  };

  switch (command) {
    case kCANCommandPrepareCommit:
      status_reply(kCodePrepareCommit);
      return out;
    case kCANCommandCommitConfig:
      status_reply(kCodeCommitConfig);
      return out;
    case kCANCommandBeginMapWrite:
      status_reply(kCodeBeginMapWrite);
      return out;
    case kCANCommandEndMapWrite:
      status_reply(kCodeEndMapWrite);
      return out;
    case kCANCommandFirmwareVersion:
      // Only the first 8 bytes of the firmware answer fit one frame.
      if (const auto answer = exec(kCodeReadFirmwareVersion)) out.push_back(Reply(command, true, Slice(*answer, 0, 8)));
      return out;
    case kCANCommandChannelData:
      // Each requested id gets its own frame: the id, then up to 7 bytes of its data. Asking for
      // three ids, one of which the module lacks, gives two frames.
      for (std::uint8_t id : data) {
        record.channels.push_back(id);
        const auto raw = exec(kCodeReadChannelData, {id});
        if (!raw || raw->empty()) continue;  // a channel the module does not have: no frame
        std::vector<std::uint8_t> bytes{id};
        bytes.insert(bytes.end(), raw->begin(), raw->begin() + std::min<std::ptrdiff_t>(7, raw->size()));
        out.push_back(Reply(command, true, bytes));
      }
      return out;
    case kCANCommandReadMemory:
    case kCANCommandReadFlash: {
      // The request needs a 4-byte address and a 2-byte length; those 6 bytes go to the module
      // unchanged.
      if (data.size() < 6) {
        refuse();
        return out;
      }
      record.address = GetU32(data.data());
      record.length = GetU16(data.data() + 4);
      const auto answer = exec(command == kCANCommandReadMemory ? kCodeReadMemory : kCodeReadFlash, Slice(data, 0, 6));
      if (!answer) return out;
      if (!Accepted(answer)) {
        refuse();
        return out;
      }
      // Skips the status byte and splits the rest into 8-byte frames: a status byte plus 20 data
      // bytes gives frames of 8, 8 and 4 bytes.
      for (std::size_t at = 1; at < answer->size(); at += 8) out.push_back(Reply(command, true, Slice(*answer, at, 8)));
      return out;
    }
    case kCANCommandWriteAddress:
      if (data.size() < 4) {
        refuse();
        return out;
      }
      // Kept for the WriteData frames that follow. The new address is echoed back as 4 bytes.
      write_address_ = GetU32(data.data());
      record.address = *write_address_;
      out.push_back(Reply(command, true, U32Bytes(*write_address_)));
      return out;
    case kCANCommandWriteData: {
      // WriteData without an earlier WriteAddress is refused.
      if (!write_address_) {
        refuse();
        return out;
      }
      const std::uint32_t at = *write_address_;
      record.address = at;
      record.length = static_cast<int>(data.size());
      // The module payload is the address (4 bytes), the length (2 bytes), then the data.
      std::vector<std::uint8_t> payload(6, 0);
      PutU32(payload, 0, at);
      PutU16(payload, 4, static_cast<std::uint16_t>(data.size()));
      payload.insert(payload.end(), data.begin(), data.end());
      const auto answer = exec(kCodeWriteMemory, payload);
      if (!answer) return out;
      if (!Accepted(answer)) {
        refuse(U32Bytes(at));
        return out;
      }
      // Advancing the address lets consecutive WriteData frames fill consecutive memory: 6 bytes
      // at 0x1000 leave 0x1006, which is echoed. A refusal leaves the address unchanged and echoes
      // it.
      write_address_ = at + static_cast<std::uint32_t>(data.size());
      out.push_back(Reply(command, true, U32Bytes(*write_address_)));
      return out;
    }
    default:
      break;
  }
  if (command >= kCANCommandHardwareInfo && command < kCANCommandHardwareInfo + 4) {
    const auto answer = exec(kCodeReadHardwareInfo);  // status byte, then 32 bytes
    if (answer) {
      // Offset k selects bytes 1 + 8k to 8 + 8k of the answer, the k-th quarter after the status
      // byte.
      out.push_back(Reply(command, true, Slice(*answer, 1 + 8 * static_cast<std::size_t>(command - kCANCommandHardwareInfo), 8)));
    }
  } else if (command >= kCANCommandErrorLog && command < kCANCommandErrorLog + 6) {
    const auto answer = exec(kCodeReadErrorLog);  // the 44-byte record
    if (answer) {
      // The base command returns the first 4 bytes. Offsets 1 to 5 return 8-byte entries from byte
      // 4 on, so offset 3 gives bytes 20 to 27.
      if (command == kCANCommandErrorLog) {
        out.push_back(Reply(command, true, Slice(*answer, 0, 4)));
      } else {
        const std::size_t entry = static_cast<std::size_t>(command - kCANCommandErrorLog - 1);
        out.push_back(Reply(command, true, Slice(*answer, 4 + 8 * entry, 8)));
      }
    }
  }
  return out;
}

// Wideband replies never carry the acknowledge bit. VersionPart k returns bytes 8k to 8k + 7 of
// the version block.
std::vector<SimCANFrame> SimCANNode::WidebandCommand(int command) {
  if (command >= kCANCommandVersionPart && command < kCANCommandVersionPart + 8) {
    const auto at = version_.begin() + 8 * (command - kCANCommandVersionPart);
    return {Reply(command, false, {at, at + 8})};
  }
  switch (command) {
    case kCANCommandSetup:
      return {Reply(command, false, {setup_.begin(), setup_.end()})};
    case kCANCommandTPSPoint1:
    case kCANCommandTPSPoint2: {
      const auto at = tps_calibration_.begin() + 4 * (command - kCANCommandTPSPoint1);
      return {Reply(command, false, {at, at + 4})};
    }
    default:
      return {};
  }
}

// Returns the first id, in the order ModuleChannelTypes lists them, that the request did not ask
// for. The result is 255 when there is no module or every id was asked.
int SimCANNode::ForeignChannel(const SimCANFrame& request) const {
  const std::vector<std::uint8_t> asked = request.Data();
  if (module_ != nullptr) {
    for (const auto& [id, type] : ModuleChannelTypes(module_->ProductId())) {
      if (std::find(asked.begin(), asked.end(), id) == asked.end()) return id;
    }
  }
  return 255;
}

SimCANFaultKind SimCANNode::ApplyFault(int command, const SimCANFrame& request, std::vector<SimCANFrame>& replies) {
  // Gateway faults and probe faults never match here. A fault with command -1 matches every
  // command except the live frame, which has to be named. Wrong-address faults match only the two
  // write commands, and foreign-channel faults only channel data.
  const auto fault = faults_.Take(
      [command](const SimCANFault& f) {
        if (f.kind == SimCANFaultKind::kMissProbe || IsGatewayFault(f.kind)) return false;
        if (f.command >= 0 ? f.command != command : command == kCANCommandLiveFrame) return false;
        if (f.kind == SimCANFaultKind::kWrongAddress) {
          return command == kCANCommandWriteAddress || command == kCANCommandWriteData;
        }
        if (f.kind == SimCANFaultKind::kForeignChannel) return command == kCANCommandChannelData;
        return true;
      },
      rng_);
  if (!fault || replies.empty()) return SimCANFaultKind::kNone;
  const std::size_t last = replies.size() - 1;
  // An out-of-range frame index falls back to the last reply: frame 5 of 3 replies touches index
  // 2.
  const std::size_t index =
      fault->frame < 0 ? last : std::min(static_cast<std::size_t>(fault->frame), last);
  switch (fault->kind) {
    case SimCANFaultKind::kMissingFrame:
      replies.erase(replies.begin() + static_cast<std::ptrdiff_t>(index));
      break;
    case SimCANFaultKind::kWrongLength: {
      SimCANFrame& f = replies[index];
      // An explicit value is capped at 15. The default is one less than the current DLC, so 8
      // becomes 7 and 0 becomes 1. Only the DLC changes; the data bytes stay as they were.
      const int dlc = fault->value >= 0 ? std::min(fault->value, 15) : (f.dlc > 0 ? f.dlc - 1 : 1);
      f.dlc = static_cast<std::uint8_t>(dlc);
      break;
    }
    case SimCANFaultKind::kNoAck:
      for (std::size_t i = 0; i < replies.size(); ++i) {
        // With frame -1 every reply loses its acknowledge bit; otherwise only the chosen one does.
        if (fault->frame < 0 || i == index) replies[i].identifier &= ~kCANAckBit;
      }
      break;
    case SimCANFaultKind::kWrongAddress: {
      // Adds the delta to the first four bytes, read as an address, of every reply and makes sure
      // the DLC shows them. With the default delta an echo of 0x1006 becomes 0x1007.
      const std::uint32_t delta = static_cast<std::uint32_t>(fault->value >= 0 ? fault->value : 1);
      for (auto& f : replies) {
        std::vector<std::uint8_t> d(f.data.begin(), f.data.end());
        PutU32(d, 0, GetU32(d.data()) + delta);
        std::copy(d.begin(), d.end(), f.data.begin());
        f.dlc = std::max<std::uint8_t>(f.dlc, 4);
      }
      break;
    }
    case SimCANFaultKind::kForeignChannel: {
      // Puts an extra frame in front for an id that was not asked for. It carries the module's
      // data when the module has that channel, and a single zero byte otherwise.
      const int id = fault->value >= 0 ? (fault->value & 0xFF) : ForeignChannel(request);
      std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(id)};
      const auto raw = module_ != nullptr ? module_->ExecuteForCAN(kCodeReadChannelData, {bytes[0]}) : std::nullopt;
      if (raw && !raw->empty()) {
        bytes.insert(bytes.end(), raw->begin(), raw->begin() + std::min<std::ptrdiff_t>(7, raw->size()));
      } else {
        bytes.push_back(0);
      }
      replies.insert(replies.begin(), Reply(command, true, bytes));
      break;
    }
    default:
      break;
  }
  return fault->kind;
}

std::optional<SimCANNode::Clock::time_point> SimCANNode::NextLiveLocked() const {
  // Only present wideband nodes with a positive period send live frames.
  if (!present_ || kind_ != SimCANNodeKind::kWideband || live_period_ms_ <= 0) return std::nullopt;
  return next_live_;
}

void SimCANNode::TakeLiveLocked(Clock::time_point now, std::vector<Outgoing>& out) {
  const auto due = NextLiveLocked();
  if (!due || *due > now) return;
  // The next one a whole period after this one leaves, however late it is.
  next_live_ = now + std::chrono::milliseconds(live_period_ms_);
  const SimCANFrame live = Reply(kCANCommandLiveFrame, false, live_);
  std::vector<SimCANFrame> frame{live};
  ApplyFault(kCANCommandLiveFrame, live, frame);
  // A missing-frame fault drops this live frame. The timer has still moved on, and live_sent_ does
  // not count it.
  if (frame.empty()) return;
  ++live_sent_;
  out.push_back({now, frame.front()});
}

}  // namespace sim
