#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim_hid_transport.h"
#include "sim/sim_fault.h"
#include "sim/sim_framing.h"
#include "sim/sim_image.h"

namespace sim {

// Request codes of the USB command set.
constexpr std::uint16_t kCodeReadMemory = 0x0003;
constexpr std::uint16_t kCodeWriteMemory = 0x0004;
constexpr std::uint16_t kCodeReadChannelData = 0x0005;
constexpr std::uint16_t kCodeReadFlash = 0x0006;
constexpr std::uint16_t kCodeRequestMainApplication = 0x0021;
constexpr std::uint16_t kCodeWriteFlash = 0x0022;
constexpr std::uint16_t kCodeEraseFlashSector = 0x0023;
constexpr std::uint16_t kCodeRequestBootApplication = 0x0027;
constexpr std::uint16_t kCodeReadErrorLog = 0x00E8;
constexpr std::uint16_t kCodeReadHardwareInfo = 0x00EA;
constexpr std::uint16_t kCodeReadFirmwareVersion = 0x00EB;
constexpr std::uint16_t kCodeSetProgramID = 0x0100;
constexpr std::uint16_t kCodeWriteFlashProgram = 0x0101;
constexpr std::uint16_t kCodeCommitConfig = 0x5000;
constexpr std::uint16_t kCodePrepareCommit = 0x5001;
constexpr std::uint16_t kCodeBeginMapWrite = 0x5002;
constexpr std::uint16_t kCodeEndMapWrite = 0x5003;

constexpr std::uint16_t kVendorId = 0x10B6;
constexpr std::uint16_t kBootLoaderProductId = 0x503;

struct SimPatch {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};

struct SimErrorEntry {
  std::uint32_t code_word = 0;  // bits 0-26 the code, bits 30-31 the severity
  std::uint32_t time_ms = 0;
};

// A live value that runs from `from` to `to` over period_ms, then starts
// again at `from` (raw units, counted from the module's start or from the
// moment the ramp was set).
struct SimChannelRamp {
  double from = 0;
  double to = 0;
  int period_ms = 1000;
  bool operator==(const SimChannelRamp&) const = default;
};

struct SimModuleConfig {
  std::string name = "module";
  std::uint16_t product_id = 0x502;  // the application's product id
  bool start_in_boot_loader = false;  // recovery: the boot loader is listed first
  bool plugged = true;
  bool twin = false;  // a second interface with the same ids is listed too
  bool usb = true;    // false: no USB interface; the module runs its application and is
                      // reached only as a node of a simulated CAN bus

  // Hardware information: identifier (default 23, or 9 on 0x506), hardware
  // version, boot loader version, base configuration address.
  std::optional<std::uint32_t> hardware_identifier;
  std::uint32_t hardware_version = 3;
  std::uint32_t boot_loader_version = 0x00010200;
  std::uint32_t base_config_address = kBaseConfigAddress;
  std::uint32_t firmware_version = 0x01020304;

  SimImageSpec image;
  std::vector<SimPatch> memory_patches;  // applied to the built image
  std::vector<SimPatch> flash_patches;

  std::map<int, double> channels;     // live values in raw units, by channel id
  std::map<int, int> channel_types;   // raw types of further channels, or replacing the table's
  std::map<int, SimChannelRamp> channel_ramps;          // values that ramp, in place of `channels`
  std::map<int, std::vector<double>> channel_scripts;  // one value per channel request that asks for
                                                       // the channel, the last one held; before ramps
  std::vector<SimErrorEntry> error_log;
  int error_count = -1;  // the log's count word; -1: the number of entries

  SimStrictChecks strict;
  std::vector<SimFault> faults;
  SimBootBehaviour boot;
  int reply_delay_ms = 0;  // how long the module takes to answer
  std::uint32_t seed = 1;  // for faults with a probability
};

// One request as the module took it, and what it did.
struct SimRequestRecord {
  double time_ms = 0;  // platform::MonotonicMs() when the request was complete
  int handle = 0;
  bool boot_loader = false;  // taken by the boot loader
  std::uint16_t code = 0;
  std::uint16_t length_field = 0;
  int payload_size = 0;
  std::int64_t address = -1;  // memory and flash requests
  int length = -1;            // memory and flash requests: the chunk length
  int argument = -1;          // erase: the sector; program id: the id
  int status = -1;            // status byte answered; -1 for answers without one or no answer
  bool answered = false;      // an answer was sent (or is on its way)
  SimFaultKind fault = SimFaultKind::kNone;
  std::vector<int> channels;  // channel data requests: the ids asked, in order
};

enum class SimModuleState { kApplication, kBootLoader, kAbsent };

// One simulated module behind the simulated HID transport: its memory and
// flash, its application firmware and its boot loader, with the faults a
// test injects. Requests are taken and answered on the module's own thread,
// so the program's writing thread never waits for the module. Every member
// function is thread-safe.
class SimModule {
 public:
  SimModule(std::shared_ptr<platform::SimHidTransport> transport, SimModuleConfig config);
  ~SimModule();
  SimModule(const SimModule&) = delete;
  SimModule& operator=(const SimModule&) = delete;

