// One program, Vireo4 or Vireo2: the loop control over the program's clamp state, the main
// window Form1 (the shared clamp panel with the program's traits) and the hidden About box.
// A program is this template with its parts; its start-up is app/launch.h's RunProgram.
#pragma once

#include <QString>
#include <memory>

#include "panel/about_box.h"
#include "panel/clamp_panel.h"
#include "platform/forms/controls.h"
#include "telemetry/consumer.h"
#include "telemetry/tap.h"

namespace vireo::panel {

// What one program is made of, besides its loop control (Control: four_cell::LoopControl or
// two_cell::LoopControl).
template <class State>
struct ProgramParts {
  State* state;                      // the process's clamp state (static storage)
  const ProgramTraits& (*traits)();  // element set, layout, what differs
  const char* about_name;            // "VIREO4": the About box prints it with the version
  const char* version;               // "1.1"
  int about_name_width;              // pixels for that title over the picture
  int font_pixel_height;             // Form1's design font; 0: the toolkit's default
};

// The running program. Constructing it builds Form1, whose construction probes the board at
// 0x320 and fills the clamp state. Destroying it stops a running loop and writes nothing to
// the board, so the outputs keep their last words.
template <class Control, const ProgramParts<typename Control::State>& kParts>
class Program {
 public:
  Program()
      : loops_(*kParts.state),
        driver_(loops_),
        form1_(std::make_unique<ClampPanel>(kParts.traits(), ViewOf(*kParts.state), driver_)),
        about_(std::make_unique<panel::AboutBox>(QString(kParts.about_name) + " V" + kParts.version,
                                                 kParts.about_name_width)) {
    if (kParts.font_pixel_height > 0) form1_->setFont(forms::SansFontPx(kParts.font_pixel_height));
    form1_->SetAboutBox(about_.get());
    loops_.SetTelemetry(&tap_, &telemetry_);
    form1_->SetTelemetry(&telemetry_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  ClampPanel& Form1() { return *form1_; }
  panel::AboutBox& AboutBox() { return *about_; }
  Control& Loops() { return loops_; }
  // What the clamp loop tells the rest of the program: its consumer runs from the program's
  // construction to its end, whatever the loop does.
  telemetry::Consumer& Telemetry() { return telemetry_; }
  static constexpr int kCells = Control::State::kCells;

 private:
  telemetry::Tap tap_;                   // outlives the consumer and the loop
  telemetry::Consumer telemetry_{tap_};  // stopped after the loop, having drained it
  Control loops_;                        // destroyed after the windows
  LoopDriverFor<Control> driver_;
  std::unique_ptr<ClampPanel> form1_;
  std::unique_ptr<panel::AboutBox> about_;
};

}  // namespace vireo::panel
