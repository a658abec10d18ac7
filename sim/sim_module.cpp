/*
 * Simulates a module behind a HID transport. The constructor builds the flash and memory image,
 * applies patches, sets the hardware info and presents a device. The device's output handler
 * pushes the program's reports into the shared Inbox, and the thread in Run reassembles them into
 * messages for HandleMessage. HandleMessage logs each message, picks a fault, runs the message
 * through the application or boot loader executor, and queues the reply reports. SendDueOutput
 * releases queued reports when they are due, and timers move the module between application, boot
 * loader and absent. Shared state is read and changed under the Inbox mutex, which the accessors
 * also take.
 */
#include "sim/sim_module.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"
#include "sim/sim_channels.h"

namespace sim {

using platform::HidReport;
using platform::SimHidDevice;
using namespace std::chrono_literals;

// The module's lock and wake-up, shared with the output handlers that the
// module installs on its devices: a handler may still run on the program's
// writing thread while the module is being destroyed, so it holds this
// rather than the module.
struct SimModule::Inbox {
  // handle selects the reassembler, device is the appearance the report was written to, and ready
  // is when Run may take it.
  struct Item {
    int handle;
    std::uint64_t device;
    HidReport report;
    Clock::time_point ready;
  };

  std::mutex mutex;
  std::condition_variable wake;     // reports queued, work scheduled, closing
  std::condition_variable changed;  // log grew, presence changed
  // Once set, Push drops reports and Run leaves its loop.
  bool closed = false;
  // With timing on, last_in is the ready time of the last report pushed, and the next one is
  // spaced from it.
  bool timing = false;
  Clock::time_point last_in{};
  std::deque<Item> items;

  void Push(int handle, std::uint64_t device, const HidReport& report) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return;
    Clock::time_point ready = Clock::now();
    if (timing) {
      // One report per millisecond frame: each arrives a frame after the
      // previous one at the earliest.
      ready = std::max(ready, last_in) + 1ms;
      last_in = ready;
    }
    items.push_back({handle, device, report, ready});
    wake.notify_all();
  }
};

namespace {

std::vector<std::uint8_t> Status(int status) { return {static_cast<std::uint8_t>(status)}; }

// The sum is taken in 64 bits so it cannot wrap; e.g. address 0xFFFF with length 1 fits the 64 KB
// memory, but length 2 does not.
bool InRange(std::uint32_t address, std::uint32_t length, std::uint32_t size) {
  return static_cast<std::uint64_t>(address) + length <= size;
}

// Sectors 12 to 25 cover flash from 0x28000 up to 0x7C000, where the last 4 KB sector starts.
constexpr int kFirstFirmwareSector = 12;
constexpr int kLastFirmwareSector = 25;

// An erase or a flash write that reaches into the firmware region.
bool TouchesFirmware(const SimMessage& message) {
  const auto& p = message.payload;
  if (message.code == kCodeEraseFlashSector) {
    return !p.empty() && p[0] >= kFirstFirmwareSector && p[0] <= kLastFirmwareSector;
  }
  // A write counts when [address, address + length) overlaps [first, end); e.g. 0x20 bytes at
  // 0x27FF0 reach 0x28010 and count.
  if ((message.code == kCodeWriteFlash || message.code == kCodeWriteFlashProgram) && p.size() >= 6) {
    const std::int64_t first = FlashSectorStart(kFirstFirmwareSector);
    const std::int64_t end = FlashSectorStart(kLastFirmwareSector) + FlashSectorSize(kLastFirmwareSector);
    const std::int64_t address = GetU32(p.data());
    return address + GetU16(p.data() + 4) > first && address < end;
  }
  return false;
}

}  // namespace