  const std::string& Name() const { return name_; }
  std::uint16_t ProductId() const { return product_id_; }

  // Presence on the transport.
  SimModuleState State() const;
  bool WaitForState(SimModuleState state, int timeout_ms) const;
  // How often the module has entered a state since it was made, and a wait
  // until it has entered it `times` times: a state that lasts only a moment
  // (absent for the off time of a power cut) is not missed by a late waiter.
  int TimesEntered(SimModuleState state) const;
  bool WaitForEntered(SimModuleState state, int times, int timeout_ms) const;
  std::shared_ptr<platform::SimHidDevice> Device() const;  // null while absent
  // True once the module's device is present and plugged (or, for false,
  // absent or unplugged), waiting up to timeout_ms.
  bool WaitForPlugged(bool plugged, int timeout_ms) const;
  void Unplug();
  void Replug();
  void AddTwin();
  void RemoveTwin();
  // Power off and on again: the device leaves at once, unanswered requests
  // and pending restarts with it; after off_ms the module appears again, in
  // its boot loader while its firmware is marked incomplete, otherwise in its
  // application.
  void PowerCycle(int off_ms);
  // An erase of a firmware sector (12 to 25), or a power cut in that region,
  // marks the firmware incomplete; the boot loader accepting a request for
  // the main application clears the mark. A module that starts in its boot
  // loader starts marked.
  bool FirmwareIncomplete() const;

