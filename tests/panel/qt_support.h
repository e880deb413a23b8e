// Test support for the windows: one offscreen application for the whole test program, an
// error display that captures messages instead of showing a box, and a tone sink that
// records every tone with what the status window showed while it sounded.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/tone/tone.h"

namespace vireo::test {

inline forms::Application& TestApp() {
  static int argc = 1;
  static char name[] = "vireo_panel_tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new forms::Application(argc, argv);  // lives as long as the process
  return *app;
}

class CapturedErrors final : public forms::ErrorDisplay {
 public:
  CapturedErrors() { forms::SetErrorDisplay(this); }
  ~CapturedErrors() override { forms::SetErrorDisplay(nullptr); }
  void Show(const std::string& message) override { messages.push_back(message); }
  std::vector<std::string> messages;
};

struct HeardTone {
  int hz;
  int ms;
  QStringList status;  // the status window's lines while the tone sounded
  bool operator==(const HeardTone&) const = default;
};

class RecordedTones final : public tone::ToneSink {
 public:
  RecordedTones() { tone::SetToneSink(this); }
  ~RecordedTones() override { tone::SetToneSink(nullptr); }
  void Play(int hz, int ms) override {
    heard.push_back({hz, ms, status != nullptr ? status->Lines() : QStringList{}});
  }
  const forms::Memo* status = nullptr;
  std::vector<HeardTone> heard;
};

}  // namespace vireo::test