// rng_ is seeded from config_.seed, which holds the moved-in config only if config_ is initialized
// before rng_, that is, declared before it.
SimModule::SimModule(std::shared_ptr<platform::SimHidTransport> transport, SimModuleConfig config)
    : name_(config.name),
      product_id_(config.product_id),
      transport_(std::move(transport)),
      inbox_(std::make_shared<Inbox>()),
      config_(std::move(config)),
      rng_(config_.seed) {
  image_ = BuildImage(config_.image, product_id_, config_.base_config_address);
  for (const auto& p : config_.memory_patches) {
    if (InRange(p.address, static_cast<std::uint32_t>(p.bytes.size()), kMemorySize)) {
      std::copy(p.bytes.begin(), p.bytes.end(), image_.memory.begin() + p.address);
    }
  }
  for (const auto& p : config_.flash_patches) {
    if (InRange(p.address, static_cast<std::uint32_t>(p.bytes.size()), kFlashSize)) {
      std::copy(p.bytes.begin(), p.bytes.end(), image_.flash.begin() + p.address);
    }
  }
  // committed_ starts equal to memory with the patches applied, so CommittedMemory differs from
  // ReadMemory only after uncommitted writes.
  committed_ = image_.memory;

  const std::uint32_t identifier =
      config_.hardware_identifier.value_or(product_id_ == 0x506 ? 9u : 23u);
  std::vector<std::uint8_t> info(kHardwareInfoSize, 0);
  // Hardware info layout: identifier at 0, hardware version at 4, boot loader version at 8, base
  // configuration address at 20. RecordAddress reads word 20 back, so SetHardwareInfo also moves
  // where records are looked up.
  PutU32(info, 0, identifier);
  PutU32(info, 4, config_.hardware_version);
  PutU32(info, 8, config_.boot_loader_version);
  PutU32(info, 20, config_.base_config_address);
  std::copy(info.begin(), info.end(), hardware_info_.begin());

  for (const auto& [id, value] : config_.channels) {
    const int type = ChannelType(id);
    // Values for ids with no known type are dropped.
    if (type >= 0) channel_values_[id] = EncodeRawValue(type, value);
  }
  for (const auto& [id, ramp] : config_.channel_ramps) {
    channel_motion_[id].ramp = ramp;
    channel_motion_[id].ramp_start = Clock::now();
  }
  for (const auto& [id, script] : config_.channel_scripts) channel_motion_[id].script = script;
  for (const auto& f : config_.faults) faults_.push_back({f, 0, 0});

  // Present and the transport calls run under the same lock the accessors and output handler take.
  // The thread starts only after the lock is released.
  std::unique_lock<std::mutex> lock(inbox_->mutex);
  // Decides whether a later power-on brings back the boot loader or the application.
  firmware_incomplete_ = config_.start_in_boot_loader;
  if (config_.usb) {
    Present(config_.start_in_boot_loader ? kBootLoaderProductId : product_id_);
    // An unplugged start still creates the device, then unplugs it.
    if (!config_.plugged && device_) transport_->Unplug(device_);
    if (config_.twin) {
      twin_ = transport_->AddDevice(kVendorId, config_.start_in_boot_loader ? kBootLoaderProductId : product_id_);
    }
  } else {
    // Without USB no device appears; only ExecuteForCAN, which needs kApplication, reaches this
    // module.
    state_ = SimModuleState::kApplication;  // running, with no interface on the transport
    ++entered_[static_cast<int>(state_)];
  }
  lock.unlock();
  thread_ = std::thread([this] { Run(); });
}

// Closing first wakes Run and makes Push drop any report still being written. join waits for the
// thread to end, and the handler is cleared before the device is removed.
SimModule::~SimModule() {
  {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    inbox_->closed = true;
    inbox_->wake.notify_all();
  }
  thread_.join();
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (device_) {
    device_->SetOutputHandler({});
    transport_->RemoveDevice(device_);
  }
  if (twin_) transport_->RemoveDevice(twin_);
}

// --- presence -------------------------------------------------------------

void SimModule::Present(std::uint16_t product_id) {
  // Each appearance gets a new number. The handler stamps reports with it, so Run drops reports
  // written to an earlier appearance.
  device_ = transport_->AddDevice(kVendorId, product_id);
  device_number_ = ++devices_seen_;
  auto inbox = inbox_;
  const std::uint64_t device = device_number_;
  device_->SetOutputHandler(
      [inbox, device](int handle, const HidReport& report) { inbox->Push(handle, device, report); });
  // The state follows the product id the device appears with.
  state_ = product_id == kBootLoaderProductId ? SimModuleState::kBootLoader : SimModuleState::kApplication;
  ++entered_[static_cast<int>(state_)];
  inbox_->changed.notify_all();
}

// Drops counted by the reassemblers are added to framing_drops_ before the reassemblers are
// cleared. A prepared commit or an open map write does not survive leaving.
void SimModule::Leave() {
  if (device_) {
    device_->SetOutputHandler({});
    transport_->RemoveDevice(device_);
    device_.reset();
  }
  device_number_ = 0;
  for (const auto& [handle, r] : reassemblers_) framing_drops_ += r.Dropped();
  reassemblers_.clear();
  prepared_ = false;
  map_write_open_ = false;
  state_ = SimModuleState::kAbsent;
  ++entered_[static_cast<int>(state_)];
  inbox_->changed.notify_all();
}

SimModuleState SimModule::State() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return state_;
}

bool SimModule::WaitForState(SimModuleState state, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(inbox_->mutex);
  // Returns false on timeout; the predicate is checked again on each notify of changed.
  return inbox_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return state_ == state; });
}

std::shared_ptr<SimHidDevice> SimModule::Device() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return device_;
}

int SimModule::TimesEntered(SimModuleState state) const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return entered_[static_cast<int>(state)];
}

bool SimModule::WaitForEntered(SimModuleState state, int times, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(inbox_->mutex);
  return inbox_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return entered_[static_cast<int>(state)] >= times; });
}

bool SimModule::WaitForPlugged(bool plugged, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(inbox_->mutex);
  // A missing device counts as unplugged.
  return inbox_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return (device_ && device_->Plugged()) == plugged; });
}

void SimModule::Unplug() {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (device_) transport_->Unplug(device_);
  inbox_->changed.notify_all();
}

void SimModule::Replug() {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (device_) transport_->Plug(device_);
  inbox_->changed.notify_all();
}

void SimModule::AddTwin() {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (twin_ || !device_) return;
  // The twin takes the current product id but gets no output handler, so nothing written to it
  // reaches the module.
  twin_ = transport_->AddDevice(kVendorId, device_->ProductId());
}

void SimModule::RemoveTwin() {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (!twin_) return;
  transport_->RemoveDevice(twin_);
  twin_.reset();
}

