#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

#include "app/services/recent_files.h"

class QSettings;

namespace app {

// The program's preferences, window placement, recent files and chosen
// gauges, in the user's settings file. Every accessor opens the file, reads
// or writes one value and closes it again, so the file always holds the
// current state and nothing is cached.
//
// The key path names the place: its last two parts are the organisation and
// the program, its subkeys are groups. Booleans and integers are stored as
// integers, floats widened to double. A getter returns the default for an
// absent value, one that does not convert and one outside the range the
// program itself stores (a hand-edited or damaged file must not size rings,
// lists or fonts); a setter that cannot write shows one error box naming the
// settings file.
class TSWSettings {
 public:
  static constexpr const char* kKeyPath = "\\Software\\Orvell Research Inc.\\Kor5Moto";

  // The ranges read back: the cell trace duration is 0 (a single cell) or
  // 250 to 20000 ms, the row height 0 to 2, the language a 16-bit id, at
  // most kMaxGauges gauges with 16-bit module numbers and channel ids from
  // -1 (no channel) up.
  static constexpr int kDefaultCellTraceDuration = 1;
  static constexpr int kMinCellTraceDuration = 250;
  static constexpr int kMaxCellTraceDuration = 20000;
  static constexpr int kMaxTableRowHeight = 2;
  static constexpr int kDefaultLanguageId = 1033;
  static constexpr int kMaxGauges = 100;

  explicit TSWSettings(const QString& key_path = QString::fromLatin1(kKeyPath));
  ~TSWSettings();
  TSWSettings(const TSWSettings&) = delete;
  TSWSettings& operator=(const TSWSettings&) = delete;

  // The file the settings live in.
  QString FileName() const;

  bool HasWindowPlacement() const;
  QByteArray GetWindowPlacement() const;
  void SetWindowPlacement(const QByteArray& placement);

  bool GetShowNotes() const;
  void SetShowNotes(bool value);
  bool GetLoadMap() const;
  void SetLoadMap(bool value);
  bool GetShowIgnition() const;
  void SetShowIgnition(bool value);
  bool GetShowAutoTune() const;
  void SetShowAutoTune(bool value);
  bool GetCellTrace() const;
  void SetCellTrace(bool value);
  bool GetConnectMapBackup() const;
  void SetConnectMapBackup(bool value);
  bool GetSendMapBackup() const;
  void SetSendMapBackup(bool value);
  int GetCellTraceDuration() const;
  void SetCellTraceDuration(int value);
  int GetTableRowHeight() const;
  void SetTableRowHeight(std::int8_t value);
  int GetLanguageId() const;
  void SetLanguageId(std::uint16_t value);

  bool GetManualGauges() const;
  void SetManualGauges(bool value);
  int GetNumGauges() const;
  void SetNumGauges(int value);
  int GetGaugeDeviceType(int index) const;
  void SetGaugeDeviceType(int index, std::int8_t value);
  int GetGaugeDeviceID(int index) const;
  void SetGaugeDeviceID(int index, int value);
  int GetGaugeChannelID(int index) const;
  void SetGaugeChannelID(int index, int value);

  // Whether the value exists in "Overrides"; its content is never read.
  bool GetOverrideMapType() const;
  bool GetOverrideShowIntegrator() const;
  bool GetOverrideAutoTuneAdvancedOptions() const;

  // Generic accessors; an empty subkey is the key itself.
  float ReadFloat(const QString& subkey, const QString& name) const;
  void WriteFloat(const QString& subkey, const QString& name, float value);
  int ReadInteger(const QString& subkey, const QString& name) const;
  void WriteInteger(const QString& subkey, const QString& name, int value);

  // Base name, " [", the index and "]".
  static QString IndexedName(const QString& base, int index);

  TRecentFilesList& RecentFiles() { return *recent_files_; }
  const TRecentFilesList& RecentFiles() const { return *recent_files_; }

  // Low-level access for the recent files list: one settings object opened
  // on the key (or a subkey group) for the caller's work.
  std::unique_ptr<QSettings> OpenKey(const QString& subkey = {}) const;
  // Ends a write: flushes the file and shows the error box when it could not
  // be written. False on failure.
  bool CloseWrittenKey(QSettings& settings) const;

  bool ReadBool(const QString& subkey, const QString& name, bool fallback) const;
  int ReadInt(const QString& subkey, const QString& name, int fallback) const;
  // The fallback as well for a value outside minimum to maximum.
  int ReadInt(const QString& subkey, const QString& name, int fallback, int minimum, int maximum) const;
  void WriteValue(const QString& subkey, const QString& name, const QVariant& value);
  bool Exists(const QString& subkey, const QString& name) const;

 private:
  QString organisation_;
  QString application_;
  std::unique_ptr<TRecentFilesList> recent_files_;
};

// The settings the program's windows use; none until the main window
// creates them.
TSWSettings* ProgramSettings();
void SetProgramSettings(TSWSettings* settings);

}  // namespace app
