// Test support for the windows: one offscreen application for the whole test program, an
// error display that captures messages instead of showing a box, and a tone sink that
// records every tone with what the status window showed while it sounded.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/ioport/ioport.h"
#include "platform/ioport/recording_bus.h"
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

// Expected port rows, several steps in a row.
inline std::vector<io::Access> Join(std::initializer_list<std::vector<io::Access>> parts) {
  std::vector<io::Access> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One program (Vireo4 or Vireo2) on the recorder, its clamp state all zero again before each
// test as it is at a real start-up, errors captured and tones recorded. Start() builds the
// program as main() would, with or without a board answering at 0x320.
template <class Program, class State, State& kState>
class ProgramFixture : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kBoardIdPort = 0x322;

  void SetUp() override {
    TestApp();
    kState = State{};
    bus_.Clear();
    bus_.ClearLog();
    errors_.messages.clear();
    tones_.heard.clear();
    io::SetPortBus(&bus_);
  }
  void TearDown() override {
    program_.reset();  // stops a running loop
    io::SetPortBus(nullptr);
  }

  void Start(bool board) {
    if (board) bus_.SetDefault(kBoardIdPort, 3);
    program_ = std::make_unique<Program>();
    program_->Form1().show();
    tones_.status = &Status();
  }

  template <class T = QWidget>
  T& Find(const std::string& name) {
    T* found = program_->Form1().template findChild<T*>(QString::fromStdString(name));
    if (found == nullptr) throw std::runtime_error("no control " + name);
    return *found;
  }
  void Click(const std::string& name) { Find<QPushButton>(name).click(); }
  void Type(const std::string& name, const char* text) { Find<QLineEdit>(name).setText(text); }
  QStringList Lines(const std::string& name) { return Find<forms::Memo>(name).Lines(); }
  QColor PanelColour(const std::string& element) {
    return Find<forms::TitlePanel>(element + "_panel").Colour();
  }
  forms::Memo& Status() { return program_->Form1().StatusWindow(); }
  auto& Loops() { return program_->Loops(); }

  io::RecordingBus bus_;
  CapturedErrors errors_;
  RecordedTones tones_;
  std::unique_ptr<Program> program_;
};

}  // namespace vireo::test