void SimModule::PowerCycle(int off_ms) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  // Without USB there is no device to cycle, and nothing happens.
  if (!config_.usb) return;
  // Pending departures and appearances belong to the firmware that ran.
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [](const Timer& t) { return t.action != TimerAction::kReplug; }),
                timers_.end());
  Leave();
  // A negative off time means power returns at once. On kPowerOn, the boot loader appears if the
  // firmware was left incomplete; otherwise the application appears.
  timers_.push_back({Clock::now() + std::chrono::milliseconds(std::max(off_ms, 0)), TimerAction::kPowerOn, 0});
  inbox_->wake.notify_all();
}

bool SimModule::FirmwareIncomplete() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return firmware_incomplete_;
}

// --- state access -----------------------------------------------------------

std::vector<std::uint8_t> SimModule::ReadMemory(std::uint32_t address, std::size_t length) const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  // An out-of-range request gives an empty vector, not a partial one.
  if (!InRange(address, static_cast<std::uint32_t>(length), kMemorySize)) return {};
  return {image_.memory.begin() + address, image_.memory.begin() + address + static_cast<std::ptrdiff_t>(length)};
}

void SimModule::WriteMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (!InRange(address, static_cast<std::uint32_t>(bytes.size()), kMemorySize)) return;
  // Writes straight into the image, without the strict checks requests get, and leaves committed_
  // alone.
  std::copy(bytes.begin(), bytes.end(), image_.memory.begin() + address);
}

std::vector<std::uint8_t> SimModule::ReadFlash(std::uint32_t address, std::size_t length) const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (!InRange(address, static_cast<std::uint32_t>(length), kFlashSize)) return {};
  return {image_.flash.begin() + address, image_.flash.begin() + address + static_cast<std::ptrdiff_t>(length)};
}

void SimModule::WriteFlash(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (!InRange(address, static_cast<std::uint32_t>(bytes.size()), kFlashSize)) return;
  std::copy(bytes.begin(), bytes.end(), image_.flash.begin() + address);
}

std::vector<std::uint8_t> SimModule::CommittedMemory(std::uint32_t address, std::size_t length) const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (!InRange(address, static_cast<std::uint32_t>(length), kMemorySize)) return {};
  return {committed_.begin() + address, committed_.begin() + address + static_cast<std::ptrdiff_t>(length)};
}

// The base configuration address comes from word 20 of the current hardware info.
std::uint32_t SimModule::RecordAddress(std::string_view name) const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return LocateRecord(image_, GetU32(&hardware_info_[20]), name);
}

int SimModule::CommitCount() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return commit_count_;
}

bool SimModule::MapWriteOpen() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return map_write_open_;
}

int SimModule::ProgramId() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return program_id_;
}

// Runs with the lock held by its callers, except in the constructor. A per-module override wins
// over the product's table; the result is -1 when neither knows the id.
int SimModule::ChannelType(int id) const {
  if (auto it = config_.channel_types.find(id); it != config_.channel_types.end()) return it->second;
  const auto& table = ModuleChannelTypes(product_id_);
  if (auto it = table.find(id); it != table.end()) return it->second;
  return -1;
}

void SimModule::SetChannelValue(int id, double raw_value) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  const int type = ChannelType(id);
  if (type >= 0) channel_values_[id] = EncodeRawValue(type, raw_value);
}

void SimModule::SetChannelRamp(int id, const SimChannelRamp& ramp) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  Motion& m = channel_motion_[id];
  // Resetting the Motion drops any script, so the ramp takes effect at once and starts from from.
  m = Motion{};
  m.ramp = ramp;
  m.ramp_start = Clock::now();
}

void SimModule::SetChannelScript(int id, std::vector<double> raw_values) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  Motion& m = channel_motion_[id];
  m = Motion{};
  m.script = std::move(raw_values);
}

void SimModule::ClearChannelMotion(int id) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  channel_motion_.erase(id);
}

// A script gives its values in turn and then keeps repeating the last: {1, 2, 3} reads as 1, 2, 3,
// 3. Otherwise a ramp climbs from from toward to over each period and restarts; e.g. 0 to 100 over
// 1000 ms reads 25 at 250 ms. A non-positive period stays at from. Without motion, the result is
// the fixed value, or 0 if none is set.
std::uint64_t SimModule::TakeChannelValue(int id, int type) {
  auto it = channel_motion_.find(id);
  if (it != channel_motion_.end()) {
    Motion& m = it->second;
    if (!m.script.empty()) {
      const double v = m.script[std::min(m.script_next, m.script.size() - 1)];
      if (m.script_next < m.script.size()) ++m.script_next;
      return EncodeRawValue(type, v);
    }
    if (m.ramp) {
      const SimChannelRamp& r = *m.ramp;
      double fraction = 0;
      if (r.period_ms > 0) {
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - m.ramp_start).count();
        fraction = std::fmod(elapsed, static_cast<double>(r.period_ms)) / r.period_ms;
      }
      return EncodeRawValue(type, r.from + (r.to - r.from) * fraction);
    }
  }
  auto v = channel_values_.find(id);
  return v == channel_values_.end() ? 0 : v->second;
}

void SimModule::SetChannelType(int id, int raw_type) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  config_.channel_types[id] = raw_type;
}

void SimModule::SetErrorLog(std::vector<SimErrorEntry> entries, int count) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  config_.error_log = std::move(entries);
  config_.error_count = count;
}