  // Memory and flash as the module holds them.
  std::vector<std::uint8_t> ReadMemory(std::uint32_t address, std::size_t length) const;
  void WriteMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> ReadFlash(std::uint32_t address, std::size_t length) const;
  void WriteFlash(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  // Memory as it stood at the last accepted commit (or at start).
  std::vector<std::uint8_t> CommittedMemory(std::uint32_t address, std::size_t length) const;
  // Where a configuration record lies, walking the directories; 0 when not found.
  std::uint32_t RecordAddress(std::string_view name) const;
  int CommitCount() const;
  bool MapWriteOpen() const;
  int ProgramId() const;  // the last program id set, -1 before

  // Answers.
  void SetChannelValue(int id, double raw_value);
  void SetChannelType(int id, int raw_type);
  // A ramp or a script replaces the channel's value (and each the other)
  // until ClearChannelMotion.
  void SetChannelRamp(int id, const SimChannelRamp& ramp);
  void SetChannelScript(int id, std::vector<double> raw_values);
  void ClearChannelMotion(int id);
  void SetErrorLog(std::vector<SimErrorEntry> entries, int count = -1);
  std::array<std::uint8_t, kHardwareInfoSize> HardwareInfo() const;
  void SetHardwareInfo(const std::array<std::uint8_t, kHardwareInfoSize>& info);
  void SetFirmwareVersion(std::uint32_t version);
  void SetReplyDelay(int ms);

  // Checks and faults.
  void SetStrict(const SimStrictChecks& checks);
  void AddFault(const SimFault& fault);
  void ClearFaults();
  void SetBootBehaviour(const SimBootBehaviour& boot);

  // The link timing model: one report per millisecond in each direction.
  void SetLinkTiming(bool on);

  // The request log.
  std::vector<SimRequestRecord> Log() const;
  void ClearLog();
  bool WaitForLog(const std::function<bool(const std::vector<SimRequestRecord>&)>& pred, int timeout_ms) const;
  // Messages lost in the module's reassembly (malformed or interleaved).
  int FramingDrops() const;

  // For a gateway of further simulated buses: the handler sees every
  // complete request first (on the module's thread, without the module's
  // lock) and returns true when it took it; such requests are logged and
  // get no answer from the module itself.
  using ExtensionHandler = std::function<bool(const SimMessage& request)>;
  void SetExtensionHandler(ExtensionHandler handler);
  // Sends a message of the module's own (not an answer) through its device;
  // `copies` > 1 sends it that many times back to back, each under its own
  // tag.
  void SendUnsolicited(std::uint16_t code, const std::vector<std::uint8_t>& payload, int copies = 1);

  // For a node of a simulated CAN bus that shares this module's state:
  // carries out one request of the USB command set as the running
  // application does, without faults, reply delay or log entry. The answer's
  // payload (status byte first where the USB answer has one), or nothing
  // while the application does not run, for a code it does not know and for
  // the boot request (which has no CAN form).
  std::optional<std::vector<std::uint8_t>> ExecuteForCAN(std::uint16_t code, const std::vector<std::uint8_t>& payload);

 private:
  using Clock = std::chrono::steady_clock;
  struct Inbox;
  // Devices are told apart by the number of their appearance: a device
  // that has left never gets what was meant for its successor.
  struct Outgoing {
    Clock::time_point due;
    std::uint64_t device = 0;
    std::vector<platform::HidReport> reports;
    std::size_t next = 0;
  };
  enum class TimerAction {
    kLeaveApplication,
    kAppearBootLoader,
    kLeaveBootLoader,
    kAppearApplication,
    kReplug,
    kPowerOn
  };
  struct Timer {
    Clock::time_point due;
    TimerAction action;
    std::uint64_t device = 0;  // the device that leaves or is plugged again
  };
  struct ActiveFault {
    SimFault fault;
    int seen = 0;
    int applied = 0;
  };
  struct Answer {
    bool answered = false;
    bool has_status = false;
    std::vector<std::uint8_t> payload;
  };

  void Run();
  void HandleMessage(std::unique_lock<std::mutex>& lock, const SimMessage& message, int handle,
                     std::uint64_t device);
  bool Knows(std::uint16_t code) const;
  Answer Execute(const SimMessage& message, int forced_status);
  Answer ExecuteApplication(const SimMessage& message, int forced_status);
  Answer ExecuteBootLoader(const SimMessage& message, int forced_status);
  // What a power cut leaves of a flash write or a sector erase: its first
  // `bytes` bytes done, the rest not.
  void ExecutePartial(const SimMessage& message, int bytes);
  const SimFault* TakeFault(std::uint16_t code);
  void Queue(Clock::time_point due, std::vector<platform::HidReport> reports);
  void FireTimer(const Timer& timer);
  bool OutputPendingFor(std::uint64_t device) const;
  std::optional<Clock::time_point> SendDueOutput(Clock::time_point now);
  void Present(std::uint16_t product_id);
  void Leave();
  void AppendLog(const SimRequestRecord& record);
  int ChannelType(int id) const;

  const std::string name_;
  const std::uint16_t product_id_;
  std::shared_ptr<platform::SimHidTransport> transport_;
  std::shared_ptr<Inbox> inbox_;  // its mutex guards every member below

  SimModuleConfig config_;
  SimImage image_;
  std::vector<std::uint8_t> committed_;
  std::array<std::uint8_t, kHardwareInfoSize> hardware_info_{};
  std::map<int, std::uint64_t> channel_values_;
  struct Motion {
    std::optional<SimChannelRamp> ramp;
    Clock::time_point ramp_start{};
    std::vector<double> script;
    std::size_t script_next = 0;
  };
  std::map<int, Motion> channel_motion_;
  // The raw bytes answered now for the channel; a script moves on.
  std::uint64_t TakeChannelValue(int id, int type);
  std::vector<ActiveFault> faults_;
  std::mt19937 rng_;
  bool prepared_ = false;
  bool map_write_open_ = false;
  int commit_count_ = 0;
  int program_id_ = -1;
  bool firmware_incomplete_ = false;
  ExtensionHandler extension_;

  SimModuleState state_ = SimModuleState::kAbsent;
  int entered_[3] = {0, 0, 0};  // by SimModuleState
  std::shared_ptr<platform::SimHidDevice> device_;
  std::uint64_t device_number_ = 0;  // of device_; 0 while absent
  std::uint64_t devices_seen_ = 0;
  std::shared_ptr<platform::SimHidDevice> twin_;
  std::map<int, SimReassembler> reassemblers_;  // by handle
  int framing_drops_ = 0;

  std::map<std::pair<Clock::time_point, std::uint64_t>, Outgoing> outgoing_;
  std::optional<Outgoing> sending_;
  std::uint64_t next_seq_ = 0;
  Clock::time_point last_out_{};
  std::vector<Timer> timers_;

  std::deque<SimRequestRecord> log_;
  static constexpr std::size_t kLogLimit = 200000;

  std::thread thread_;
};

}  // namespace sim
