/*
 * Turns a JSON scenario into a SimScenario of simulated modules and CAN buses, checking every key
 * and value, and writes a scenario back out as JSON. FromEnvironment, FromFile and FromJsonText
 * all end in FromJson, which reads the CAN buses (CANBus, CANNode, CANFault) and then the modules
 * (Module plus the channel, error log, strict, fault and boot sections), all built on the Read,
 * Integer and Bytes helpers. Checks that span both sections, such as a gateway naming a real
 * module, run last in CheckCANReferences, once both lists exist. Every failure throws
 * SimScenarioError with a dotted path such as "scenario.can_buses[0].nodes[2].class". ToJson
 * writes identifiers as hex strings, which Integer accepts when the output is read again.
 */
#include "sim/sim_scenario.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace sim {

using nlohmann::json;

namespace {

// Every parse error passes through here, so each message is the dotted path of the bad value
// followed by the problem, e.g. "scenario.modules[1].seed: out of range".
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw SimScenarioError(where + ": " + what);
}

// Rejects a non-object and any key not in the list, so a misspelt key fails instead of being
// silently ignored; it checks names only, not whether keys are present or what type their values
// have.
void CheckKeys(const json& j, const std::string& where, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) Fail(where, "expected an object");
  const std::set<std::string_view> known(keys);
  for (const auto& [key, value] : j.items()) {
    if (!known.count(key)) Fail(where, "unknown key \"" + key + "\"");
  }
}

// Accepts JSON integers and also strings parsed with base 0, so "0x502" gives 1282, "26" gives 26
// and a leading zero means octal ("010" gives 8). Because used must cover the whole string, "12ms"
// fails; floats, booleans and other types fail at the end.
std::int64_t Integer(const json& j, const std::string& where) {
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) return static_cast<std::int64_t>(j.get<std::uint64_t>());
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    try {
      std::size_t used = 0;
      const long long v = std::stoll(s, &used, 0);
      if (used == s.size()) return v;
    } catch (const std::exception&) {
    }
    // stoll throws when there are no digits or the value overflows; both cases, like a partial
    // parse, land here.
    Fail(where, "not a number: \"" + s + "\"");
  }
  Fail(where, "expected an integer");
}

// An absent key leaves out untouched, so the struct's own default stands. bool, string and double
// need the matching JSON type (double also takes integer JSON). Every other T goes through Integer
// and is range checked against T: 300 into a uint8_t fails, while "0xFF" passes.
template <typename T>
void Read(const json& obj, const char* key, T& out, const std::string& where) {
  if (!obj.contains(key)) return;
  const json& j = obj.at(key);
  const std::string at = where + "." + key;
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) Fail(at, "expected true or false");
    out = j.get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) Fail(at, "expected a string");
    out = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!j.is_number()) Fail(at, "expected a number");
    out = j.get<double>();
  } else {
    const std::int64_t v = Integer(j, at);
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      Fail(at, "out of range");
    }
    out = static_cast<T>(v);
  }
}