std::array<std::uint8_t, kHardwareInfoSize> SimModule::HardwareInfo() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return hardware_info_;
}

void SimModule::SetHardwareInfo(const std::array<std::uint8_t, kHardwareInfoSize>& info) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  hardware_info_ = info;
}

void SimModule::SetFirmwareVersion(std::uint32_t version) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  config_.firmware_version = version;
}

void SimModule::SetReplyDelay(int ms) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  config_.reply_delay_ms = std::max(ms, 0);
}

void SimModule::SetStrict(const SimStrictChecks& checks) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  config_.strict = checks;
}

void SimModule::AddFault(const SimFault& fault) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  faults_.push_back({fault, 0, 0});
}

void SimModule::ClearFaults() {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  faults_.clear();
}

void SimModule::SetBootBehaviour(const SimBootBehaviour& boot) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  config_.boot = boot;
}

void SimModule::SetLinkTiming(bool on) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  inbox_->timing = on;
}

std::vector<SimRequestRecord> SimModule::Log() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return {log_.begin(), log_.end()};
}

void SimModule::ClearLog() {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  log_.clear();
}

bool SimModule::WaitForLog(const std::function<bool(const std::vector<SimRequestRecord>&)>& pred,
                           int timeout_ms) const {
  std::unique_lock<std::mutex> lock(inbox_->mutex);
  return inbox_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return pred(std::vector<SimRequestRecord>(log_.begin(), log_.end())); });
}

int SimModule::FramingDrops() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  int drops = framing_drops_;
  for (const auto& [handle, r] : reassemblers_) drops += r.Dropped();
  return drops;
}

void SimModule::SetExtensionHandler(ExtensionHandler handler) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  extension_ = std::move(handler);
}

void SimModule::SendUnsolicited(std::uint16_t code, const std::vector<std::uint8_t>& payload, int copies) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  if (!device_) return;
  // One due time: the copies leave in one go, with nothing handled between.
  const Clock::time_point due = Clock::now();
  // Each copy gets a random tag from rng_; zero or negative copies still send one.
  for (int i = 0; i < std::max(copies, 1); ++i) {
    const auto tag = static_cast<std::uint32_t>(rng_());
    Queue(due, PackMessage(tag, code, payload));
  }
}

std::optional<std::vector<std::uint8_t>> SimModule::ExecuteForCAN(std::uint16_t code,
                                                                 const std::vector<std::uint8_t>& payload) {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  // Only a running application answers. The boot request is refused here so this path never
  // schedules leaving. No fault is taken and nothing is logged, and the payload is returned whole,
  // status byte included.
  if (state_ != SimModuleState::kApplication || code == kCodeRequestBootApplication || !Knows(code)) {
    return std::nullopt;
  }
  SimMessage message;
  message.code = code;
  message.length = static_cast<std::uint16_t>(payload.size() + 4);
  message.payload = payload;
  return ExecuteApplication(message, -1).payload;
}

// Keeps at most kLogLimit records by dropping the oldest, and wakes anyone waiting in WaitForLog.
void SimModule::AppendLog(const SimRequestRecord& record) {
  log_.push_back(record);
  if (log_.size() > kLogLimit) log_.pop_front();
  inbox_->changed.notify_all();
}

// --- the module's thread ----------------------------------------------------

void SimModule::Run() {
  // The lock is held throughout, except while waiting and while HandleMessage runs an extension
  // handler.
  std::unique_lock<std::mutex> lock(inbox_->mutex);
  while (!inbox_->closed) {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };

    // Reports that have arrived.
    while (!inbox_->items.empty() && inbox_->items.front().ready <= now) {
      Inbox::Item item = inbox_->items.front();
      inbox_->items.pop_front();
      if (item.device != device_number_) continue;  // written to a device that has left
      std::optional<SimMessage> message = reassemblers_[item.handle].Feed(item.report);
      if (message) HandleMessage(lock, *message, item.handle, item.device);
      // HandleMessage may release the lock, so closing can happen in the middle of a batch.
      if (inbox_->closed) return;
    }
    if (!inbox_->items.empty()) consider(inbox_->items.front().ready);

    if (auto t = SendDueOutput(now)) consider(*t);

    // Timers; a device leaves only once what it was to send has gone (while
    // it waits, the output's next report wakes the loop).
    for (std::size_t i = 0; i < timers_.size();) {
      const Timer timer = timers_[i];
      const bool waits_for_output = (timer.action == TimerAction::kLeaveApplication ||
                                     timer.action == TimerAction::kLeaveBootLoader) &&
                                    OutputPendingFor(timer.device);
      if (timer.due <= now && !waits_for_output) {
        // Erased before FireTimer because firing may append to timers_. i is not advanced, since
        // the next timer has moved into this place.
        timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
        FireTimer(timer);
        continue;
      }
      if (!waits_for_output) consider(timer.due);
      ++i;
    }

    if (next) {
      // Sleeps until the earliest of the next report, the next output and the next timer, or until
      // Push, Queue or closing wakes it.
      inbox_->wake.wait_until(lock, *next);
    } else {
      inbox_->wake.wait(lock);
    }
  }
}

