#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_can_fault.h"
#include "sim/sim_module.h"

namespace sim {

// The CAN identifier word as the modules see it: command in bits 0-10, the
// acknowledge bit 12 (set by a module in a reply that accepts the request),
// module address in bits 16-19, module class in bits 20-28, and bit 30 on
// every frame the program sends. The discovery probe is bit 30 alone.
constexpr std::uint32_t kCANRequestBit = 0x40000000u;
constexpr std::uint32_t kCANAckBit = 0x00001000u;
constexpr std::uint32_t kCANProbeWord = kCANRequestBit;

constexpr std::uint16_t kCodeCANBundle = 0x2102;
constexpr std::uint16_t kCodeCANBundleStamped = 0x2103;

constexpr std::uint32_t kCANClassPrimary = 0xC0;
constexpr std::uint32_t kCANClassSecondary = 0xC2;
constexpr std::uint32_t kCANClassIgnition = 0xC3;
constexpr std::uint32_t kCANClassOxa2 = 0xD0;
constexpr std::uint32_t kCANClassDualOxa2 = 0xD2;
constexpr std::uint32_t kCANClassPallo = 0xF6;

// Commands of the fuel and ignition modules.
constexpr int kCANCommandChannelData = 0x21;
constexpr int kCANCommandFirmwareVersion = 0x30;
constexpr int kCANCommandBeginMapWrite = 0x31;
constexpr int kCANCommandEndMapWrite = 0x32;
constexpr int kCANCommandPrepareCommit = 0x33;
constexpr int kCANCommandCommitConfig = 0x34;
constexpr int kCANCommandReadMemory = 0x102;
constexpr int kCANCommandReadFlash = 0x103;
constexpr int kCANCommandWriteAddress = 0x104;
constexpr int kCANCommandWriteData = 0x106;
constexpr int kCANCommandHardwareInfo = 0x110;  // to 0x113, 8 bytes each
constexpr int kCANCommandErrorLog = 0x115;      // to 0x11A
// Commands of the wideband modules.
constexpr int kCANCommandVersionPart = 0x08;  // to 0x0F, 8 bytes each
constexpr int kCANCommandLiveFrame = 0x2B;    // sent unasked
constexpr int kCANCommandSetup = 0x2F;
constexpr int kCANCommandTPSPoint1 = 0x3D;
constexpr int kCANCommandTPSPoint2 = 0x3E;

constexpr std::uint32_t CANIdentifier(std::uint32_t module_class, int address, int command) {
  return ((module_class & 0x1FFu) << 20) | ((static_cast<std::uint32_t>(address) & 0x0Fu) << 16) |
         (static_cast<std::uint32_t>(command) & 0x7FFu);
}
constexpr std::uint32_t CANClassOf(std::uint32_t identifier) { return (identifier >> 20) & 0x1FFu; }
constexpr int CANAddressOf(std::uint32_t identifier) { return static_cast<int>((identifier >> 16) & 0x0Fu); }
constexpr int CANCommandOf(std::uint32_t identifier) { return static_cast<int>(identifier & 0x7FFu); }

// One frame on a simulated bus.
struct SimCANFrame {
  std::uint32_t identifier = 0;
  std::uint8_t dlc = 0;  // the length nibble, 0 to 15; min(dlc, 8) data bytes travel
  std::array<std::uint8_t, 8> data{};