// Takes either an array of integers 0 to 255 or a string of hex tokens separated by whitespace,
// e.g. "DE ad 0" gives 0xDE, 0xAD, 0x00. An empty array or a blank string gives an empty vector.
std::vector<std::uint8_t> Bytes(const json& j, const std::string& where) {
  std::vector<std::uint8_t> out;
  if (j.is_array()) {
    for (const auto& b : j) {
      const std::int64_t v = Integer(b, where);
      if (v < 0 || v > 255) Fail(where, "byte out of range");
      out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
  }
  if (!j.is_string()) Fail(where, "expected bytes as an array or a hex string");
  std::istringstream in(j.get<std::string>());
  std::string token;
  while (in >> token) {
    std::size_t used = 0;
    unsigned long v = 0;
    try {
      // With base 16, stoul also accepts an optional "0x" prefix, so "0x1f" is one byte. A failed
      // conversion sets used to 0, so the check below reports the token.
      v = std::stoul(token, &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != token.size() || v > 255) Fail(where, "bad hex byte \"" + token + "\"");
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Each element needs an address and a source of bytes. bytes wins over text, and text wins over
// fill; any lower-ranked source given alongside is accepted by CheckKeys but ignored.
std::vector<SimPatch> Patches(const json& j, const std::string& where) {
  if (!j.is_array()) Fail(where, "expected an array");
  std::vector<SimPatch> out;
  for (std::size_t i = 0; i < j.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    const json& e = j[i];
    CheckKeys(e, at, {"address", "bytes", "text", "fill", "length"});
    SimPatch patch;
    if (!e.contains("address")) Fail(at, "address missing");
    Read(e, "address", patch.address, at);
    if (e.contains("bytes")) {
      patch.bytes = Bytes(e.at("bytes"), at + ".bytes");
    } else if (e.contains("text")) {
      std::string text;
      Read(e, "text", text, at);
      // The text is copied byte for byte, with no terminator added.
      patch.bytes.assign(text.begin(), text.end());
    } else if (e.contains("fill")) {
      std::uint8_t fill = 0;
      std::uint32_t length = 0;
      Read(e, "fill", fill, at);
      Read(e, "length", length, at);
      // {"fill": 255, "length": 4} gives FF FF FF FF. A fill with no length leaves length at 0 and
      // gives an empty patch.
      patch.bytes.assign(length, fill);
    } else {
      Fail(at, "needs bytes, text or fill");
    }
    out.push_back(std::move(patch));
  }
  return out;
}

// When the key is present it must hold exactly N elements. Each element is parsed by Integer and
// converted to T with static_cast.
template <std::size_t N, typename T>
void ReadArray(const json& obj, const char* key, std::array<T, N>& out, const std::string& where) {
  if (!obj.contains(key)) return;
  const json& j = obj.at(key);
  const std::string at = where + "." + key;
  if (!j.is_array() || j.size() != N) Fail(at, "expected an array of " + std::to_string(N));
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<T>(Integer(j[i], at));
}

// Starts from SimImageSpec's defaults, and only keys that are present overwrite them. When
// positions is given, it replaces the default list rather than adding to it.
SimImageSpec ImageSpec(const json& j, const std::string& where) {
  CheckKeys(j, where,
            {"build", "serial_number", "model_number", "model_word", "map_type", "identity", "num_channels",
             "num_cylinders", "num_gears", "assoc_cylinders", "channel_types", "wideband_sensors", "positions"});
  SimImageSpec s;
  Read(j, "build", s.build, where);
  Read(j, "serial_number", s.serial_number, where);
  Read(j, "model_number", s.model_number, where);
  Read(j, "model_word", s.model_word, where);
  Read(j, "map_type", s.map_type, where);
  ReadArray(j, "identity", s.identity, where);
  Read(j, "num_channels", s.num_channels, where);
  Read(j, "num_cylinders", s.num_cylinders, where);
  Read(j, "num_gears", s.num_gears, where);
  ReadArray(j, "assoc_cylinders", s.assoc_cylinders, where);
  ReadArray(j, "channel_types", s.channel_types, where);
  Read(j, "wideband_sensors", s.wideband_sensors, where);
  if (j.contains("positions")) {
    const json& p = j.at("positions");
    if (!p.is_array()) Fail(where + ".positions", "expected an array of names");
    s.positions.clear();
    for (const auto& name : p) {
      if (!name.is_string()) Fail(where + ".positions", "expected an array of names");
      s.positions.push_back(name.get<std::string>());
    }
  }
  return s;
}

// The kind name is mapped by FaultKindFromName, and a name that maps to kNone is rejected like an
// unknown one. probability is checked after reading, because Read accepts any number.
SimFault Fault(const json& j, const std::string& where) {
  CheckKeys(j, where, {"kind", "code", "skip", "count", "probability", "value", "delay_ms"});
  SimFault f;
  std::string kind;
  Read(j, "kind", kind, where);
  const auto parsed = FaultKindFromName(kind);
  if (!parsed || *parsed == SimFaultKind::kNone) Fail(where + ".kind", "unknown fault kind \"" + kind + "\"");
  f.kind = *parsed;
  Read(j, "code", f.code, where);
  Read(j, "skip", f.skip, where);
  Read(j, "count", f.count, where);
  Read(j, "probability", f.probability, where);
  Read(j, "value", f.value, where);
  Read(j, "delay_ms", f.delay_ms, where);
  if (f.probability < 0.0 || f.probability > 1.0) Fail(where + ".probability", "must lie in 0 to 1");
  return f;
}

// FromJson passes a copy with the separately read sections erased. Those keys stay in the list so
// that CheckKeys would still accept them in a full module object.
SimModuleConfig Module(const json& j, const std::string& where) {
  CheckKeys(j, where,
            {"name", "product_id", "start_in_boot_loader", "plugged", "twin", "usb", "hardware_identifier",
             "hardware_version", "boot_loader_version", "base_config_address", "firmware_version", "image",
             "memory", "flash", "channels", "channel_types", "channel_ramps", "channel_scripts", "error_log",
             "strict", "faults", "boot", "reply_delay_ms", "seed"});
  SimModuleConfig m;
  Read(j, "name", m.name, where);
  Read(j, "product_id", m.product_id, where);
  Read(j, "start_in_boot_loader", m.start_in_boot_loader, where);
  Read(j, "plugged", m.plugged, where);
  Read(j, "twin", m.twin, where);
  Read(j, "usb", m.usb, where);
  // Read goes into a plain uint32 first, so the field is set only when the key exists; ToJson
  // writes it back only in that case.
  if (j.contains("hardware_identifier")) {
    std::uint32_t id = 0;
    Read(j, "hardware_identifier", id, where);
    m.hardware_identifier = id;
  }
  Read(j, "hardware_version", m.hardware_version, where);
  Read(j, "boot_loader_version", m.boot_loader_version, where);
  Read(j, "base_config_address", m.base_config_address, where);
  Read(j, "firmware_version", m.firmware_version, where);
  Read(j, "reply_delay_ms", m.reply_delay_ms, where);
  Read(j, "seed", m.seed, where);
  // The base config block must fit inside flash: address plus kBaseConfigSize may not exceed
  // kFlashSize. The check runs after Read, so a default address is checked too.
  if (m.base_config_address + kBaseConfigSize > kFlashSize) Fail(where + ".base_config_address", "outside flash");
  // Each of these sections is parsed only when present. The patch lists replace, not extend,
  // whatever the struct held.
  if (j.contains("image")) m.image = ImageSpec(j.at("image"), where + ".image");
  if (j.contains("memory")) m.memory_patches = Patches(j.at("memory"), where + ".memory");
  if (j.contains("flash")) m.flash_patches = Patches(j.at("flash"), where + ".flash");
  return m;
}

// of_gateway tells whether the list belongs to a bus (true) or a node (false). IsGatewayFault must
// agree with it, so a bus-only kind in a node's list fails, and the reverse also fails.
SimCANFault CANFault(const json& j, const std::string& where, bool of_gateway) {
  CheckKeys(j, where, {"kind", "command", "gateway", "skip", "count", "probability", "frame", "value"});
  SimCANFault f;
  std::string kind;
  Read(j, "kind", kind, where);
  const auto parsed = CANFaultKindFromName(kind);
  if (!parsed || *parsed == SimCANFaultKind::kNone) Fail(where + ".kind", "unknown CAN fault kind \"" + kind + "\"");
  if (IsGatewayFault(*parsed) != of_gateway) {
    Fail(where + ".kind", of_gateway ? "\"" + kind + "\" is a fault of a node, not of the bus"
                                     : "\"" + kind + "\" is a fault of the bus, not of a node");
  }
  f.kind = *parsed;
  Read(j, "command", f.command, where);
  // A node fault may not name a gateway. ToJson writes gateway only for bus faults, so its output
  // passes this check.
  if (j.contains("gateway") && !of_gateway) Fail(where + ".gateway", "only bus faults name a gateway");
  Read(j, "gateway", f.gateway, where);
  Read(j, "skip", f.skip, where);
  Read(j, "count", f.count, where);
  Read(j, "probability", f.probability, where);
  Read(j, "frame", f.frame, where);
  Read(j, "value", f.value, where);
  if (f.probability < 0.0 || f.probability > 1.0) Fail(where + ".probability", "must lie in 0 to 1");
  // A command must fit in 11 bits; 0x7FF is the largest 11-bit value.
  if (f.command > 0x7FF) Fail(where + ".command", "out of range");
  return f;
}

// Fills the block with zeros before copying, so shorter input is padded: 3 bytes into an 8-byte
// block leave the last 5 bytes zero. More than N bytes fail, and an absent key leaves the block as
// it was.
template <std::size_t N>
void ReadBlock(const json& obj, const char* key, std::array<std::uint8_t, N>& out, const std::string& where) {
  if (!obj.contains(key)) return;
  const std::string at = where + "." + key;
  const std::vector<std::uint8_t> bytes = Bytes(obj.at(key), at);
  if (bytes.size() > N) Fail(at, "at most " + std::to_string(N) + " bytes");
  out.fill(0);
  std::copy(bytes.begin(), bytes.end(), out.begin());
}

// A non-object is taken as raw bytes, at most 8, and returned as is. An object is read by field,
// with field names that depend on the module class. Missing fields take the defaults below before
// the frame is built.
std::vector<std::uint8_t> LiveData(const json& j, std::uint32_t module_class, const std::string& where) {
  if (!j.is_object()) {
    std::vector<std::uint8_t> bytes = Bytes(j, where);
    if (bytes.size() > 8) Fail(where, "at most 8 bytes");
    return bytes;
  }
  // Only the exact class kCANClassDualOxa2 uses the paired form; every other class takes the
  // single-sensor keys.
  if (module_class == kCANClassDualOxa2) {
    CheckKeys(j, where, {"lambda1", "lambda2", "flags1", "flags2"});
    std::uint16_t lambda1 = 1000;
    std::uint16_t lambda2 = 1020;
    std::uint8_t flags1 = 1;
    std::uint8_t flags2 = 1;
    Read(j, "lambda1", lambda1, where);
    Read(j, "lambda2", lambda2, where);
    Read(j, "flags1", flags1, where);
    Read(j, "flags2", flags2, where);
    return DualOxa2LiveFrame(lambda1, lambda2, flags1, flags2);
  }
  CheckKeys(j, where, {"lambda", "analog", "rpm_ticks", "flags"});
  std::uint16_t lambda = 1000;
  std::uint16_t analog = 512;
  std::uint16_t rpm_ticks = 7500;
  std::uint16_t flags = 1;
  Read(j, "lambda", lambda, where);
  Read(j, "analog", analog, where);
  Read(j, "rpm_ticks", rpm_ticks, where);
  Read(j, "flags", flags, where);
  return Oxa2LiveFrame(lambda, analog, rpm_ticks, flags);
}

// index is the node's position in the bus's array and is used only for the default name. class is
// required and read first, because the shape of live depends on it.
SimCANNodeConfig CANNode(const json& j, const std::string& where, std::size_t index) {
  CheckKeys(j, where,
            {"name", "class", "address", "module", "present", "reply_delay_ms", "probe_delay_ms", "seed", "faults",
             "live_period_ms", "live", "version", "setup", "tps_calibration"});
  SimCANNodeConfig n;
  if (!j.contains("class")) Fail(where, "class missing");
  Read(j, "class", n.module_class, where);
  // 0x1FF (511) is the largest 9-bit value.
  if (n.module_class > 0x1FF) Fail(where + ".class", "a module class has 9 bits");
  Read(j, "address", n.address, where);
  if (n.address < 0 || n.address > 15) Fail(where + ".address", "must lie in 0 to 15");
  Read(j, "module", n.module, where);
  // When the node names a module, the default name is that module's name; otherwise it is "node"
  // plus the 1-based position, so the third node becomes "node3". An explicit name overrides
  // either default.
  n.name = n.module.empty() ? "node" + std::to_string(index + 1) : n.module;
  Read(j, "name", n.name, where);
  if (n.name.empty()) Fail(where + ".name", "empty name");
  Read(j, "present", n.present, where);
  Read(j, "reply_delay_ms", n.reply_delay_ms, where);
  Read(j, "probe_delay_ms", n.probe_delay_ms, where);
  Read(j, "seed", n.seed, where);
  Read(j, "live_period_ms", n.live_period_ms, where);
  // Runs after all three times are read, so it applies to defaults as well as given values.
  if (n.reply_delay_ms < 0 || n.probe_delay_ms < 0 || n.live_period_ms < 0) Fail(where, "negative time");
  if (j.contains("live")) n.live = LiveData(j.at("live"), n.module_class, where + ".live");
  ReadBlock(j, "version", n.version, where);
  ReadBlock(j, "setup", n.setup, where);
  if (j.contains("tps_calibration")) {
    const json& c = j.at("tps_calibration");
    const std::string at = where + ".tps_calibration";
    // The only shape accepted is exactly two pairs of two.
    if (!c.is_array() || c.size() != 2 || !c[0].is_array() || c[0].size() != 2 || !c[1].is_array() ||
        c[1].size() != 2) {
      Fail(at, "expected [[raw, value], [raw, value]]");
    }
    std::uint16_t v[4] = {};
    // i / 2 picks the pair and i % 2 picks raw or value, so v holds raw0, value0, raw1, value1.
    // For example, [[100, 0], [900, 1000]] gives v = {100, 0, 900, 1000}.
    for (int i = 0; i < 4; ++i) {
      const std::int64_t x = Integer(c[i / 2][i % 2], at);
      if (x < 0 || x > 0xFFFF) Fail(at, "out of range");
      v[i] = static_cast<std::uint16_t>(x);
    }
    n.tps_calibration = TPSCalibration(v[0], v[1], v[2], v[3]);
  }
  if (j.contains("faults")) {
    const json& f = j.at("faults");
    if (!f.is_array()) Fail(where + ".faults", "expected an array");
    for (std::size_t k = 0; k < f.size(); ++k) {
      n.faults.push_back(CANFault(f[k], where + ".faults[" + std::to_string(k) + "]", false));
    }
  }
  return n;
}

// index is used only for the default name "can" plus the 1-based position. Node names must be
// unique within this bus. Checks across buses need the module list, so they wait for
// CheckCANReferences.
SimCANBusConfig CANBus(const json& j, const std::string& where, std::size_t index) {
  CheckKeys(j, where, {"name", "gateways", "nodes", "stamped", "stamp_origin", "bundle_payload", "faults", "seed"});
  SimCANBusConfig b;
  b.name = "can" + std::to_string(index + 1);
  Read(j, "name", b.name, where);
  if (b.name.empty()) Fail(where + ".name", "empty name");
  if (j.contains("gateways")) {
    const json& g = j.at("gateways");
    if (!g.is_array()) Fail(where + ".gateways", "expected an array of module names");
    for (const auto& name : g) {
      if (!name.is_string()) Fail(where + ".gateways", "expected an array of module names");
      b.gateways.push_back(name.get<std::string>());
    }
  }
  Read(j, "stamped", b.stamped, where);
  Read(j, "stamp_origin", b.stamp_origin, where);
  Read(j, "bundle_payload", b.bundle_payload, where);
  // Checked after Read, so a default value outside the range fails here too.
  if (b.bundle_payload < 18 || b.bundle_payload > kMaxReplyPayload) {
    Fail(where + ".bundle_payload", "must lie in 18 to " + std::to_string(kMaxReplyPayload));
  }
  Read(j, "seed", b.seed, where);
  if (j.contains("faults")) {
    const json& f = j.at("faults");
    if (!f.is_array()) Fail(where + ".faults", "expected an array");
    for (std::size_t k = 0; k < f.size(); ++k) {
      b.faults.push_back(CANFault(f[k], where + ".faults[" + std::to_string(k) + "]", true));
    }
  }
  if (j.contains("nodes")) {
    const json& nodes = j.at("nodes");
    if (!nodes.is_array()) Fail(where + ".nodes", "expected an array");
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      SimCANNodeConfig n = CANNode(nodes[k], where + ".nodes[" + std::to_string(k) + "]", k);
      // Compares the names as resolved by CANNode, so a defaulted "node2" clashes with an explicit
      // "node2" on another entry.
      for (const auto& other : b.nodes) {
        if (other.name == n.name) Fail(where + ".nodes[" + std::to_string(k) + "].name", "name used twice: " + n.name);
      }
      b.nodes.push_back(std::move(n));
    }
  }
  return b;
}

// Names on the buses must name modules that can be what the bus makes them.
void CheckCANReferences(const SimScenario& s) {
  // The module-name set also collects the names of fuel nodes that name no module, so those names
  // are reserved for all the buses that follow.
  std::set<std::string> modules;
  for (const auto& m : s.modules) modules.insert(m.name);
  std::set<std::string> gateways;
  std::set<std::string> bus_names;
  for (std::size_t i = 0; i < s.can_buses.size(); ++i) {
    const SimCANBusConfig& b = s.can_buses[i];
    const std::string where = "scenario.can_buses[" + std::to_string(i) + "]";
    // Bus names must be unique across the whole scenario; insert returns false in second on a
    // duplicate.
    if (!bus_names.insert(b.name).second) Fail(where + ".name", "name used twice: " + b.name);
    for (const auto& g : b.gateways) {
      const auto it = std::find_if(s.modules.begin(), s.modules.end(), [&](const auto& m) { return m.name == g; });
      if (it == s.modules.end()) Fail(where + ".gateways", "no module named " + g);
      // Only a module with one of these product ids may act as a gateway.
      if (it->product_id != 0x502 && it->product_id != 0x504 && it->product_id != 0x505) {
        Fail(where + ".gateways", "module " + g + " cannot be a gateway");
      }
      // The gateways set spans all buses, so a module can be the gateway of at most one bus.
      // Listing it twice on the same bus also fails.
      if (!gateways.insert(g).second) Fail(where + ".gateways", "module " + g + " is the gateway of another bus");
    }
    for (std::size_t k = 0; k < b.nodes.size(); ++k) {
      const SimCANNodeConfig& n = b.nodes[k];
      const std::string at = where + ".nodes[" + std::to_string(k) + "]";
      // Only fuel-kind nodes are checked against modules; other nodes keep whatever name and
      // module they have.
      if (CANNodeKindOf(n.module_class) != SimCANNodeKind::kFuel) continue;
      // A fuel node that names a module must point at an existing module. Without one, its own
      // name joins the set, so it fails if a module or an earlier fuel node on any bus already has
      // that name, e.g. a fuel node "primary" next to a module "primary".
      if (!n.module.empty()) {
        if (!modules.count(n.module)) Fail(at + ".module", "no module named " + n.module);
      } else if (!modules.insert(n.name).second) {
        Fail(at + ".name", "a module named " + n.name + " exists; name it as the node's module");
      }
    }
  }
}

}  // namespace

// Exposes the Fault reader so other code can parse a single fault object with the same rules and
// messages.
SimFault FaultFromJson(const json& j, const std::string& where) { return Fault(j, where); }

// Used when no scenario file is given: one module named "primary" with product id 0x502 and fixed
// channel values. Every other setting keeps its struct default.
SimScenario SimScenario::Default() {
  SimScenario s;
  SimModuleConfig primary;
  primary.name = "primary";
  primary.product_id = 0x502;
  primary.channels = {
      {27, 1},      // map position
      {28, 1250},   // engine RPM
      {113, 880},   // engine temperature, tenths of a degree
      {117, 620},   // throttle, millivolts
      {118, 127},   // throttle, ticks
      {120, 13800}, // system power, millivolts
      {143, 0x1D},  // system flags: powered, engine running, tables active
      {192, 60000}, // device time
      {195, 0},     // error count
      {197, 45},    // throttle, percent x 10
  };
  s.modules.push_back(primary);
  return s;
}

// Buses are parsed before modules, but their references are checked only after the modules exist.
// With no modules key the check still runs with an empty module list, so any gateway, or any fuel
// node that names a module, fails.
SimScenario SimScenario::FromJson(const json& j) {
  CheckKeys(j, "scenario", {"link_timing", "wire_log", "modules", "can_buses"});
  SimScenario s;
  Read(j, "link_timing", s.link_timing, "scenario");
  Read(j, "wire_log", s.wire_log, "scenario");
  if (j.contains("can_buses")) {
    const json& buses = j.at("can_buses");
    if (!buses.is_array()) Fail("scenario.can_buses", "expected an array");
    for (std::size_t i = 0; i < buses.size(); ++i) {
      s.can_buses.push_back(CANBus(buses[i], "scenario.can_buses[" + std::to_string(i) + "]", i));
    }
  }
  if (!j.contains("modules")) {
    CheckCANReferences(s);
    return s;
  }
  const json& modules = j.at("modules");
  if (!modules.is_array()) Fail("scenario.modules", "expected an array");
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const std::string where = "scenario.modules[" + std::to_string(i) + "]";
    const json& mj = modules[i];
    if (!mj.is_object()) Fail(where, "expected an object");
    // Works on a copy, so mj still holds the erased sections for the readers below.
    json plain = mj;
    // The parts with keys of their own are read here.
    plain.erase("channels");
    plain.erase("channel_types");
    plain.erase("channel_ramps");
    plain.erase("channel_scripts");
    plain.erase("error_log");
    plain.erase("strict");
    plain.erase("faults");
    plain.erase("boot");
    SimModuleConfig m = Module(plain, where);
    // The default "module" plus 1-based position applies only when the key is absent; an explicit
    // empty name fails on the next line.
    if (!mj.contains("name")) m.name = "module" + std::to_string(i + 1);
    if (m.name.empty()) Fail(where + ".name", "empty name");

    // Shared walker for objects keyed by channel id. Keys are strings parsed by Integer, so "27"
    // and "0x1B" both mean channel 27; if both appear, the key that comes later in the object's
    // order overwrites the other. Ids must lie in 0 to 255.
    const auto id_map = [&](const char* key, auto&& store) {
      if (!mj.contains(key)) return;
      const json& c = mj.at(key);
      const std::string at = where + "." + key;
      if (!c.is_object()) Fail(at, "expected an object keyed by channel id");
      for (const auto& [k, v] : c.items()) {
        const std::int64_t id = Integer(json(k), at);
        if (id < 0 || id > 255) Fail(at, "channel id out of range: " + k);
        store(static_cast<int>(id), v, at + "." + k);
      }
    };
    // A channel value may be any JSON number, integer or not, and is stored as a double.
    id_map("channels", [&](int id, const json& v, const std::string& at) {
      if (!v.is_number()) Fail(at, "expected a number");
      m.channels[id] = v.get<double>();
    });
    id_map("channel_types", [&](int id, const json& v, const std::string& at) {
      const std::int64_t t = Integer(v, at);
      if (t < 0 || t > 7) Fail(at, "raw type must be 0 to 7");
      m.channel_types[id] = static_cast<int>(t);
    });
    id_map("channel_ramps", [&](int id, const json& v, const std::string& at) {
      CheckKeys(v, at, {"from", "to", "period_ms"});
      SimChannelRamp r;
      // Only keys that are present overwrite SimChannelRamp's defaults; the conditional expression
      // picks which member gets the value.
      for (const char* key : {"from", "to"}) {
        if (!v.contains(key)) continue;
        if (!v.at(key).is_number()) Fail(at + "." + key, "expected a number");
        (std::string_view(key) == "from" ? r.from : r.to) = v.at(key).get<double>();
      }
      if (v.contains("period_ms")) {
        const std::int64_t period = Integer(v.at("period_ms"), at + ".period_ms");
        // Zero and negative periods are rejected.
        if (period <= 0) Fail(at + ".period_ms", "must be above 0");
        r.period_ms = static_cast<int>(period);
      }
      m.channel_ramps[id] = r;
    });
    id_map("channel_scripts", [&](int id, const json& v, const std::string& at) {
      // An empty array is rejected along with non-arrays.
      if (!v.is_array() || v.empty()) Fail(at, "expected a non-empty array of numbers");
      std::vector<double> values;
      for (const json& x : v) {
        if (!x.is_number()) Fail(at, "expected a non-empty array of numbers");
        values.push_back(x.get<double>());
      }
      m.channel_scripts[id] = std::move(values);
    });
    if (mj.contains("error_log")) {
      const json& e = mj.at("error_log");
      const std::string at = where + ".error_log";
      // count is read separately from entries and does not have to equal the number of entries
      // given.
      CheckKeys(e, at, {"count", "entries"});
      Read(e, "count", m.error_count, at);
      if (e.contains("entries")) {
        if (!e.at("entries").is_array()) Fail(at + ".entries", "expected an array");
        for (const auto& entry : e.at("entries")) {
          CheckKeys(entry, at + ".entries", {"code", "severity", "code_word", "time_ms"});
          SimErrorEntry out;
          // A code_word given whole is taken as is, and code and severity are then ignored,
          // although CheckKeys allows them.
          if (entry.contains("code_word")) {
            Read(entry, "code_word", out.code_word, at);
          } else {
            std::uint32_t code = 0;
            std::uint32_t severity = 0;
            Read(entry, "code", code, at);
            Read(entry, "severity", severity, at);
            // code takes the low 27 bits and severity goes in bits 30 and 31, so code 5 with
            // severity 2 gives 0x80000005; bits 27 to 29 stay zero.
            if (code > 0x07FFFFFF || severity > 3) Fail(at, "code or severity out of range");
            out.code_word = code | (severity << 30);
          }
          Read(entry, "time_ms", out.time_ms, at);
          m.error_log.push_back(out);
        }
      }
    }
    if (mj.contains("strict")) {
      const json& st = mj.at("strict");
      const std::string at = where + ".strict";
      // The boolean form is a shorthand: true turns on all checks through All(), and false resets
      // them to a default-constructed value. The object form sets only the flags it names, on top
      // of m.strict's current values.
      if (st.is_boolean()) {
        m.strict = st.get<bool>() ? SimStrictChecks::All() : SimStrictChecks{};
      } else {
        CheckKeys(st, at, {"commit_requires_prepare", "map_write_bracketed", "flash_requires_erase"});
        Read(st, "commit_requires_prepare", m.strict.commit_requires_prepare, at);
        Read(st, "map_write_bracketed", m.strict.map_write_bracketed, at);
        Read(st, "flash_requires_erase", m.strict.flash_requires_erase, at);
      }
    }
    if (mj.contains("faults")) {
      const json& f = mj.at("faults");
      if (!f.is_array()) Fail(where + ".faults", "expected an array");
      for (std::size_t k = 0; k < f.size(); ++k) {
        m.faults.push_back(Fault(f[k], where + ".faults[" + std::to_string(k) + "]"));
      }
    }
    if (mj.contains("boot")) {
      const json& b = mj.at("boot");
      const std::string at = where + ".boot";
      CheckKeys(b, at,
                {"leave_delay_ms", "boot_loader_appears", "boot_appear_delay_ms", "main_leave_delay_ms",
                 "main_returns", "main_appear_delay_ms"});
      // Only the keys listed here overwrite m.boot's defaults; absent ones keep them.
      Read(b, "leave_delay_ms", m.boot.leave_delay_ms, at);
      Read(b, "boot_loader_appears", m.boot.boot_loader_appears, at);
      Read(b, "boot_appear_delay_ms", m.boot.boot_appear_delay_ms, at);
      Read(b, "main_leave_delay_ms", m.boot.main_leave_delay_ms, at);
      Read(b, "main_returns", m.boot.main_returns, at);
      Read(b, "main_appear_delay_ms", m.boot.main_appear_delay_ms, at);
    }
    // Module names must be unique within the scenario; the module is appended only after this
    // check.
    for (const auto& other : s.modules) {
      if (other.name == m.name) Fail(where + ".name", "name used twice: " + m.name);
    }
    s.modules.push_back(std::move(m));
  }
  // Runs once every module has been appended, because gateways and fuel nodes refer to modules by
  // name.
  CheckCANReferences(s);
  return s;
}

// Parse errors are turned into SimScenarioError with the prefix "scenario: ".
SimScenario SimScenario::FromJsonText(std::string_view text) {
  json j;
  try {
    j = json::parse(text.begin(), text.end(), nullptr, true, true);  // comments allowed
  } catch (const json::parse_error& e) {
    throw SimScenarioError(std::string("scenario: ") + e.what());
  }
  return FromJson(j);
}

SimScenario SimScenario::FromFile(const std::string& path) {
  // Opens in binary mode and reads the whole file into a string through rdbuf.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SimScenarioError("cannot read scenario file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return FromJsonText(text.str());
}

// The path comes from an environment variable, and an unset or empty value gives Default(). The
// file is read and parsed here rather than through FromFile, so the code can see whether wire_log
// was written; parse errors carry the path as their prefix instead of "scenario".
SimScenario SimScenario::FromEnvironment() {
  const char* path = std::getenv("MERROW_SIM_SCENARIO");
  SimScenario s;
  bool wire_log_asked = false;
  if (!path || !*path) {
    s = Default();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SimScenarioError(std::string("cannot read scenario file ") + path);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    json j;
    try {
      j = json::parse(body.begin(), body.end(), nullptr, true, true);
    } catch (const json::parse_error& e) {
      throw SimScenarioError(std::string(path) + ": " + e.what());
    }
    wire_log_asked = j.is_object() && j.contains("wire_log");
    s = FromJson(j);
  }
  // A program runs for hours: its wire log stays off unless asked for.
  if (!wire_log_asked) s.wire_log = false;
  return s;
}

namespace {

// 1282 becomes "0x502", a form Integer reads back through base 0.
std::string Hex(std::uint32_t v) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << v;
  return out.str();
}

// Writes two uppercase hex digits per byte, separated by spaces, printing each nibble on its own
// so the leading zero is kept: {0x0A, 0xFF} gives "0A FF", which Bytes accepts.
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::ostringstream out;
  out << std::hex << std::uppercase;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out << ' ';
    out << static_cast<int>(bytes[i] >> 4) << static_cast<int>(bytes[i] & 0xF);
  }
  return out.str();
}