bool SimModule::OutputPendingFor(std::uint64_t device) const {
  // A message that is only partly sent counts as pending.
  if (sending_ && sending_->device == device) return true;
  return std::any_of(outgoing_.begin(), outgoing_.end(),
                     [device](const auto& entry) { return entry.second.device == device; });
}

void SimModule::Queue(Clock::time_point due, std::vector<HidReport> reports) {
  Outgoing out;
  out.due = due;
  out.device = device_number_;
  out.reports = std::move(reports);
  // Keyed by due time and then a running sequence, so outputs due together leave in the order they
  // were queued. Each is stamped with the present device number, so one queued before leaving
  // never reaches a later appearance.
  outgoing_.emplace(std::make_pair(due, next_seq_++), std::move(out));
  inbox_->wake.notify_all();
}

std::optional<SimModule::Clock::time_point> SimModule::SendDueOutput(Clock::time_point now) {
  // Reports that are due together reach the computer together, as a
  // device's back-to-back reports are all in the host's buffer before the
  // program can react to the first.
  std::vector<HidReport> batch;
  std::optional<Clock::time_point> next;
  for (;;) {
    if (!sending_) {
      if (outgoing_.empty() || outgoing_.begin()->second.due > now) {
        if (!outgoing_.empty()) next = outgoing_.begin()->second.due;
        break;
      }
      sending_ = std::move(outgoing_.begin()->second);
      outgoing_.erase(outgoing_.begin());
    }
    // With timing on, each report leaves at least 1 ms after the last. For example, a three-report
    // message due at T, after a quiet spell, leaves at T+1, T+2 and T+3, with the loop returning
    // the next report's time.
    Clock::time_point at = sending_->due;
    if (inbox_->timing) at = std::max(at, last_out_) + 1ms;
    if (at > now) {
      next = at;
      break;
    }
    if (inbox_->timing) last_out_ = at;
    // Whole messages go out in order; a device that has left gets nothing.
    if (device_ && sending_->device == device_number_) batch.push_back(sending_->reports[sending_->next]);
    // sending_ keeps a partly sent message across calls, so no later message can slip between its
    // reports. Reports for an earlier appearance are used up but not sent.
    if (++sending_->next >= sending_->reports.size()) sending_.reset();
  }
  if (device_ && !batch.empty()) device_->SendInputs(batch);
  return next;
}

// Leave timers carry the number of the appearance that scheduled them and do nothing once the
// state or the appearance has changed. Appear timers act only while the module is absent.
void SimModule::FireTimer(const Timer& timer) {
  switch (timer.action) {
    case TimerAction::kLeaveApplication:
      if (state_ != SimModuleState::kApplication || device_number_ != timer.device) return;
      Leave();
      if (config_.boot.boot_loader_appears) {
        timers_.push_back({Clock::now() + std::chrono::milliseconds(config_.boot.boot_appear_delay_ms),
                           TimerAction::kAppearBootLoader, 0});
      }
      break;
    case TimerAction::kAppearBootLoader:
      if (state_ == SimModuleState::kAbsent) Present(kBootLoaderProductId);
      break;
    case TimerAction::kLeaveBootLoader:
      if (state_ != SimModuleState::kBootLoader || device_number_ != timer.device) return;
      Leave();
      if (config_.boot.main_returns) {
        timers_.push_back({Clock::now() + std::chrono::milliseconds(config_.boot.main_appear_delay_ms),
                           TimerAction::kAppearApplication, 0});
      }
      break;
    case TimerAction::kAppearApplication:
      if (state_ == SimModuleState::kAbsent) Present(product_id_);
      break;
    case TimerAction::kReplug:
      if (device_ && device_number_ == timer.device) transport_->Plug(device_);
      inbox_->changed.notify_all();
      break;
    case TimerAction::kPowerOn:
      if (state_ == SimModuleState::kAbsent) Present(firmware_incomplete_ ? kBootLoaderProductId : product_id_);
      break;
  }
}

// Faults are tried in list order, and the first that passes wins. A fault is considered when its
// code matches (code < 0 matches any) and it has uses left (count < 0 is unlimited). For each such
// fault, seen counts the request even after another fault was chosen. skip 2 lets the third
// matching request through, and a failed probability roll still uses up that count.
const SimFault* SimModule::TakeFault(std::uint16_t code) {
  const SimFault* chosen = nullptr;
  for (auto& active : faults_) {
    const SimFault& f = active.fault;
    if (f.code >= 0 && f.code != code) continue;
    if (f.count >= 0 && active.applied >= f.count) continue;
    if (active.seen++ < f.skip) continue;
    if (chosen) continue;
    if (f.probability < 1.0) {
      std::uniform_real_distribution<double> roll(0.0, 1.0);
      if (roll(rng_) >= f.probability) continue;
    }
    ++active.applied;
    chosen = &f;
  }
  return chosen;
}

