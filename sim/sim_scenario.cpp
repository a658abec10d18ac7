#include "sim/sim_scenario.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace sim {

using nlohmann::json;

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw SimScenarioError(where + ": " + what);
}

void CheckKeys(const json& j, const std::string& where, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) Fail(where, "expected an object");
  const std::set<std::string_view> known(keys);
  for (const auto& [key, value] : j.items()) {
    if (!known.count(key)) Fail(where, "unknown key \"" + key + "\"");
  }
}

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
    Fail(where, "not a number: \"" + s + "\"");
  }
  Fail(where, "expected an integer");
}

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
      v = std::stoul(token, &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != token.size() || v > 255) Fail(where, "bad hex byte \"" + token + "\"");
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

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
      patch.bytes.assign(text.begin(), text.end());
    } else if (e.contains("fill")) {
      std::uint8_t fill = 0;
      std::uint32_t length = 0;
      Read(e, "fill", fill, at);
      Read(e, "length", length, at);
      patch.bytes.assign(length, fill);
    } else {
      Fail(at, "needs bytes, text or fill");
    }
    out.push_back(std::move(patch));
  }
  return out;
}

template <std::size_t N, typename T>
void ReadArray(const json& obj, const char* key, std::array<T, N>& out, const std::string& where) {
  if (!obj.contains(key)) return;
  const json& j = obj.at(key);
  const std::string at = where + "." + key;
  if (!j.is_array() || j.size() != N) Fail(at, "expected an array of " + std::to_string(N));
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<T>(Integer(j[i], at));
}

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

SimModuleConfig Module(const json& j, const std::string& where) {
  CheckKeys(j, where,
            {"name", "product_id", "start_in_boot_loader", "plugged", "twin", "hardware_identifier",
             "hardware_version", "boot_loader_version", "base_config_address", "firmware_version", "image",
             "memory", "flash", "channels", "channel_types", "error_log", "strict", "faults", "boot",
             "reply_delay_ms", "seed"});
  SimModuleConfig m;
  Read(j, "name", m.name, where);
  Read(j, "product_id", m.product_id, where);
  Read(j, "start_in_boot_loader", m.start_in_boot_loader, where);
  Read(j, "plugged", m.plugged, where);
  Read(j, "twin", m.twin, where);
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
  if (m.base_config_address + kBaseConfigSize > kFlashSize) Fail(where + ".base_config_address", "outside flash");
  if (j.contains("image")) m.image = ImageSpec(j.at("image"), where + ".image");
  if (j.contains("memory")) m.memory_patches = Patches(j.at("memory"), where + ".memory");
  if (j.contains("flash")) m.flash_patches = Patches(j.at("flash"), where + ".flash");
  return m;
}

}  // namespace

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

SimScenario SimScenario::FromJson(const json& j) {
  CheckKeys(j, "scenario", {"link_timing", "wire_log", "modules"});
  SimScenario s;
  Read(j, "link_timing", s.link_timing, "scenario");
  Read(j, "wire_log", s.wire_log, "scenario");
  if (!j.contains("modules")) return s;
  const json& modules = j.at("modules");
  if (!modules.is_array()) Fail("scenario.modules", "expected an array");
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const std::string where = "scenario.modules[" + std::to_string(i) + "]";
    const json& mj = modules[i];
    if (!mj.is_object()) Fail(where, "expected an object");
    json plain = mj;
    // The parts with keys of their own are read here.
    plain.erase("channels");
    plain.erase("channel_types");
    plain.erase("error_log");
    plain.erase("strict");
    plain.erase("faults");
    plain.erase("boot");
    SimModuleConfig m = Module(plain, where);
    if (!mj.contains("name")) m.name = "module" + std::to_string(i + 1);
    if (m.name.empty()) Fail(where + ".name", "empty name");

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
    id_map("channels", [&](int id, const json& v, const std::string& at) {
      if (!v.is_number()) Fail(at, "expected a number");
      m.channels[id] = v.get<double>();
    });
    id_map("channel_types", [&](int id, const json& v, const std::string& at) {
      const std::int64_t t = Integer(v, at);
      if (t < 0 || t > 7) Fail(at, "raw type must be 0 to 7");
      m.channel_types[id] = static_cast<int>(t);
    });
    if (mj.contains("error_log")) {
      const json& e = mj.at("error_log");
      const std::string at = where + ".error_log";
      CheckKeys(e, at, {"count", "entries"});
      Read(e, "count", m.error_count, at);
      if (e.contains("entries")) {
        if (!e.at("entries").is_array()) Fail(at + ".entries", "expected an array");
        for (const auto& entry : e.at("entries")) {
          CheckKeys(entry, at + ".entries", {"code", "severity", "code_word", "time_ms"});
          SimErrorEntry out;
          if (entry.contains("code_word")) {
            Read(entry, "code_word", out.code_word, at);
          } else {
            std::uint32_t code = 0;
            std::uint32_t severity = 0;
            Read(entry, "code", code, at);
            Read(entry, "severity", severity, at);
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
      Read(b, "leave_delay_ms", m.boot.leave_delay_ms, at);
      Read(b, "boot_loader_appears", m.boot.boot_loader_appears, at);
      Read(b, "boot_appear_delay_ms", m.boot.boot_appear_delay_ms, at);
      Read(b, "main_leave_delay_ms", m.boot.main_leave_delay_ms, at);
      Read(b, "main_returns", m.boot.main_returns, at);
      Read(b, "main_appear_delay_ms", m.boot.main_appear_delay_ms, at);
    }
    for (const auto& other : s.modules) {
      if (other.name == m.name) Fail(where + ".name", "name used twice: " + m.name);
    }
    s.modules.push_back(std::move(m));
  }
  return s;
}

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
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SimScenarioError("cannot read scenario file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return FromJsonText(text.str());
}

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

std::string Hex(std::uint32_t v) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << v;
  return out.str();
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::ostringstream out;
  out << std::hex << std::uppercase;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out << ' ';
    out << static_cast<int>(bytes[i] >> 4) << static_cast<int>(bytes[i] & 0xF);
  }
  return out.str();
}

json PatchesJson(const std::vector<SimPatch>& patches) {
  json out = json::array();
  for (const auto& p : patches) out.push_back({{"address", Hex(p.address)}, {"bytes", HexBytes(p.bytes)}});
  return out;
}

}  // namespace

json SimScenario::ToJson() const {
  json modules_json = json::array();
  for (const auto& m : modules) {
    json mj;
    mj["name"] = m.name;
    mj["product_id"] = Hex(m.product_id);
    mj["start_in_boot_loader"] = m.start_in_boot_loader;
    mj["plugged"] = m.plugged;
    mj["twin"] = m.twin;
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
    for (const auto& [id, v] : m.channels) channels[std::to_string(id)] = v;
    mj["channels"] = channels;
    if (!m.channel_types.empty()) {
      json types = json::object();
      for (const auto& [id, t] : m.channel_types) types[std::to_string(id)] = t;
      mj["channel_types"] = types;
    }
    json entries = json::array();
    for (const auto& e : m.error_log) entries.push_back({{"code_word", Hex(e.code_word)}, {"time_ms", e.time_ms}});
    mj["error_log"] = {{"count", m.error_count}, {"entries", entries}};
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
  return {{"link_timing", link_timing}, {"wire_log", wire_log}, {"modules", modules_json}};
}

}  // namespace sim
