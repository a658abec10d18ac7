#include "app/sound_sink.h"

#include <QSoundEffect>
#include <QUrl>

#include <map>
#include <memory>
#include <utility>

namespace app {
namespace {

// One effect per wave, made at its first use and kept for the run.
class QtSoundSink : public TSoundSink {
 public:
  void PlaySound(const QString& name) override {
    auto& effect = effects_[name];
    if (!effect) {
      effect = std::make_unique<QSoundEffect>();
      effect->setSource(QUrl(QStringLiteral("qrc:/sounds/") + name + QStringLiteral(".wav")));
    }
    effect->play();
  }

 private:
  std::map<QString, std::unique_ptr<QSoundEffect>> effects_;
};

TSoundSink* g_sink = nullptr;

}  // namespace

TSoundSink& Sound() {
  static QtSoundSink qt_sink;
  return g_sink != nullptr ? *g_sink : qt_sink;
}

TSoundSink* SetSoundSink(TSoundSink* sink) { return std::exchange(g_sink, sink); }

}  // namespace app
