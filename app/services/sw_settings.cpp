/*
 * Stores the program's settings per user in an INI file, named from the last two parts of a
 * registry-style key path. Each read or write opens a fresh QSettings through OpenKey, optionally
 * inside a group. Writes are flushed at once, and a failed write is reported in an error dialog.
 * Reads return the fallback when a value is missing, not a number or out of range. The object also
 * owns the recent files list, and a process-wide pointer set by SetProgramSettings gives other
 * code access to one instance.
 */
#include "app/services/sw_settings.h"

#include <QSettings>
#include <QStringList>

#include <cmath>
#include <limits>

#include "device/discovery/device_id.h"
#include "platform/qt/dialog_service.h"

namespace app {
namespace {

// Not owned; the destructor clears it when it points at the object being destroyed.
TSWSettings* g_settings = nullptr;

const QString kManualGauges = QStringLiteral("Manual Gauges");
const QString kOverrides = QStringLiteral("Overrides");

}  // namespace

TSWSettings::TSWSettings(const QString& key_path) {
  // Example: "A\\B\\C" becomes "A/B/C", parts [A, B, C], so the application is "C" and the
  // organisation "B". A path with one part gets the default organisation, and an empty path gets
  // both defaults.
  const QStringList parts = QString(key_path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(
      QLatin1Char('/'), Qt::SkipEmptyParts);
  application_ = parts.value(parts.size() - 1, QStringLiteral("Kor5Moto"));
  organisation_ = parts.value(parts.size() - 2, QStringLiteral("Orvell Research Inc."));
  // Must follow the two names: the list's constructor loads at once through OpenKey, which reads
  // them.
  recent_files_ = std::make_unique<TRecentFilesList>(*this);
}

TSWSettings::~TSWSettings() {
  if (g_settings == this) g_settings = nullptr;
}

std::unique_ptr<QSettings> TSWSettings::OpenKey(const QString& subkey) const {
  auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, organisation_, application_);
  // An empty subkey reads and writes at the file's top level.
  if (!subkey.isEmpty()) settings->beginGroup(subkey);
  return settings;
}

QString TSWSettings::FileName() const { return OpenKey()->fileName(); }

bool TSWSettings::CloseWrittenKey(QSettings& settings) const {
  // sync writes pending changes to the file; only after it does status report a write or format
  // failure.
  settings.sync();
  if (settings.status() == QSettings::NoError) return true;
  platform::Dialogs().Error(QStringLiteral("The settings could not be written to the file \"%1\".")
                                .arg(settings.fileName()));
  return false;
}

bool TSWSettings::Exists(const QString& subkey, const QString& name) const { return OpenKey(subkey)->contains(name); }

int TSWSettings::ReadInt(const QString& subkey, const QString& name, int fallback) const {
  const QVariant value = OpenKey(subkey)->value(name);
  // A missing value gives the fallback, and so does text that is not an integer, such as "abc".
  if (!value.isValid()) return fallback;
  bool ok = false;
  const int number = value.toInt(&ok);
  return ok ? number : fallback;
}

int TSWSettings::ReadInt(const QString& subkey, const QString& name, int fallback, int minimum, int maximum) const {
  const int number = ReadInt(subkey, name, fallback);
  // An out-of-range value is replaced by the fallback, not clamped to the nearer bound.
  return number >= minimum && number <= maximum ? number : fallback;
}

bool TSWSettings::ReadBool(const QString& subkey, const QString& name, bool fallback) const {
  // Any nonzero integer reads as true; text that is not an integer gives the fallback.
  return ReadInt(subkey, name, fallback ? 1 : 0) != 0;
}

void TSWSettings::WriteValue(const QString& subkey, const QString& name, const QVariant& value) {
  const auto settings = OpenKey(subkey);
  settings->setValue(name, value);
  CloseWrittenKey(*settings);
}

bool TSWSettings::HasWindowPlacement() const { return OpenKey()->contains(QStringLiteral("WP")); }

QByteArray TSWSettings::GetWindowPlacement() const {
  const QVariant value = OpenKey()->value(QStringLiteral("WP"));
  // A stored value of any other type reads as empty.
  return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

void TSWSettings::SetWindowPlacement(const QByteArray& placement) { WriteValue({}, QStringLiteral("WP"), placement); }

// Each use defines a getter and a setter for one flag, stored as the integer 1 or 0 and read back
// through ReadBool.
#define MERROW_BOOL_SETTING(Name, Key, Subkey, Default)                                                \
  bool TSWSettings::Get##Name() const { return ReadBool(Subkey, QStringLiteral(Key), Default); }     \
  void TSWSettings::Set##Name(bool value) { WriteValue(Subkey, QStringLiteral(Key), value ? 1 : 0); }

MERROW_BOOL_SETTING(ShowNotes, "Show Notes", QString(), false)
MERROW_BOOL_SETTING(LoadMap, "Load Map", QString(), true)
MERROW_BOOL_SETTING(ShowIgnition, "Show Ignition", QString(), false)
MERROW_BOOL_SETTING(ShowAutoTune, "Show Auto Tune", QString(), false)
MERROW_BOOL_SETTING(CellTrace, "Cell Trace", QString(), false)
MERROW_BOOL_SETTING(ConnectMapBackup, "Connect Map Backup", QString(), true)
MERROW_BOOL_SETTING(SendMapBackup, "Send Map Backup", QString(), false)
MERROW_BOOL_SETTING(ManualGauges, "Manual Gauges", kManualGauges, false)

#undef MERROW_BOOL_SETTING

int TSWSettings::GetCellTraceDuration() const {
  const int ms = ReadInt({}, QStringLiteral("Cell Trace Duration"), kDefaultCellTraceDuration);
  // Zero is kept as stored; any other value outside the minimum to maximum range gives the
  // default.
  return ms == 0 || (ms >= kMinCellTraceDuration && ms <= kMaxCellTraceDuration) ? ms : kDefaultCellTraceDuration;
}
void TSWSettings::SetCellTraceDuration(int value) { WriteValue({}, QStringLiteral("Cell Trace Duration"), value); }

int TSWSettings::GetTableRowHeight() const {
  return ReadInt({}, QStringLiteral("Table Row Height"), 0, 0, kMaxTableRowHeight);
}
// The signed byte is widened to int before it is written; the getter accepts only 0 to
// kMaxTableRowHeight.
void TSWSettings::SetTableRowHeight(std::int8_t value) {
  WriteValue({}, QStringLiteral("Table Row Height"), static_cast<int>(value));
}

int TSWSettings::GetLanguageId() const {
  // Accepts 0 to 65535; anything else gives kDefaultLanguageId.
  return ReadInt({}, QStringLiteral("Lang ID"), kDefaultLanguageId, 0, std::numeric_limits<std::uint16_t>::max());
}
void TSWSettings::SetLanguageId(std::uint16_t value) {
  WriteValue({}, QStringLiteral("Lang ID"), static_cast<int>(value));
}

int TSWSettings::GetNumGauges() const { return ReadInt(kManualGauges, QStringLiteral("Num Gauges"), 0, 0, kMaxGauges); }
void TSWSettings::SetNumGauges(int value) { WriteValue(kManualGauges, QStringLiteral("Num Gauges"), value); }

int TSWSettings::GetGaugeDeviceType(int index) const {
  // Valid types run from 0 to the numeric value of kPallo; anything else reads as 0.
  return ReadInt(kManualGauges, IndexedName(QStringLiteral("Gauge Device Type"), index), 0, 0,
                 static_cast<int>(device::TDeviceKind::kPallo));
}
void TSWSettings::SetGaugeDeviceType(int index, std::int8_t value) {
  WriteValue(kManualGauges, IndexedName(QStringLiteral("Gauge Device Type"), index), static_cast<int>(value));
}

int TSWSettings::GetGaugeDeviceID(int index) const {
  return ReadInt(kManualGauges, IndexedName(QStringLiteral("Gauge Device ID"), index), 0, 0,
                 std::numeric_limits<std::uint16_t>::max());
}
void TSWSettings::SetGaugeDeviceID(int index, int value) {
  WriteValue(kManualGauges, IndexedName(QStringLiteral("Gauge Device ID"), index), value);
}

int TSWSettings::GetGaugeChannelID(int index) const {
  // The lower bound of -1 lets -1 be stored and read back.
  return ReadInt(kManualGauges, IndexedName(QStringLiteral("Gauge Channel ID"), index), 0, -1,
                 std::numeric_limits<int>::max());
}
void TSWSettings::SetGaugeChannelID(int index, int value) {
  WriteValue(kManualGauges, IndexedName(QStringLiteral("Gauge Channel ID"), index), value);
}

// Only the key's presence counts; its stored value is never read.
bool TSWSettings::GetOverrideMapType() const { return Exists(kOverrides, QStringLiteral("Override Map Type")); }
bool TSWSettings::GetOverrideShowIntegrator() const {
  return Exists(kOverrides, QStringLiteral("Override Show Integrator"));
}
bool TSWSettings::GetOverrideAutoTuneAdvancedOptions() const {
  return Exists(kOverrides, QStringLiteral("Override Auto Tune Advanced Options"));
}

float TSWSettings::ReadFloat(const QString& subkey, const QString& name) const {
  const QVariant value = OpenKey(subkey)->value(name);
  // A missing value reads as 0, the same as an unusable one.
  if (!value.isValid()) return 0.0f;
  bool ok = false;
  const double number = value.toDouble(&ok);
  // Not a number, an infinity or beyond single precision: absent.
  if (!ok || !std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) return 0.0f;
  return static_cast<float>(number);
}

void TSWSettings::WriteFloat(const QString& subkey, const QString& name, float value) {
  WriteValue(subkey, name, static_cast<double>(value));
}

int TSWSettings::ReadInteger(const QString& subkey, const QString& name) const { return ReadInt(subkey, name, 0); }

void TSWSettings::WriteInteger(const QString& subkey, const QString& name, int value) {
  WriteValue(subkey, name, value);
}

QString TSWSettings::IndexedName(const QString& base, int index) {
  // Example: ("Gauge Device ID", 2) gives "Gauge Device ID [2]".
  return base + QStringLiteral(" [") + QString::number(index) + QLatin1Char(']');
}

// Null until SetProgramSettings is called, and again after the registered instance is destroyed.
TSWSettings* ProgramSettings() { return g_settings; }

void SetProgramSettings(TSWSettings* settings) { g_settings = settings; }

}  // namespace app
