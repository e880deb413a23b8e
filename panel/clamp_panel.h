// The clamp panel: the main window of Vireo4 and Vireo2. One implementation of the element
// blocks and their handlers, Start/Update, the toggles and selectors, the status window with
// its warning, Stop/Reset Out and the base-address change, parameterised by
//   - the element set (which chemical, electrical and HH blocks, in which order),
//   - a view of the program's clamp state and a driver for its loops,
//   - a ProgramTraits: what differs between the programs (status lines, what Stop/Reset Out
//     leaves on the outputs, the status colour after it, the timer at start-up, the output
//     wiring) and the window's layout.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "core/board/board.h"
#include "core/models/clamp_state.h"
#include "panel/element_tables.h"
#include "platform/forms/controls.h"
#include "telemetry/consumer.h"

namespace vireo::panel {

// The status-window texts.
inline constexpr const char* kGoodNews = "Good News: Digidata 1200A board found!!!";
inline constexpr const char* kBadNews = "Bad News: Digidata 1200A board not found!";
inline constexpr const char* kDemuxLine = "Turn on the Analog Demux and press Stop/Reset Out";
inline constexpr const char* kClampingLine = "Dynamic Clamping...";
inline constexpr const char* kNewParametersLine =
    "New parameters? -> change and press Start/Update";
inline constexpr const char* kDisconnectedLine = "Disconnected...";
inline constexpr const char* kConfigureLine = "Configure the parameters and press Start/Update.";
inline constexpr const char* kUseButtonsLine = "Please, use the buttons to change";

// The parts of a program's clamp state the panel reads and writes.
struct StateView {
  int cells;
  std::int16_t* scan_length;
  std::int16_t* scan_channels;
  std::uint16_t* scan_gain_codes;
  double* adc_volts_per_count;
  double* amp_gain;
  double* out_gain;
  bool* chem_enabled;
  bool* elec_enabled;
  bool* elec_rectify;
  int* elec_positive_cell;
  bool* hh_enabled;
  int* hh_cell;
  bool* is_clamping;
  bool* is_disconnected;
  ChemicalSynapse* chem;
  ElectricalSynapse* elec;
  HHCurrent* hh;
};

template <class State>
StateView ViewOf(State& s) {
  return {State::kCells,
          &s.scan_length,
          s.scan_channels.data(),
          s.scan_gain_codes.data(),
          s.adc_volts_per_count.data(),
          s.amp_gain.data(),
          s.out_gain.data(),
          s.chem_enabled.data(),
          s.elec_enabled.data(),
          s.elec_rectify.data(),
          s.elec_positive_cell.data(),
          s.hh_enabled.data(),
          s.hh_cell.data(),
          &s.is_clamping,
          &s.is_disconnected,
          s.chem_synapses.data(),
          s.elec_synapses.data(),
          s.hh_currents.data()};
}

// The program's loop threads as the panel drives them.
class LoopDriver {
 public:
  virtual ~LoopDriver() = default;
  virtual void StopLoops() = 0;  // every loop; complete on return
  virtual void StartClampLoop() = 0;
  virtual void StartHoldLoop() = 0;  // only where the program has a hold loop
  virtual void Pause() = 0;          // around board work while a loop may run
  virtual void Resume() = 0;
};

// Adapts an engine's LoopControl (four_cell:: or two_cell::) to the panel.
template <class Control>
class LoopDriverFor final : public LoopDriver {
 public:
  explicit LoopDriverFor(Control& control) : control_(control) {}
  void StopLoops() override { control_.StopLoops(); }
  void StartClampLoop() override { control_.StartClampLoop(); }
  void StartHoldLoop() override {
    if constexpr (requires(Control & c) { c.StartHoldLoop(); }) control_.StartHoldLoop();
  }
  void Pause() override { control_.Pause(); }
  void Resume() override { control_.Resume(); }

