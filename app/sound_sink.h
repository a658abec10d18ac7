#pragma once

#include <QString>

namespace app {

// Plays the program's short sounds without blocking the window. Tests
// install their own sink.
class TSoundSink {
 public:
  virtual ~TSoundSink() = default;
  // Plays the wave kept under this name (":/sounds/<name>.wav").
  virtual void PlaySound(const QString& name) = 0;
};

// The sound service in use; one over Qt Multimedia until another is installed.
TSoundSink& Sound();
// Installs a sink (not owned); nullptr restores the Qt one. Returns the one
// installed before.
TSoundSink* SetSoundSink(TSoundSink* sink);

}  // namespace app