void SimModule::HandleMessage(std::unique_lock<std::mutex>& lock, const SimMessage& message, int handle,
                              std::uint64_t device) {
  const Clock::time_point now = Clock::now();
  SimRequestRecord record;
  record.time_ms = platform::MonotonicMs();
  record.handle = handle;
  record.boot_loader = state_ == SimModuleState::kBootLoader;
  record.code = message.code;
  record.length_field = message.length;
  record.payload_size = static_cast<int>(message.payload.size());
  const auto& p = message.payload;
  switch (message.code) {
    case kCodeReadMemory:
    case kCodeWriteMemory:
    case kCodeReadFlash:
    case kCodeWriteFlash:
    case kCodeWriteFlashProgram:
      // Address and length are recorded as the request gives them, before any check.
      if (p.size() >= 6) {
        record.address = GetU32(p.data());
        record.length = GetU16(p.data() + 4);
      }
      break;
    case kCodeEraseFlashSector:
    case kCodeSetProgramID:
      if (!p.empty()) record.argument = p[0];
      break;
    case kCodeReadChannelData:
      record.channels.assign(p.begin(), p.end());
      break;
    default:
      break;
  }

  // The extension runs with the lock released, so it may call the module's accessors, which take
  // the same lock. A taken message is logged and nothing else happens. If the device left
  // meanwhile, the message is dropped without a log entry.
  if (extension_) {
    ExtensionHandler extension = extension_;
    lock.unlock();
    const bool taken = extension(message);
    lock.lock();
    if (taken) {
      AppendLog(record);
      return;
    }
    if (device != device_number_) return;
  }

  if (!Knows(message.code)) {
    // Unknown to the firmware that runs: no reply, and no fault is spent.
    AppendLog(record);
    return;
  }
  const SimFault* fault = TakeFault(message.code);
  const SimFaultKind kind = fault ? fault->kind : SimFaultKind::kNone;
  const int value = fault ? fault->value : 0;
  record.fault = kind;

  if (kind == SimFaultKind::kPowerLoss) {
    // The power fails while the request is carried out: part of it is done,
    // nothing answers, and the module restarts into its boot loader.
    if (state_ == SimModuleState::kBootLoader) {
      // Only the boot loader gets part of the work done, value bytes of it; an application request
      // changes nothing.
      ExecutePartial(message, value);
      if (TouchesFirmware(message)) firmware_incomplete_ = true;
    }
    record.answered = false;
    AppendLog(record);
    Leave();
    // The boot loader appears after delay_ms, whichever state the power was lost in.
    timers_.push_back({now + std::chrono::milliseconds(std::max(fault->delay_ms, 0)),
                       TimerAction::kAppearBootLoader, 0});
    inbox_->wake.notify_all();
    return;
  }

  // A status fault forces its value as the status, or 1 when value is 0; -1 means no forcing.
  Answer answer = Execute(message, kind == SimFaultKind::kStatus ? (value != 0 ? value : 1) : -1);
  if (answer.has_status && !answer.payload.empty()) record.status = answer.payload[0];

  std::uint16_t code = message.code;
  std::vector<std::uint8_t> payload = std::move(answer.payload);
  Clock::time_point due = now + std::chrono::milliseconds(config_.reply_delay_ms);
  const std::uint32_t tag = message.tag;
  record.answered = true;
  switch (kind) {
    case SimFaultKind::kNoReply:
      record.answered = false;
      break;
    case SimFaultKind::kUnplug:
      record.answered = false;
      // The request has been carried out but no reply is queued. The device is replugged only when
      // delay_ms is positive, and then only if the same appearance is still present.
      if (device_) {
        transport_->Unplug(device_);
        inbox_->changed.notify_all();
        if (fault->delay_ms > 0) {
          timers_.push_back({now + std::chrono::milliseconds(fault->delay_ms), TimerAction::kReplug, device_number_});
        }
      }
      break;
    case SimFaultKind::kLateReply:
      // Without a delay, the reply comes 250 ms past the program's deadline for this code.
      due += std::chrono::milliseconds(fault->delay_ms > 0 ? fault->delay_ms
                                                           : ProgramDeadlineMs(message.code) + 250);
      Queue(due, PackMessage(tag, code, payload));
      break;
    case SimFaultKind::kReplyTwice:
      Queue(due, PackMessage(tag, code, payload));
      // The second copy carries tag + 1.
      Queue(due, PackMessage(tag + 1, code, payload));
      break;
    case SimFaultKind::kShortReply: {
      const std::size_t cut = static_cast<std::size_t>(value > 0 ? value : 1);
      // Cuts value bytes (1 by default) from the end; e.g. 5 bytes cut by 2 leave 3, and cutting
      // more than there is leaves none.
      payload.resize(payload.size() > cut ? payload.size() - cut : 0);
      Queue(due, PackMessage(tag, code, payload));
      break;
    }
    case SimFaultKind::kLongReply:
      payload.insert(payload.end(), static_cast<std::size_t>(value > 0 ? value : 1), 0);
      Queue(due, PackMessage(tag, code, payload));
      break;
    case SimFaultKind::kOtherCode:
      code = static_cast<std::uint16_t>(value);
      Queue(due, PackMessage(tag, code, payload));
      break;
    case SimFaultKind::kBadLength:
      // The same payload, packed with the length argument set to value, or to 513 by default.
      Queue(due, PackMessage(tag, code, payload, value > 0 ? value : 513));
      break;
    case SimFaultKind::kInterleave: {
      const auto a = PackMessage(tag, code, payload);
      const auto b = PackMessage(tag + 1, code, payload);
      std::vector<HidReport> mixed;
      // Reports alternate a0, b0, a1, b1, and so on, and are queued as one message so they leave
      // together.
      for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size()) mixed.push_back(a[i]);
        if (i < b.size()) mixed.push_back(b[i]);
      }
      Queue(due, std::move(mixed));
      break;
    }
    case SimFaultKind::kBurst: {
      const int n = value > 0 ? value : 40;
      // value copies, 40 by default, with consecutive tags.
      for (int i = 0; i < n; ++i) Queue(due, PackMessage(tag + static_cast<std::uint32_t>(i), code, payload));
      break;
    }
    case SimFaultKind::kNone:
    case SimFaultKind::kStatus:
    case SimFaultKind::kPowerLoss:  // handled above
      Queue(due, PackMessage(tag, code, payload));
      break;
  }
  AppendLog(record);
}