// Each patch is written as an address and bytes, so text and fill patches come back as explicit
// bytes.
json PatchesJson(const std::vector<SimPatch>& patches) {
  json out = json::array();
  for (const auto& p : patches) out.push_back({{"address", Hex(p.address)}, {"bytes", HexBytes(p.bytes)}});
  return out;
}

}  // namespace

// Writes every field, defaults included, with identifiers and addresses as hex strings that
// Integer accepts. Names are always written, so the default naming in FromJson does not apply when
// the output is read again.
json SimScenario::ToJson() const {
  json modules_json = json::array();
  for (const auto& m : modules) {
    json mj;
    mj["name"] = m.name;
    mj["product_id"] = Hex(m.product_id);
    mj["start_in_boot_loader"] = m.start_in_boot_loader;
    mj["plugged"] = m.plugged;
    mj["twin"] = m.twin;
    mj["usb"] = m.usb;
    // Written only when set, matching the way Module reads it.
    if (m.hardware_identifier) mj["hardware_identifier"] = *m.hardware_identifier;
    mj["hardware_version"] = m.hardware_version;
    mj["boot_loader_version"] = Hex(m.boot_loader_version);
    mj["base_config_address"] = Hex(m.base_config_address);
    mj["firmware_version"] = Hex(m.firmware_version);
    mj["reply_delay_ms"] = m.reply_delay_ms;
    mj["seed"] = m.seed;
    const SimImageSpec& s = m.image;
    mj["image"] = {{"build", s.build},
                   {"serial_number", s.serial_number},
                   {"model_number", s.model_number},
                   {"model_word", s.model_word},
                   {"map_type", s.map_type},
                   {"identity", s.identity},
                   {"num_channels", s.num_channels},
                   {"num_cylinders", s.num_cylinders},
                   {"num_gears", s.num_gears},
                   {"assoc_cylinders", s.assoc_cylinders},
                   {"channel_types", s.channel_types},
                   {"wideband_sensors", s.wideband_sensors},
                   {"positions", s.positions}};
    if (!m.memory_patches.empty()) mj["memory"] = PatchesJson(m.memory_patches);
    if (!m.flash_patches.empty()) mj["flash"] = PatchesJson(m.flash_patches);
    json channels = json::object();
    // channels is always written, even when empty; the other channel maps are written only when
    // non-empty.
    for (const auto& [id, v] : m.channels) channels[std::to_string(id)] = v;
    mj["channels"] = channels;
    if (!m.channel_types.empty()) {
      json types = json::object();
      for (const auto& [id, t] : m.channel_types) types[std::to_string(id)] = t;
      mj["channel_types"] = types;
    }
    if (!m.channel_ramps.empty()) {
      json ramps = json::object();
      for (const auto& [id, r] : m.channel_ramps) {
        ramps[std::to_string(id)] = {{"from", r.from}, {"to", r.to}, {"period_ms", r.period_ms}};
      }
      mj["channel_ramps"] = ramps;
    }
    if (!m.channel_scripts.empty()) {
      json scripts = json::object();
      for (const auto& [id, v] : m.channel_scripts) scripts[std::to_string(id)] = v;
      mj["channel_scripts"] = scripts;
    }
    json entries = json::array();
    for (const auto& e : m.error_log) entries.push_back({{"code_word", Hex(e.code_word)}, {"time_ms", e.time_ms}});
    mj["error_log"] = {{"count", m.error_count}, {"entries", entries}};
    // strict is always written in the object form, never as the boolean shorthand.
    mj["strict"] = {{"commit_requires_prepare", m.strict.commit_requires_prepare},
                    {"map_write_bracketed", m.strict.map_write_bracketed},
                    {"flash_requires_erase", m.strict.flash_requires_erase}};
    json faults = json::array();
    for (const auto& f : m.faults) {
      faults.push_back({{"kind", std::string(FaultKindName(f.kind))},
                        {"code", f.code},
                        {"skip", f.skip},
                        {"count", f.count},
                        {"probability", f.probability},
                        {"value", f.value},
                        {"delay_ms", f.delay_ms}});
    }
    mj["faults"] = faults;
    mj["boot"] = {{"leave_delay_ms", m.boot.leave_delay_ms},
                  {"boot_loader_appears", m.boot.boot_loader_appears},
                  {"boot_appear_delay_ms", m.boot.boot_appear_delay_ms},
                  {"main_leave_delay_ms", m.boot.main_leave_delay_ms},
                  {"main_returns", m.boot.main_returns},
                  {"main_appear_delay_ms", m.boot.main_appear_delay_ms}};
    modules_json.push_back(mj);
  }
  json buses_json = json::array();
  for (const auto& b : can_buses) {
    // gateway is written only for bus fault lists, because CANFault rejects that key in a node's
    // list.
    const auto faults_json = [](const std::vector<SimCANFault>& faults, bool of_gateway) {
      json out = json::array();
      for (const auto& f : faults) {
        json fj = {{"kind", std::string(CANFaultKindName(f.kind))},
                   {"command", f.command},
                   {"skip", f.skip},
                   {"count", f.count},
                   {"probability", f.probability},
                   {"frame", f.frame},
                   {"value", f.value}};
        if (of_gateway) fj["gateway"] = f.gateway;
        out.push_back(fj);
      }
      return out;
    };
    json nodes = json::array();
    for (const auto& n : b.nodes) {
      json nj = {{"name", n.name},
                 {"class", Hex(n.module_class)},
                 {"address", n.address},
                 {"present", n.present},
                 {"reply_delay_ms", n.reply_delay_ms},
                 {"probe_delay_ms", n.probe_delay_ms},
                 {"seed", n.seed},
                 {"faults", faults_json(n.faults, false)},
                 {"live_period_ms", n.live_period_ms},
                 {"version", HexBytes({n.version.begin(), n.version.end()})},
                 {"setup", HexBytes({n.setup.begin(), n.setup.end()})}};
      // module and live are written only when set. live is written as raw hex bytes, so reading it
      // again takes the raw form, not the object form.
      if (!n.module.empty()) nj["module"] = n.module;
      if (n.live) nj["live"] = HexBytes(*n.live);
      const auto& c = n.tps_calibration;
      // Reads four 16-bit values at byte offsets 0, 2, 4 and 6 of the stored calibration and
      // writes them as two pairs, the same nested shape CANNode reads.
      nj["tps_calibration"] = {{GetU16(&c[0]), GetU16(&c[2])}, {GetU16(&c[4]), GetU16(&c[6])}};
      nodes.push_back(nj);
    }
    buses_json.push_back({{"name", b.name},
                          {"gateways", b.gateways},
                          {"stamped", b.stamped},
                          {"stamp_origin", b.stamp_origin},
                          {"bundle_payload", b.bundle_payload},
                          {"seed", b.seed},
                          {"faults", faults_json(b.faults, true)},
                          {"nodes", nodes}});
  }
  json out = {{"link_timing", link_timing}, {"wire_log", wire_log}, {"modules", modules_json}};
  // can_buses is left out when there are no buses.
  if (!can_buses.empty()) out["can_buses"] = buses_json;
  return out;
}

}  // namespace sim