  int DataBytes() const { return dlc < 8 ? dlc : 8; }
  std::vector<std::uint8_t> Data() const { return {data.begin(), data.begin() + DataBytes()}; }
  // A frame with the data given (at most 8 bytes are kept; the dlc is their number).
  static SimCANFrame Make(std::uint32_t identifier, const std::vector<std::uint8_t>& bytes = {});
  bool operator==(const SimCANFrame&) const = default;
};

enum class SimCANNodeKind {
  kFuel,      // classes 0xC0, 0xC2, 0xC3: the CAN command set on a module's state
  kWideband,  // classes 0xD0, 0xD2: reads and the periodic live frame
  kProbeOnly, // every other class (the display 0xF6): answers the probe only
};
SimCANNodeKind CANNodeKindOf(std::uint32_t module_class);
// The USB product id of a fuel or ignition module of that class, 0 for others.
std::uint16_t ProductIdOfCANClass(std::uint32_t module_class);

// Live frame data of the wideband modules (little-endian 16-bit fields).
std::vector<std::uint8_t> Oxa2LiveFrame(std::uint16_t lambda_ticks, std::uint16_t analog_ticks,
                                        std::uint16_t rpm_ticks, std::uint16_t flags);
std::vector<std::uint8_t> DualOxa2LiveFrame(std::uint16_t lambda1_ticks, std::uint16_t lambda2_ticks,
                                            std::uint8_t flags1, std::uint8_t flags2);
// The live frame a wideband node sends when it is given none.
std::vector<std::uint8_t> DefaultLiveFrame(std::uint32_t module_class);
// Version block of a wideband module: parts 0 to 7 of 8 bytes. The default
// gives firmware 1.3 (bytes 0, 1) and boot loader 1.0 (bytes 8, 9), and part
// i carries i in its last byte.
std::array<std::uint8_t, 64> DefaultVersionInfo();
// Setup block: byte 6 is the number of engine cylinders (default 2).
std::array<std::uint8_t, 8> DefaultSetup();
// Throttle calibration: two points of raw ticks and value (u16 each).
std::array<std::uint8_t, 8> TPSCalibration(std::uint16_t raw1, std::uint16_t value1, std::uint16_t raw2,
                                          std::uint16_t value2);

struct SimCANNodeConfig {
  std::string name;  // unique on its bus
  std::uint32_t module_class = kCANClassSecondary;
  int address = 0;     // 0 to 15
  std::string module;  // fuel and ignition nodes: the world module whose state they share
                       // (a module of the node's name, reached only over CAN, when empty)
  bool present = true;
  int reply_delay_ms = 0;  // how long the node takes to answer a request
  int probe_delay_ms = 0;  // how long it takes to answer the probe
  std::uint32_t seed = 1;  // for faults with a probability
  std::vector<SimCANFault> faults;

  // Wideband nodes.
  int live_period_ms = 100;  // 0: no live frame
  std::optional<std::vector<std::uint8_t>> live;  // its data (the dlc is their number); default by class
  std::array<std::uint8_t, 64> version = DefaultVersionInfo();
  std::array<std::uint8_t, 8> setup = DefaultSetup();
  std::array<std::uint8_t, 8> tps_calibration = TPSCalibration(100, 0, 900, 1000);
};

// One frame addressed to a node (a request or the probe), decoded, and what
// the node did with it.
struct SimCANRequestRecord {
  double time_ms = 0;  // platform::MonotonicMs() when the node took it
  std::string via;     // the gateway module whose host sent it, or the node that did
  SimCANFrame frame;
  bool probe = false;
  int command = -1;           // -1 for the probe
  std::string name;           // what it asks, as CANCommandName gives it
  std::int64_t address = -1;  // reads: the chunk's address; 0x104: the write address;
                              // 0x106: where its bytes went
  int length = -1;            // reads: the chunk length; 0x106: the bytes written
  std::vector<int> channels;  // 0x21: the channel ids asked
  bool answered = false;
  int replies = 0;       // frames sent in answer
  bool refused = false;  // the module refused: its reply lacks the acknowledge bit
  SimCANFaultKind fault = SimCANFaultKind::kNone;
};

// What a command asks of a node of that class: "Probe", "ReadMemory",
// "HardwareInfo 2", "VersionPart 3", ...; "" for a command it does not know.
std::string CANCommandName(std::uint32_t module_class, int command, bool probe = false);

// The lock a bus shares with its nodes and with the handlers it installs on
// its gateways, with its wake-ups and the frames its hosts have sent.
struct SimCANBusSync {
  struct HostFrames {
    const SimModule* gateway = nullptr;
    std::vector<SimCANFrame> frames;
  };
  std::mutex mutex;
  std::condition_variable wake;     // frames from a host, a node changed, closing
  std::condition_variable changed;  // a log grew
  bool closed = false;
  std::deque<HostFrames> from_hosts;
};

// A node of a simulated CAN bus: a fuel or ignition module (the CAN command
// set on a SimModule's memory, flash and configuration state), a wideband
// module (its reads and its periodic live frame) or a module that only
// answers the discovery probe. Nodes belong to their bus; every member
// function is thread-safe.
class SimCANNode {
 public:
  using Clock = std::chrono::steady_clock;