 private:
  Control& control_;
};

// What Stop/Reset Out leaves on the outputs.
enum class StopAction {
  kHoldLoop,     // start the hold loop: the rest level of every cell, over and over
  kZeroOutputs,  // write the zero word to DAC 1, then DAC 2, once; no thread
};

// A control's place in the window (client coordinates). Names are the global controls
// (Vireo, OUT_ON, Status_Window, Base_Address_edit, Change_Base_Address, About), the
// channel fields CH<k>_Amp_Gain / _ADC_Gain / _Out_Gain, and the element blocks'
// frames <element>_block. A pixel height above 0 sets the font of a window control.
struct Placement {
  std::string name;
  int x, y, width, height;
  int font_pixel_height = 0;
  bool bold = false;
};

// Captions and unit texts of the window outside the blocks.
struct LooseLabel {
  std::string name;
  std::string text;
  int x, y, width, height;
  int font_pixel_height = 0;  // 0: the form's font
  bool bold = false;
  QColor colour = QColor(0, 0, 0);
};

struct BevelPlace {
  std::string name;
  int x, y, width, height;
};

// The window's outer size (frame included, as designed) and what lies in its client area.
struct PanelLayout {
  int outer_width;
  int outer_height;
  std::vector<Placement> controls;
  std::vector<LooseLabel> labels;
  std::vector<BevelPlace> bevels;
};

struct ProgramTraits {
  std::string program;  // "Vireo4": names the program's settings files
  std::string version;  // "1.1"
  std::string caption;
  std::string status_design_text;  // cleared before the window is first shown
  int cells;
  ElementSet elements;
  OutputWiring wiring;
  // Add "Turn on the Analog Demux ..." after a found board (start-up, base change) and after
  // the Idle restore of the status window.
  bool demux_line;
  // Program the timer at start-up even when no board answered.
  bool timer_without_board;
  StopAction stop_action;
  QColor (*status_colour_after_stop)();
  PanelLayout layout;
};

class AboutBox;
class SettingsActions;

class ClampPanel : public forms::Form {
 public:
  // Builds the window and runs the start-up steps: probes the board at 0x320, programs it
  // and fills the clamp state with its start values.
  ClampPanel(const ProgramTraits& traits, StateView state, LoopDriver& loops,
             QWidget* parent = nullptr);

  // The About box shown by the "?" button (created after the main window).
  void SetAboutBox(AboutBox* about) { about_ = about; }
  // Where Start/Update, Stop/Reset Out and the base-address change are posted as loop events,
  // in their place among the loop's records (nullptr: nowhere).
  void SetTelemetry(telemetry::Consumer* events) { events_ = events; }

  // Handlers, each bound to its control and run under the application's guard.
  void VireoClick();
  void OUT_ONClick();
  void Change_Base_AddressClick();
  void AboutClick();
  void tryingtochangememoClick();
  void ChemEnableClick(int i);
  void ElecEnableClick(int j);
  void ElecRectNormClick(int j);
  void ElecPositiveCellClick(int j);
  void HHEnableClick(int k);
  void HHCellNumberClick(int k);

  forms::Memo& StatusWindow() { return *status_; }

  const ProgramTraits& Traits() const { return traits_; }
  // The clamp state's flag tables behind the indicators, among the rest.
  const StateView& State() const { return s_; }
  // Save and load of settings files (Ctrl+S, Ctrl+O).
  SettingsActions& SettingsFiles() { return *settings_; }

 private:
  struct ChemBlock {
    forms::TitlePanel* panel;
    forms::Memo* status;
    std::vector<QLineEdit*> fields;
  };
  struct ElecBlock {
    forms::TitlePanel* panel;
    forms::Memo* status;
    forms::Memo* rectifier;
    forms::Memo* pos_cell;
    forms::Memo* neg_cell;
    std::vector<QLineEdit*> fields;
  };
  struct HHBlock {
    forms::TitlePanel* panel;
    forms::Memo* status;
    forms::Memo* cell;
    std::vector<QLineEdit*> fields;
  };

  void BuildWindow();
  // The client area the layout needs: the bottom-right corner of everything it places.
  QSize LayoutExtent() const;
  void BuildGlobalControls();
  void BuildChemBlock(int i);
  void BuildElecBlock(int j);
  void BuildHHBlock(int k);
  QWidget* MakeBlockFrame(const std::string& element, int min_width, int min_height);
  forms::Memo* MakeIndicator(QWidget* parent, const std::string& name, const QRect& rect);
  const Placement& PlaceOf(const std::string& name) const;
  void StartUp();
  void ReportProbe(int identity);
  void WriteStatus(std::initializer_list<const char*> lines);
  void SetAllPanels(const QColor& colour);

  const ProgramTraits& traits_;
  StateView s_;
  LoopDriver& loops_;
  AboutBox* about_ = nullptr;
  telemetry::Consumer* events_ = nullptr;
  SettingsActions* settings_ = nullptr;  // a child of the window

  forms::Memo* status_ = nullptr;
  QLineEdit* base_address_ = nullptr;
  std::vector<QLineEdit*> amp_gain_;
  std::vector<QLineEdit*> adc_gain_;
  std::vector<QLineEdit*> out_gain_;
  std::vector<ChemBlock> chem_;
  std::vector<ElecBlock> elec_;
  std::vector<HHBlock> hh_;
};

}  // namespace vireo::panel