// The application knows WriteMemory but no flash write. The boot loader knows only erasing,
// setting the program id, flash writes and returning to the application. An absent module knows
// nothing.
bool SimModule::Knows(std::uint16_t code) const {
  switch (state_) {
    case SimModuleState::kApplication:
      switch (code) {
        case kCodeReadChannelData:
        case kCodeReadFirmwareVersion:
        case kCodeReadErrorLog:
        case kCodeReadHardwareInfo:
        case kCodePrepareCommit:
        case kCodeCommitConfig:
        case kCodeBeginMapWrite:
        case kCodeEndMapWrite:
        case kCodeRequestBootApplication:
        case kCodeReadMemory:
        case kCodeWriteMemory:
        case kCodeReadFlash:
          return true;
        default:
          return false;
      }
    case SimModuleState::kBootLoader:
      switch (code) {
        case kCodeEraseFlashSector:
        case kCodeSetProgramID:
        case kCodeWriteFlash:
        case kCodeWriteFlashProgram:
        case kCodeRequestMainApplication:
          return true;
        default:
          return false;
      }
    case SimModuleState::kAbsent:
      return false;
  }
  return false;
}

SimModule::Answer SimModule::Execute(const SimMessage& message, int forced_status) {
  if (state_ == SimModuleState::kBootLoader) return ExecuteBootLoader(message, forced_status);
  if (state_ == SimModuleState::kApplication) return ExecuteApplication(message, forced_status);
  return {};
}

SimModule::Answer SimModule::ExecuteApplication(const SimMessage& message, int forced_status) {
  const auto& p = message.payload;
  Answer a;
  a.answered = true;
  a.has_status = true;
  const auto refuse = [&a](int status) {
    a.payload = Status(status);
    return a;
  };

  switch (message.code) {
    // Each id gives RawTypeSize bytes of its value, low byte first, and the whole reply is cut to
    // kMaxReplyPayload.
    case kCodeReadChannelData: {
      a.has_status = false;
      for (std::uint8_t id : p) {
        const int type = ChannelType(id);
        const int size = RawTypeSize(type);
        const std::uint64_t raw = type >= 0 ? TakeChannelValue(id, type) : 0;
        for (int i = 0; i < size; ++i) a.payload.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
      }
      if (a.payload.size() > static_cast<std::size_t>(kMaxReplyPayload)) a.payload.resize(kMaxReplyPayload);
      return a;
    }
    case kCodeReadFirmwareVersion:
      a.has_status = false;
      a.payload.assign(kFirmwareVersionSize, 0);
      PutU32(a.payload, 0, config_.firmware_version);
      return a;
    case kCodeReadErrorLog: {
      a.has_status = false;
      a.payload.assign(kErrorLogSize, 0);
      // A non-negative error_count overrides the list size. At most 5 entries of 8 bytes follow
      // the count word: 4 + 8 × 5 = 44 bytes, the whole reply.
      const auto count = config_.error_count >= 0 ? static_cast<std::uint32_t>(config_.error_count)
                                                  : static_cast<std::uint32_t>(config_.error_log.size());
      PutU32(a.payload, 0, count);
      for (std::size_t i = 0; i < config_.error_log.size() && i < 5; ++i) {
        PutU32(a.payload, 4 + 8 * i, config_.error_log[i].code_word);
        PutU32(a.payload, 8 + 8 * i, config_.error_log[i].time_ms);
      }
      return a;
    }
    case kCodeReadHardwareInfo:
      // A forced status replaces only the status byte; the 32 info bytes still follow, 33 bytes in
      // all.
      a.payload = Status(forced_status >= 0 ? forced_status : 0);
      a.payload.insert(a.payload.end(), hardware_info_.begin(), hardware_info_.end());
      return a;
    default:
      break;
  }

  // The rest answer with a status byte (the reads follow it with their data);
  // a refused request is not carried out.
  if (forced_status >= 0) return refuse(forced_status);

  switch (message.code) {
    // Preparing matters only when strict checks require it. A commit copies memory into committed_
    // and counts up.
    case kCodePrepareCommit:
      prepared_ = true;
      return refuse(0);
    case kCodeCommitConfig:
      if (config_.strict.commit_requires_prepare && !prepared_) return refuse(1);
      prepared_ = false;
      committed_ = image_.memory;
      ++commit_count_;
      return refuse(0);
    case kCodeBeginMapWrite:
      map_write_open_ = true;
      return refuse(0);
    case kCodeEndMapWrite:
      map_write_open_ = false;
      return refuse(0);
    case kCodeRequestBootApplication:
      // The device leaves after leave_delay_ms, and only once this reply has gone (see Run).
      timers_.push_back({Clock::now() + std::chrono::milliseconds(config_.boot.leave_delay_ms),
                         TimerAction::kLeaveApplication, device_number_});
      return refuse(0);
    case kCodeReadMemory:
    case kCodeReadFlash: {
      if (p.size() < 6) return refuse(1);
      const std::uint32_t address = GetU32(p.data());
      const std::uint16_t n = GetU16(p.data() + 4);
      const auto& space = message.code == kCodeReadMemory ? image_.memory : image_.flash;
      // The length must be 1 to 256 and lie inside the chosen space; e.g. reading 32 bytes of
      // memory at 0xFFF0 is refused.
      if (n < 1 || n > 256 || !InRange(address, n, static_cast<std::uint32_t>(space.size()))) return refuse(1);
      a.payload = Status(0);
      a.payload.insert(a.payload.end(), space.begin() + address, space.begin() + address + n);
      return a;
    }
    case kCodeWriteMemory: {
      if (p.size() < 6) return refuse(1);
      const std::uint32_t address = GetU32(p.data());
      const std::uint16_t n = GetU16(p.data() + 4);
      // The payload must hold n data bytes after its 6-byte header. With strict bracketing, a
      // write touching a map region needs BeginMapWrite first.
      if (n < 1 || n > 256 || p.size() < 6u + n || !InRange(address, n, kMemorySize)) return refuse(1);
      if (config_.strict.map_write_bracketed && !map_write_open_ && TouchesMapRegion(address, n)) return refuse(1);
      std::copy_n(p.begin() + 6, n, image_.memory.begin() + address);
      return refuse(0);
    }
    default:
      return {};
  }
}