  SimCANNode(std::shared_ptr<SimCANBusSync> sync, SimCANNodeConfig config, SimModule* module);
  SimCANNode(const SimCANNode&) = delete;
  SimCANNode& operator=(const SimCANNode&) = delete;

  const std::string& Name() const { return name_; }
  std::uint32_t ModuleClass() const { return module_class_; }
  int Address() const { return address_; }
  SimCANNodeKind Kind() const { return kind_; }
  // Fuel and ignition nodes: the module whose state they share (null once
  // that module has left the world).
  SimModule* Module() const;

  // A node that is not present neither hears nor sends anything.
  void SetPresent(bool present);
  bool Present() const;
  void SetReplyDelay(int ms);
  void SetProbeDelay(int ms);
  void AddFault(const SimCANFault& fault);
  void ClearFaults();

  // Wideband nodes.
  void SetLiveFrame(std::vector<std::uint8_t> data);
  void SetLivePeriod(int ms);  // the next live frame follows after this period; 0 stops them
  int LiveFramesSent() const;
  void SetVersionInfo(const std::array<std::uint8_t, 64>& block);
  void SetSetup(const std::array<std::uint8_t, 8>& block);
  void SetTPSCalibration(const std::array<std::uint8_t, 8>& block);

  // The request log: every frame addressed to the node, and the probes.
  std::vector<SimCANRequestRecord> Log() const;
  void ClearLog();
  bool WaitForLog(const std::function<bool(const std::vector<SimCANRequestRecord>&)>& pred, int timeout_ms) const;

 private:
  friend class SimCANBus;
  struct Outgoing {
    Clock::time_point due;
    SimCANFrame frame;
  };

  // For the bus's thread, under the bus lock.
  void ReceiveLocked(const SimCANFrame& frame, const std::string& via, Clock::time_point now,
                     std::vector<Outgoing>& out);
  std::optional<Clock::time_point> NextLiveLocked() const;
  void TakeLiveLocked(Clock::time_point now, std::vector<Outgoing>& out);
  bool PresentLocked() const { return present_; }
  SimModule* ModuleLocked() const { return module_; }
  void DetachLocked(const SimModule* module);

  SimCANFrame Reply(int command, bool ack, const std::vector<std::uint8_t>& data) const;
  std::vector<SimCANFrame> FuelCommand(int command, const SimCANFrame& request, SimCANRequestRecord& record);
  std::vector<SimCANFrame> WidebandCommand(int command);
  SimCANFaultKind ApplyFault(int command, const SimCANFrame& request, std::vector<SimCANFrame>& replies);
  int ForeignChannel(const SimCANFrame& request) const;
  void AppendLog(SimCANRequestRecord record);

  std::shared_ptr<SimCANBusSync> sync_;  // its mutex guards every member below
  const std::string name_;
  const std::uint32_t module_class_;
  const int address_;
  const SimCANNodeKind kind_;
  SimModule* module_;
  bool present_;
  int reply_delay_ms_;
  int probe_delay_ms_;
  SimCANFaultSet faults_;
  std::mt19937 rng_;
  std::optional<std::uint32_t> write_address_;  // where the next 0x106 frame writes

  int live_period_ms_;
  std::vector<std::uint8_t> live_;
  Clock::time_point next_live_;
  int live_sent_ = 0;
  std::array<std::uint8_t, 64> version_;
  std::array<std::uint8_t, 8> setup_;
  std::array<std::uint8_t, 8> tps_calibration_;

  std::deque<SimCANRequestRecord> log_;
  static constexpr std::size_t kLogLimit = 200000;
};

}  // namespace sim