// Does the first bytes of an erase or flash write, with the same checks as a full request but no
// reply; e.g. a 100-byte write cut at 40 puts only its first 40 bytes into flash.
void SimModule::ExecutePartial(const SimMessage& message, int bytes) {
  const auto& p = message.payload;
  const auto done = static_cast<std::size_t>(std::max(bytes, 0));
  switch (message.code) {
    case kCodeEraseFlashSector: {
      if (p.empty()) return;
      const std::int64_t start = FlashSectorStart(p[0]);
      if (start < 0) return;
      const auto size = static_cast<std::size_t>(FlashSectorSize(p[0]));
      std::fill_n(image_.flash.begin() + start, std::min(done, size), 0xFF);
      return;
    }
    case kCodeWriteFlash:
    case kCodeWriteFlashProgram: {
      if (p.size() < 6) return;
      const std::uint32_t address = GetU32(p.data());
      const std::uint16_t n = GetU16(p.data() + 4);
      if (n < 1 || n > 4096 || p.size() < 6u + n || !InRange(address, n, kFlashSize)) return;
      // The bytes land in order, as a full write would put them.
      std::copy_n(p.begin() + 6, std::min<std::size_t>(done, n), image_.flash.begin() + address);
      return;
    }
    default:
      return;
  }
}

SimModule::Answer SimModule::ExecuteBootLoader(const SimMessage& message, int forced_status) {
  const auto& p = message.payload;
  Answer a;
  a.answered = true;
  a.has_status = true;
  const auto status = [&a](int s) {
    a.payload = Status(s);
    return a;
  };
  if (forced_status >= 0) return status(forced_status);

  switch (message.code) {
    case kCodeEraseFlashSector: {
      if (p.empty()) return status(1);
      const std::int64_t start = FlashSectorStart(p[0]);
      if (start < 0) return status(1);
      std::fill_n(image_.flash.begin() + start, FlashSectorSize(p[0]), 0xFF);
      // Erasing a firmware sector marks the firmware incomplete until RequestMainApplication
      // clears it; writes alone do not mark it.
      if (p[0] >= kFirstFirmwareSector && p[0] <= kLastFirmwareSector) firmware_incomplete_ = true;
      return status(0);
    }
    case kCodeSetProgramID:
      if (p.empty()) return status(1);
      program_id_ = p[0];
      return status(0);
    case kCodeWriteFlash:
    case kCodeWriteFlashProgram: {
      if (p.size() < 6) return status(1);
      const std::uint32_t address = GetU32(p.data());
      const std::uint16_t n = GetU16(p.data() + 4);
      if (n < 1 || n > 4096 || p.size() < 6u + n || !InRange(address, n, kFlashSize)) return status(1);
      if (config_.strict.flash_requires_erase) {
        for (std::uint16_t i = 0; i < n; ++i) {
          const std::uint8_t old = image_.flash[address + i];
          // A write may only clear bits: old byte 0xF0 accepts 0x30 but refuses 0x0F.
          if ((old & p[6 + i]) != p[6 + i]) return status(1);  // a bit from 0 to 1
        }
      }
      std::copy_n(p.begin() + 6, n, image_.flash.begin() + address);
      return status(0);
    }
    case kCodeRequestMainApplication:
      // Cleared here, so a later power-on presents the application.
      firmware_incomplete_ = false;
      timers_.push_back({Clock::now() + std::chrono::milliseconds(config_.boot.main_leave_delay_ms),
                         TimerAction::kLeaveBootLoader, device_number_});
      return status(0);
    default:
      return {};
  }
}

}  // namespace sim
