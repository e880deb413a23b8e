// The Vireo4 window on Qt's offscreen platform, driven as the operator would: controls found
// by their names and clicked, the recorder as the board, a recording tone sink and a
// capturing error display. Tests that start a loop stop it before they look at the models.
#include "four_cell/app/vireo4.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <clocale>
#include <set>
#include <thread>

#include "panel/about_box.h"
#include "platform/ioport/recording_bus.h"
#include "tests/panel/qt_support.h"

namespace vireo {
namespace {

using four_cell::LoopControl;
using four_cell::state;
using io::R8;
using io::W16;
using io::W8;
using Kind = LoopControl::Kind;

// Port the probe reads to find the board: the base address with 0x02 set, so 0x322 for base 0x320;
// BaseAddressTexts checks board_id against base | 0x02 the same way.
constexpr std::uint16_t kBoardId = 0x322;

// Port rows of the board steps at base 0x320.
std::vector<io::Access> ProbeFound() {
  // Window-thread rows when the board answers: a byte read of 3 from the ID port, then three
  // 16-bit writes at fixed offsets from the base.
  return {R8(kBoardId, 3), W16(0x328, 0x40), W16(0x32A, 0x00), W16(0x33A, 0x7F)};
}
std::vector<io::Access> ProbeMissing() {
  // Only the ID read happens when nothing answers: the recorder returns 0xFF and the window writes
  // nothing after it.
  return {R8(kBoardId, 0xFF)};
}
// Timer-programming rows in their expected order; a board press (Start/Update) logs them even
// without a board answering, while start-up logs them only after a found probe.
std::vector<io::Access> Timer() {
  return {W8(0x336, 0x34), W8(0x330, 0),    W8(0x330, 0),    W8(0x336, 0x74), W8(0x332, 0x20),
          W8(0x332, 0),    W8(0x336, 0xB4), W8(0x334, 0),    W8(0x334, 0),    W8(0x336, 0x80),
          R8(0x334, 0xFF), R8(0x334, 0xFF), W8(0x336, 0x74), W8(0x332, 0),    W8(0x332, 0)};
}
// Four-entry channel list, one per scan position, each entry offset by 0x101 from the one before.
// Example: code 0x6000 gives 0x6000, 0x6101, 0x6202 and 0xE303 (0x6303 plus the 0x8000 bit, set on
// the last entry only).
std::vector<io::Access> ChannelList(std::uint16_t code) {
  return {W16(0x328, 0x50),
          W16(0x32E, code),
          W16(0x32E, static_cast<std::uint16_t>(code + 0x101)),
          W16(0x32E, static_cast<std::uint16_t>(code + 0x202)),
          W16(0x32E, static_cast<std::uint16_t>(code + 0x303 + 0x8000)),
          W16(0x328, 0x40)};
}
using test::Join;

using Vireo4Test = test::ProgramFixture<four_cell::Vireo4, FourCellState, four_cell::state>;

// The order is the index into the state arrays: C1_2 sits at index 4 and C2_1 at index 7, as the
// pre/post checks in the start-up test confirm.
const std::vector<std::string> kChemNames = {"C0_1", "C0_2", "C0_3", "C1_0", "C1_2", "C1_3",
                                             "C2_0", "C2_1", "C2_3", "C3_0", "C3_1", "C3_2"};
const std::vector<std::string> kElecNames = {"E0_1", "E0_2", "E0_3", "E1_2", "E1_3", "E2_3"};
const std::vector<std::string> kHHNames = {"I0", "I1", "I2", "I3", "I4", "I5", "I6", "I7"};

// Every element panel name, used where a check must hold for all 26 panels; the order does not
// matter to those checks.
std::vector<std::string> AllElements() {
  std::vector<std::string> all = kElecNames;
  all.insert(all.end(), kHHNames.begin(), kHHNames.end());
  all.insert(all.end(), kChemNames.begin(), kChemNames.end());
  return all;
}

// ------------------------------------------------------------------------------------------
// Start-up

TEST_F(Vireo4Test, StartUpWithTheBoardReportsItProgramsTheTimerAndLoadsTheList) {
  // A true argument makes the recorder answer the probe, so the log shows ProbeFound and the
  // status shows the found line.
  Start(true);
  EXPECT_EQ(Status().Lines(), QStringList({"Good News: Digidata 1200A board found!!!",
                                           "Turn on the Analog Demux and press Stop/Reset Out"}));
  // The whole log must match exactly: probe, timer, then the list with gain code 0x6000 for ADC
  // gain 8.
  EXPECT_EQ(bus_.Log(), Join({ProbeFound(), Timer(), ChannelList(0x6000)}));
}

TEST_F(Vireo4Test, StartUpWithoutABoardSaysSoAndStillLoadsTheChannelList) {
  Start(false);
  EXPECT_EQ(Status().Lines(), QStringList({"Bad News: Digidata 1200A board not found!"}));
  // Without a board the timer rows are skipped at start-up, but the channel list is still written.
  EXPECT_EQ(bus_.Log(), Join({ProbeMissing(), ChannelList(0x6000)}));
  // The status stays the plain window colour while idle; red appears only once clamping starts.
  EXPECT_EQ(Status().Colour(), forms::clWindow());
}

TEST_F(Vireo4Test, StartUpFillsTheClampStateAndEveryIndicator) {
  Start(false);
  const FourCellState& s = state;
  EXPECT_FALSE(s.is_clamping);
  EXPECT_FALSE(s.is_disconnected);
  EXPECT_EQ(s.scan_length, 4);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(s.scan_channels[c], c);
    EXPECT_EQ(s.amp_gain[c], 10.0);
    EXPECT_EQ(s.scan_gain_codes[c], 0x6000);
    // 0.0048828125 volts per count divided by the ADC gain of 8 from the CHn_ADC_Gain fields gives
    // 0.0006103515625.
    EXPECT_EQ(s.adc_volts_per_count[c], 0.0006103515625);
    // Matches the Out_Gain field text "100" scaled by 1/1000.
    EXPECT_DOUBLE_EQ(s.out_gain[c], 0.1);
  }
  for (bool on : s.chem_enabled) EXPECT_FALSE(on);
  for (bool on : s.elec_enabled) EXPECT_FALSE(on);
  for (bool on : s.elec_rectify) EXPECT_FALSE(on);
  for (bool on : s.hh_enabled) EXPECT_FALSE(on);
  // Each electrical pair starts with its lower-numbered cell positive: E0_1, E0_2, E0_3 give 0,
  // E1_2 and E1_3 give 1, and E2_3 gives 2.
  EXPECT_EQ(s.elec_positive_cell, (std::array<int, 6>{0, 0, 0, 1, 1, 2}));
  EXPECT_EQ(s.hh_cell, (std::array<int, 8>{}));
  // The first digit of a chemical name is the presynaptic cell and the second the postsynaptic
  // one.
  EXPECT_EQ(s.chem_synapses[7].PreCell(), 2);  // C2_1
  EXPECT_EQ(s.chem_synapses[7].PostCell(), 1);
  EXPECT_EQ(s.chem_synapses[4].PreCell(), 1);  // C1_2
  EXPECT_EQ(s.chem_synapses[4].PostCell(), 2);

  for (const std::string& c : kChemNames) {
    EXPECT_EQ(Lines((c + "_status").c_str()), QStringList({"OFF"})) << c;
  }
  // Row j gives the positive and negative cell digits for kElecNames[j]; the lower cell shows as
  // positive.
  const char* digits[6][2] = {{"0", "1"}, {"0", "2"}, {"0", "3"},
                              {"1", "2"}, {"1", "3"}, {"2", "3"}};
  for (std::size_t j = 0; j < kElecNames.size(); ++j) {
    const std::string e = kElecNames[j];
    EXPECT_EQ(Lines((e + "_status").c_str()), QStringList({"OFF"}));
    EXPECT_EQ(Lines((e + "_rectifier_status").c_str()), QStringList({"STD"}));
    EXPECT_EQ(Lines((e + "_pos_cell").c_str()), QStringList({digits[j][0]}));
    EXPECT_EQ(Lines((e + "_neg_cell").c_str()), QStringList({digits[j][1]}));
  }
  for (const std::string& h : kHHNames) {
    EXPECT_EQ(Lines((h + "_status").c_str()), QStringList({"OFF"}));
    EXPECT_EQ(Lines((h + "_Cell_number_status").c_str()), QStringList({"0"}));
  }
  // No panel is highlighted until a Start/Update puts its element into a running clamp.
  for (const std::string& e : AllElements()) EXPECT_EQ(PanelColour(e), forms::clBtnFace()) << e;
}

TEST_F(Vireo4Test, TheWindowHasItsCaptionSizeControlsAndInitialTexts) {
  Start(false);
  panel::ClampPanel& form = program_->Form1();
  EXPECT_EQ(form.windowTitle(), "Vireo4  V1.1 - nov/2000");
  // About 1262 x 1015 outside, frame included (2 px all round offscreen).
  EXPECT_EQ(form.frameGeometry().size(), QSize(1262, 1015));
  // Every control lies inside the window: nothing needs scrolling.
  for (QWidget* w : form.findChildren<QWidget*>()) {
    // Unnamed widgets and those hidden inside the form are skipped, so only real controls must
    // fit.
    if (w->objectName().isEmpty() || !w->isVisibleTo(&form)) continue;
    // mapTo gives each control's top-left corner in form coordinates, so controls nested in panels
    // are checked against the form too.
    const QRect r(w->mapTo(&form, QPoint(0, 0)), w->size());
    EXPECT_TRUE(form.rect().contains(r)) << w->objectName().toStdString();
  }

  // The status window shows its two lines without scrolling.
  const forms::Memo& status = Status();
  // Two line spacings plus a 2 px margin must fit in the viewport height, so both status lines
  // show at once.
  EXPECT_LE(2 * status.fontMetrics().lineSpacing() + 2, status.viewport()->height());

  EXPECT_EQ(Find<QPushButton>("Vireo").text(), "Start / Update");
  EXPECT_EQ(Find<QPushButton>("OUT_ON").text(), " Stop / Reset Out");
  EXPECT_EQ(Find<QPushButton>("Change_Base_Address").text(), "CHG ADDRESS");
  EXPECT_EQ(Find<QPushButton>("About").text(), "?");
  EXPECT_EQ(Find<QLineEdit>("Base_Address_edit").text(), "0x320");
  EXPECT_EQ(Find<QPushButton>("I1_enable").text(), "On/Off");
  // Only I1 uses the lowercase "_enable" suffix; the mixed-case lookup must find nothing, and the
  // other HH buttons use "_Enable".
  EXPECT_EQ(form.findChild<QPushButton*>("I1_Enable"), nullptr);
  EXPECT_EQ(Find<QPushButton>("I4_Enable").text(), "On/Off");
  EXPECT_EQ(Find<QPushButton>("E0_3_rect_norm").text(), "R/N");
  EXPECT_EQ(Find<QPushButton>("E0_3_positive_cell").text(), "+ cell");
  EXPECT_EQ(Find<QPushButton>("I4_Cell_number").text(), "Cell #");

  // The address field sits under its labels, "DIGIDATA" over "Address:", not beside them.
  EXPECT_EQ(Find<QLabel>("DIGIDATA_label").text(), "DIGIDATA");
  EXPECT_EQ(Find<QLabel>("Address_label").text(), "Address:");
  // Walks upward from the edit: Address_label must end above the edit, then DIGIDATA_label above
  // Address_label, each also overlapping the edit horizontally.
  const QRect edit = Find("Base_Address_edit").geometry();
  QRect above = edit;
  for (const char* name : {"Address_label", "DIGIDATA_label"}) {
    const QLabel& label = Find<QLabel>(name);
    // Width comes from the drawn text's advance rather than the label width, so a wide label with
    // short text still counts as overlapping only where its letters are.
    const QRect text(label.pos(),
                     QSize(label.fontMetrics().horizontalAdvance(label.text()), label.height()));
    EXPECT_LT(text.bottom(), above.top()) << name;
    EXPECT_TRUE(text.left() < edit.right() && edit.left() < text.right()) << name;
    above = text;
  }
  EXPECT_FALSE(edit.intersects(Find("Change_Base_Address").geometry()));

  // The panel captions use the element's digits, with "=<" marking chemical direction and "=" for
  // electrical pairs.
  EXPECT_EQ(Find<QLabel>("C2_1_panel").text(), "Chem 2=<1");
  EXPECT_EQ(Find<QLabel>("E1_3_panel").text(), "Elec 1=3");
  EXPECT_EQ(Find<QLabel>("I6_panel").text(), "\"HH\" I6");

  for (int c = 0; c < 4; ++c) {
    const std::string ch = "CH" + std::to_string(c);
    EXPECT_EQ(Find<QLineEdit>((ch + "_Amp_Gain").c_str()).text(), "10");
    EXPECT_EQ(Find<QLineEdit>((ch + "_ADC_Gain").c_str()).text(), "8");
    EXPECT_EQ(Find<QLineEdit>((ch + "_Out_Gain").c_str()).text(), "100");
  }
  // Default texts for each of the 12 chemical fields; the same list applies to all 12 synapses.
  const std::vector<std::pair<const char*, const char*>> chem = {
      {"G_syn", "50.0"},    {"V_syn", "-80.0"},   {"Tau_syn", "10.0"}, {"V_thres", "-45.0"},
      {"V_slope", "10.0"},  {"a_h", "0.0"},       {"V_t_h", "-78.0"},  {"V_s_h", "7.0"},
      {"Tau_0_h", "272.0"}, {"a_T_h", "-1500.0"}, {"V_t_Th", "-42.0"}, {"V_s_Th", "-9.0"}};
  for (const std::string& c : kChemNames) {
    for (const auto& [suffix, text] : chem) {
      EXPECT_EQ(Find<QLineEdit>((c + "_" + suffix).c_str()).text(), text) << c << suffix;
    }
  }
  for (const std::string& e : kElecNames) {
    EXPECT_EQ(Find<QLineEdit>((e + "_G_e").c_str()).text(), "50.0");
  }
  const std::vector<std::pair<const char*, const char*>> hh = {
      {"G_max", "50.0"},    {"E_r", "-10.0"},     {"p", "1"},           {"q", "0"},
      {"a_m", "1.0"},       {"a_h", "1.0"},       {"V_t_m", "-78.0"},   {"V_t_h", "-78.0"},
      {"V_s_m", "7.0"},     {"V_s_h", "7.0"},     {"Tau_0_m", "272.0"}, {"Tau_0_h", "272.0"},
      {"a_T_m", "-1500.0"}, {"a_T_h", "-1500.0"}, {"V_t_Tm", "-42.0"},  {"V_t_Th", "-42.0"},
      {"V_s_Tm", "-9.0"},   {"V_s_Th", "-9.0"}};
  for (const std::string& h : kHHNames) {
    for (const auto& [suffix, text] : hh) {
      const std::string name = h + "_" + suffix;
      // I5_E_r alone starts as "-10"; the Start/Update test shows it converts to the same value as
      // "-10.0".
      EXPECT_EQ(Find<QLineEdit>(name.c_str()).text(), name == "I5_E_r" ? "-10" : text) << name;
    }
  }
}

TEST_F(Vireo4Test, EveryControlHasItsOwnName) {
  Start(false);
  std::set<QString> names;
  for (QObject* o : program_->Form1().findChildren<QObject*>()) {
    // Names starting with "qt_" belong to Qt's own internal children and are left out of the
    // uniqueness check.
    if (o->objectName().isEmpty() || o->objectName().startsWith("qt_")) continue;
    // set::insert returns false in .second for a name already seen, so each duplicate fails once
    // with its name.
    EXPECT_TRUE(names.insert(o->objectName()).second) << o->objectName().toStdString();
  }
  // 12 channel fields, 12 x 12 chemical, 6 x 1 electrical, 8 x 18 HH, the base address.
  EXPECT_EQ(program_->Form1().findChildren<QLineEdit*>().size(), 12 + 144 + 6 + 144 + 1);
  // 26 On/Off, 6 R/N, 6 "+ cell", 8 "Cell #", and the four of the window.
  EXPECT_EQ(program_->Form1().findChildren<QPushButton*>().size(), 26 + 6 + 6 + 8 + 4);
  // One status per element, rectifier and two cells per electrical, cell per HH, status window.
  EXPECT_EQ(program_->Form1().findChildren<forms::Memo*>().size(), 26 + 18 + 8 + 1);
}

// ------------------------------------------------------------------------------------------
// Start/Update

TEST_F(Vireo4Test, StartUpdateWithDefaultsTransfersTheSIValuesAndStartsClamping) {
  Start(true);
  Click("C1_2_enable");
  Click("E1_3_enable");
  Click("I5_Enable");
  // Clearing after the toggles means the log holds only what the Start/Update press itself did.
  bus_.ClearLog();
  Click("Vireo");
  // The press starts the clamp loop; Running reports it until StopLoops.
  EXPECT_EQ(Loops().Running(), Kind::kClamp);
  EXPECT_EQ(Status().Lines(), QStringList({"Dynamic Clamping...",
                                           "New parameters? -> change and press Start/Update"}));
  // Red marks the clamping run state.
  EXPECT_EQ(Status().Colour(), forms::clRed());
  for (const std::string& e : AllElements()) {
    const bool on = e == "C1_2" || e == "E1_3" || e == "I5";
    EXPECT_EQ(PanelColour(e), on ? forms::clYellow() : forms::clBtnFace()) << e;
  }
  // Stopped before the models are read, so the loop thread no longer touches them.
  Loops().StopLoops();

  // The window's own board steps come first in the log, before any pass of the loop.
  const auto log = bus_.Log();
  // Start/Update repeats the probe and the timer and channel-list programming that start-up did.
  const auto board = Join({ProbeFound(), Timer(), ChannelList(0x6000)});
  ASSERT_GE(log.size(), board.size());
  EXPECT_EQ(std::vector<io::Access>(log.begin(), log.begin() + static_cast<long>(board.size())),
            board);

  const FourCellState& s = state;
  EXPECT_TRUE(s.is_clamping);
  EXPECT_FALSE(s.is_disconnected);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(s.amp_gain[c], 10.0);
    EXPECT_EQ(s.scan_gain_codes[c], 0x6000);
    EXPECT_EQ(s.adc_volts_per_count[c], 0.0006103515625);
    EXPECT_DOUBLE_EQ(s.out_gain[c], 0.1);
  }
  const ChemicalSynapse& c = s.chem_synapses[4];
  EXPECT_TRUE(c.enabled);
  // Field values convert to SI units: G_syn "50.0" times 1e-9 gives 5e-8.
  EXPECT_DOUBLE_EQ(c.G_syn, 5e-8);
  // Voltages are scaled by 1e-3: "-80.0" becomes -0.08.
  EXPECT_DOUBLE_EQ(c.V_syn, -0.08);
  // Time constants are scaled by 1e-3 as well: "10.0" becomes 0.01.
  EXPECT_DOUBLE_EQ(c.Tau_syn, 0.01);
  EXPECT_DOUBLE_EQ(c.V_thres, -0.045);
  EXPECT_DOUBLE_EQ(c.V_slope, 0.01);
  EXPECT_EQ(c.a_h, 0.0);
  EXPECT_DOUBLE_EQ(c.V_t_h, -0.078);
  EXPECT_DOUBLE_EQ(c.V_s_h, 0.007);
  EXPECT_DOUBLE_EQ(c.Tau_0_h, 0.272);
  // "-1500.0" scaled by 1e-3 gives -1.5.
  EXPECT_DOUBLE_EQ(c.a_T_h, -1.5);
  EXPECT_DOUBLE_EQ(c.V_t_Th, -0.042);
  EXPECT_DOUBLE_EQ(c.V_s_Th, -0.009);
  EXPECT_EQ(c.PreCell(), 1);
  EXPECT_EQ(c.PostCell(), 2);

  const ElectricalSynapse& e = s.elec_synapses[4];  // E1_3, + cell still the lower one
  EXPECT_TRUE(e.enabled);
  EXPECT_FALSE(e.rectifying);
  EXPECT_EQ(e.PositiveCell(), 1);
  EXPECT_EQ(e.NegativeCell(), 3);
  EXPECT_DOUBLE_EQ(e.G_e, 5e-8);

  const HHCurrent& h = s.hh_currents[5];
  EXPECT_TRUE(h.enabled);
  EXPECT_DOUBLE_EQ(h.E_r, -0.01);  // "-10", the same value as "-10.0"
  // The exponents p and q come from the integer fields "1" and "0".
  EXPECT_EQ(h.p, 1u);
  EXPECT_EQ(h.q, 0u);
  EXPECT_EQ(h.a_m, 1.0);
  EXPECT_DOUBLE_EQ(h.V_s_Tm, -0.009);
  EXPECT_DOUBLE_EQ(h.a_T_h, -1.5);
  // Elements left off keep enabled false after the transfer.
  EXPECT_FALSE(s.chem_synapses[0].enabled);
  EXPECT_TRUE(errors_.messages.empty());
}

TEST_F(Vireo4Test, TwoPressesLeaveOneClampLoopAndResetEverySwitchedOnElementTwice) {
  Start(false);
  Click("C0_1_enable");
  Click("I2_Enable");
  // The first run and stop leave clamp state from which the later presses must each reset.
  Click("Vireo");
  Loops().StopLoops();
  // Kinetic state that only a Reset brings back (the recorder's time base never advances,
  // so a loop pass leaves it alone); the switched-off C0_2 must keep its own.
  state.chem_synapses[0].s_prev = 0.5;
  state.hh_currents[2].m_prev = 0.5;
  state.chem_synapses[1].s_prev = 0.25;

  // This press resets the enabled elements and starts a loop; the next press replaces it.
  Click("Vireo");
  const auto window = std::this_thread::get_id();
  bus_.ClearLog();
  Click("Vireo");
  // Only the window thread clears the log before this press, so loop accesses logged afterwards
  // come from a loop still running.
  EXPECT_EQ(Loops().Running(), Kind::kClamp);
  // Wait (bounded) for the loop's first pass, then count the threads that reached the board.
  for (int i = 0; i < 2000; ++i) {
    bool loop_seen = false;
    for (const io::Access& a : bus_.Log()) loop_seen |= a.thread != window;
    if (loop_seen) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Loops().StopLoops();
  std::set<std::thread::id> loop_threads;
  for (const io::Access& a : bus_.Log()) {
    if (a.thread != window) loop_threads.insert(a.thread);
  }
  // A single foreign thread id means the repeated press left exactly one loop writing to the
  // board.
  EXPECT_EQ(loop_threads.size(), 1u);
  // Reset returns the switched-on synapse and HH current to zero kinetic state.
  EXPECT_EQ(state.chem_synapses[0].s_prev, 0.0);
  EXPECT_EQ(state.hh_currents[2].m_prev, 0.0);
  // The switched-off C0_2 (index 1) is not reset and keeps its 0.25.
  EXPECT_EQ(state.chem_synapses[1].s_prev, 0.25);
}

TEST_F(Vireo4Test, EveryElementOffStillProgramsTheBoardAndClamps) {
  Start(false);
  bus_.ClearLog();
  Click("Vireo");
  EXPECT_EQ(Loops().Running(), Kind::kClamp);
  Loops().StopLoops();
  const auto log = bus_.Log();
  // With no board the window still writes the timer and channel list on Start/Update, unlike
  // start-up.
  const auto board = Join({ProbeMissing(), Timer(), ChannelList(0x6000)});
  ASSERT_GE(log.size(), board.size());
  // std::equal checks only that the log begins with these rows; loop accesses may follow.
  EXPECT_TRUE(std::equal(board.begin(), board.end(), log.begin()));
  for (const std::string& e : AllElements()) EXPECT_EQ(PanelColour(e), forms::clBtnFace());
  for (const ChemicalSynapse& c : state.chem_synapses) EXPECT_FALSE(c.enabled);
  // Clamping turns the status red even when nothing is switched on.
  EXPECT_EQ(Status().Colour(), forms::clRed());
}

TEST_F(Vireo4Test, PositiveCellAndCellNumberReachTheModels) {
  Start(false);
  Click("E1_3_enable");
  // One click swaps E1_3 so cell 3 becomes positive.
  Click("E1_3_positive_cell");
  Click("E0_2_enable");
  Click("E0_2_rect_norm");
  Click("I5_Enable");
  Click("I5_Cell_number");
  // Two clicks move I5 from cell 0 to cell 2.
  Click("I5_Cell_number");
  Click("Vireo");
  Loops().StopLoops();
  EXPECT_EQ(state.elec_synapses[4].PositiveCell(), 3);
  EXPECT_EQ(state.elec_synapses[4].NegativeCell(), 1);
  EXPECT_EQ(state.elec_synapses[1].PositiveCell(), 0);
  EXPECT_EQ(state.elec_synapses[1].NegativeCell(), 2);
  // E0_2_rect_norm set rectifying on index 1 while its cells kept the default order.
  EXPECT_TRUE(state.elec_synapses[1].rectifying);
  EXPECT_EQ(state.hh_currents[5].Cell(), 2);
}

TEST_F(Vireo4Test, ABadGainFieldStopsStartUpdateWithTheConversionMessage) {
  struct Case {
    const char* field;
    const char* text;
    std::string message;
  };
  // The ADC gain field takes integers only, while Amp and Out gain take floating point; the "C"
  // locale makes the comma unacceptable.
  const std::vector<Case> cases = {
      {"CH2_ADC_Gain", "8.0", "'8.0' is not a valid integer value."},
      {"CH0_Amp_Gain", "10,5", "'10,5' is not a valid floating point value."},  // "C" locale
      {"CH3_Out_Gain", "", "'' is not a valid floating point value."},
  };
  // The current numeric locale is saved here and restored after the cases, so later tests see it
  // unchanged.
  const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "C");  // a point locale
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // TearDown then SetUp gives each case a fresh window, recorder and state.
    TearDown();
    SetUp();
    Start(true);
    Click("C0_1_enable");
    Type(c.field, c.text);
    errors_.messages.clear();
    bus_.ClearLog();
    Click("Vireo");
    // Exactly one conversion message is expected per bad press.
    EXPECT_EQ(errors_.messages, std::vector<std::string>{c.message});
    // The failed press starts no loop.
    EXPECT_EQ(Loops().Running(), Kind::kNone);
    EXPECT_TRUE(state.is_clamping);
    EXPECT_EQ(PanelColour("C0_1"), forms::clBtnFace());  // never reached
    // The status keeps the start-up line because the run state change never happened.
    EXPECT_EQ(Status().Lines()[0], "Good News: Digidata 1200A board found!!!");
  }
  std::setlocale(LC_NUMERIC, numeric.c_str());
  // An ADC gain error comes before the board steps: nothing reached the board.
  TearDown();
  SetUp();
  Start(true);
  Type("CH1_ADC_Gain", "8.0");
  bus_.ClearLog();
  Click("Vireo");
  // An empty log shows the ADC gain is parsed before any probe or programming step.
  EXPECT_TRUE(bus_.Log().empty());
}

TEST_F(Vireo4Test, AnAdcGainOfThreeActsAsGainOne) {
  Start(false);
  Type("CH1_ADC_Gain", "3");
  // A leading space and a 0x prefix are accepted, so " 0x4" reads as gain 4.
  Type("CH2_ADC_Gain", " 0x4");
  bus_.ClearLog();
  Click("Vireo");
  Loops().StopLoops();
  EXPECT_TRUE(errors_.messages.empty());
  // Gain 8 gives code 0x6000, gain 4 gives 0x4000, and gain 3, like gain 1, gives 0.
  EXPECT_EQ(state.scan_gain_codes,
            (std::array<std::uint16_t, kScanPositions>{0x6000, 0, 0x4000, 0x6000}));
  // Gain 3 gives the gain-1 value 0.0048828125; gain 4 gives a quarter of that, 0.001220703125.
  EXPECT_EQ(state.adc_volts_per_count[1], 0.0048828125);
  EXPECT_EQ(state.adc_volts_per_count[2], 0.001220703125);
}

TEST_F(Vireo4Test, ABadFieldLeavesThePartialTransferStanding) {
  Start(true);
  Click("Vireo");  // clamping, C0_1 and C1_0 still off and button face
  Click("C0_1_enable");
  Click("C1_0_enable");
  // C0_1 comes before C1_0 in the transfer, so its fields are read before the bad one.
  Type("C0_1_G_syn", "20");
  Type("C1_0_G_syn", "30");
  Type("C1_0_V_syn", "-70");
  Type("C1_0_Tau_syn", "5");
  // The transfer reads G_syn, V_syn and Tau_syn for C1_0 before V_thres, so those three land and
  // everything after stops.
  Type("C1_0_V_thres", "-45.O");           // a letter O
  state.chem_synapses[3].V_slope = 0.123;  // untouched before the bad field
  Click("Vireo");
  EXPECT_EQ(errors_.messages,
            std::vector<std::string>{"'-45.O' is not a valid floating point value."});
  // The bad field stops the press, so no loop is left running, though the first press had one.
  EXPECT_EQ(Loops().Running(), Kind::kNone);
  EXPECT_TRUE(state.is_clamping);
  EXPECT_FALSE(state.is_disconnected);
  const ChemicalSynapse& c01 = state.chem_synapses[0];
  EXPECT_TRUE(c01.enabled);
  EXPECT_DOUBLE_EQ(c01.G_syn, 2e-8);
  // C0_1 was fully transferred and enabled before the error, so its panel turns yellow.
  EXPECT_EQ(PanelColour("C0_1"), forms::clYellow());
  const ChemicalSynapse& c10 = state.chem_synapses[3];
  // The element is reset, but enabled is set only after all its fields are read, which the error
  // prevents.
  EXPECT_FALSE(c10.enabled);  // reset, never enabled
  // "30" scaled by 1e-9 gives 3e-8.
  EXPECT_DOUBLE_EQ(c10.G_syn, 3e-8);
  EXPECT_DOUBLE_EQ(c10.V_syn, -0.07);
  EXPECT_DOUBLE_EQ(c10.Tau_syn, 0.005);
  EXPECT_EQ(c10.V_slope, 0.123);
  EXPECT_EQ(PanelColour("C1_0"), forms::clBtnFace());
  // The status still shows the clamping lines written by the first press.
  EXPECT_EQ(Status().Lines(), QStringList({"Dynamic Clamping...",
                                           "New parameters? -> change and press Start/Update"}));
  EXPECT_EQ(Status().Colour(), forms::clRed());
}

TEST_F(Vireo4Test, ExponentsMustBeIntegersFromZeroToSixteen) {
  struct Case {
    const char* field;
    const char* text;
    std::string message;  // empty: accepted
  };
  // "0x10" is hex 16 and accepted; 17 and -1 fall outside 0 to 16; "1.0" fails integer parsing
  // first and gets the integer message instead.
  const std::vector<Case> cases = {
      {"I3_p", "0", ""},
      {"I3_p", "16", ""},
      {"I3_q", "0x10", ""},
      {"I3_p", "17", "'17' is not a valid exponent (0 to 16)."},
      {"I3_q", "-1", "'-1' is not a valid exponent (0 to 16)."},
      {"I3_p", "1.0", "'1.0' is not a valid integer value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.text);
    TearDown();
    SetUp();
    Start(false);
    Click("I3_Enable");
    Type(c.field, c.text);
    Type("I3_a_h", "0.5");  // read after q: shows whether the transfer got past it
    Click("Vireo");
    // StopLoops runs in both branches, so the models are read with no loop active.
    Loops().StopLoops();
    if (c.message.empty()) {
      EXPECT_TRUE(errors_.messages.empty());
      EXPECT_TRUE(state.hh_currents[3].enabled);
      EXPECT_EQ(state.hh_currents[3].a_h, 0.5);
    } else {
      EXPECT_EQ(errors_.messages, std::vector<std::string>{c.message});
      EXPECT_FALSE(state.hh_currents[3].enabled);
      // a_h still differs from 0.5, showing the transfer stopped at the bad exponent before
      // reading a_h.
      EXPECT_NE(state.hh_currents[3].a_h, 0.5);
      // The HH panel is never highlighted after a failed transfer.
      EXPECT_EQ(PanelColour("I3"), forms::clBtnFace());
    }
  }
}

// ------------------------------------------------------------------------------------------
// Toggles and selectors

TEST_F(Vireo4Test, OnOffAndRectifierButtonsFlipTheirEntryAndIndicator) {
  Start(false);
  struct Toggle {
    const char* button;
    const char* indicator;
    bool* entry;
    const char* on;
    const char* off;
  };
  // Each entry holds a pointer into the shared state, so a click's effect on the entry is read
  // directly; the indices follow the name arrays, for example C2_1 at 7 and C3_2 at 11.
  const std::vector<Toggle> toggles = {
      {"C2_1_enable", "C2_1_status", &state.chem_enabled[7], "ON", "OFF"},
      {"C3_2_enable", "C3_2_status", &state.chem_enabled[11], "ON", "OFF"},
      {"E2_3_enable", "E2_3_status", &state.elec_enabled[5], "ON", "OFF"},
      {"E0_3_rect_norm", "E0_3_rectifier_status", &state.elec_rectify[2], "RECT", "STD"},
      {"I0_Enable", "I0_status", &state.hh_enabled[0], "ON", "OFF"},
      {"I1_enable", "I1_status", &state.hh_enabled[1], "ON", "OFF"},
      {"I7_Enable", "I7_status", &state.hh_enabled[7], "ON", "OFF"},
  };
  for (const Toggle& t : toggles) {
    SCOPED_TRACE(t.button);
    Click(t.button);
    EXPECT_TRUE(*t.entry);
    EXPECT_EQ(Lines(t.indicator), QStringList({t.on}));
    // The second click must bring both the entry and the indicator back to off.
    Click(t.button);
    EXPECT_FALSE(*t.entry);
    EXPECT_EQ(Lines(t.indicator), QStringList({t.off}));
  }
  // Every toggle was clicked twice, so no chemical entry is left on.
  int on_count = 0;
  for (bool on : state.chem_enabled) on_count += on;
  EXPECT_EQ(on_count, 0);
}

TEST_F(Vireo4Test, TogglesWhileClampingChangeOnlyThePanelUntilTheNextStartUpdate) {
  Start(false);
  Click("C0_3_enable");
  Click("Vireo");
  // The indicator shows ON at once, but the panel stays button face because the running loop was
  // not given this element.
  Click("C2_1_enable");  // on, but not yet running
  // Switching off during a run updates the indicator only; the panel stays yellow and the model
  // stays enabled.
  Click("C0_3_enable");  // off, but still running
  EXPECT_EQ(Lines("C2_1_status"), QStringList({"ON"}));
  EXPECT_EQ(PanelColour("C2_1"), forms::clBtnFace());
  EXPECT_EQ(Lines("C0_3_status"), QStringList({"OFF"}));
  EXPECT_EQ(PanelColour("C0_3"), forms::clYellow());
  Loops().StopLoops();
  // The models keep what the last Start/Update gave: C2_1 (index 7) off and C0_3 (index 2) on.
  EXPECT_FALSE(state.chem_synapses[7].enabled);
  EXPECT_TRUE(state.chem_synapses[2].enabled);
}

TEST_F(Vireo4Test, PlusCellSwapsThePairAndCellNumberCycles) {
  Start(false);
  Click("E1_3_positive_cell");
  // One click makes the higher cell of E1_3 positive; a second click swaps it back.
  EXPECT_EQ(state.elec_positive_cell[4], 3);
  EXPECT_EQ(Lines("E1_3_pos_cell"), QStringList({"3"}));
  EXPECT_EQ(Lines("E1_3_neg_cell"), QStringList({"1"}));
  Click("E1_3_positive_cell");
  EXPECT_EQ(state.elec_positive_cell[4], 1);
  EXPECT_EQ(Lines("E1_3_pos_cell"), QStringList({"1"}));
  EXPECT_EQ(Lines("E1_3_neg_cell"), QStringList({"3"}));
  // E0_2 starts with cell 0 positive; one click makes 2 positive and 0 negative.
  Click("E0_2_positive_cell");
  EXPECT_EQ(state.elec_positive_cell[1], 2);
  EXPECT_EQ(Lines("E0_2_pos_cell"), QStringList({"2"}));
  EXPECT_EQ(Lines("E0_2_neg_cell"), QStringList({"0"}));

  // The cell number runs 0, 1, 2, 3 and wraps to 0, so four clicks return to the start.
  for (const char* expected : {"1", "2", "3", "0"}) {
    Click("I6_Cell_number");
    EXPECT_EQ(Lines("I6_Cell_number_status"), QStringList({expected}));
  }
  EXPECT_EQ(state.hh_cell[6], 0);
}

// ------------------------------------------------------------------------------------------
// The status window's warning

std::vector<test::HeardTone> Warning() {
  // Each HeardTone pairs two numbers with the status lines shown while it plays; the warning text
  // shows on the first, third, fifth and sixth entries.
  const QStringList shown = {"Please, use the buttons to change"};
  // The tones alternate between 330 and 660, each with 500 as its second value.
  return {{330, 500, shown}, {660, 500, {}},    {330, 500, shown},
          {660, 500, {}},    {330, 500, shown}, {660, 500, shown}};
}

TEST_F(Vireo4Test, IndicatorClickInIdleFlashesThenProbesTheBoardAgain) {
  for (bool board : {true, false}) {
    SCOPED_TRACE(board ? "board" : "no board");
    TearDown();
    SetUp();
    tones_.heard.clear();
    Start(board);
    bus_.ClearLog();
    // Emitting the memo's Clicked signal directly stands in for the operator clicking an
    // indicator.
    emit Find<forms::Memo>("C1_3_status").Clicked();
    EXPECT_EQ(tones_.heard, Warning());
    // After the warning the idle window probes again and rewrites both status lines from the probe
    // result.
    EXPECT_EQ(Status().Lines(), QStringList({board ? "Good News: Digidata 1200A board found!!!"
                                                   : "Bad News: Digidata 1200A board not found!",
                                             "Turn on the Analog Demux and press Stop/Reset Out"}));
    EXPECT_EQ(bus_.Log(), board ? ProbeFound() : ProbeMissing());  // no timer, no list
    // Clicking an indicator leaves its text unchanged.
    EXPECT_EQ(Lines("C1_3_status"), QStringList({"OFF"}));
  }
}

TEST_F(Vireo4Test, StatusClickWhileClampingOrDisconnectedRestoresTheRunStateLines) {
  Start(true);
  Click("Vireo");
  // The warning plays, then the clamping lines and red colour come back, with the loop still
  // running.
  emit Status().Clicked();
  EXPECT_EQ(tones_.heard, Warning());
  EXPECT_EQ(Status().Lines(), QStringList({"Dynamic Clamping...",
                                           "New parameters? -> change and press Start/Update"}));
  EXPECT_EQ(Status().Colour(), forms::clRed());
  EXPECT_EQ(Loops().Running(), Kind::kClamp);

  Click("OUT_ON");
  tones_.heard.clear();
  const auto window = std::this_thread::get_id();
  bus_.ClearLog();
  // Any indicator click gives the same warning; while disconnected it restores the disconnected
  // lines.
  emit Find<forms::Memo>("I2_Cell_number_status").Clicked();
  EXPECT_EQ(tones_.heard, Warning());
  EXPECT_EQ(Status().Lines(),
            QStringList({"Disconnected...", "Configure the parameters and press Start/Update."}));
  // The disconnected state uses the plain window colour.
  EXPECT_EQ(Status().Colour(), forms::clWindow());
  Loops().StopLoops();
  for (const io::Access& a : bus_.Log()) EXPECT_NE(a.thread, window);  // no probe
}

// ------------------------------------------------------------------------------------------
// Stop/Reset Out

TEST_F(Vireo4Test, StopResetOutStartsTheHoldLoopFromEveryRunState) {
  Start(true);
  Click("C1_0_enable");
  Click("OUT_ON");  // from Idle
  EXPECT_EQ(Loops().Running(), Kind::kHold);
  // Stop/Reset Out sets the disconnected flag and clears the clamping flag.
  EXPECT_TRUE(state.is_disconnected);
  EXPECT_FALSE(state.is_clamping);
  EXPECT_EQ(Status().Lines(),
            QStringList({"Disconnected...", "Configure the parameters and press Start/Update."}));
  EXPECT_EQ(Status().Colour(), forms::clWindow());

  Click("Vireo");
  EXPECT_EQ(PanelColour("C1_0"), forms::clYellow());
  bus_.ClearLog();
  Click("OUT_ON");  // while clamping
  EXPECT_EQ(Loops().Running(), Kind::kHold);
  // Leaving the clamp for hold clears the highlight, while the ON indicator stays as toggled.
  EXPECT_EQ(PanelColour("C1_0"), forms::clBtnFace());
  EXPECT_EQ(Lines("C1_0_status"), QStringList({"ON"}));
  EXPECT_EQ(Status().Colour(), forms::clWindow());

  Click("OUT_ON");  // twice
  // A second press still leaves the hold loop running.
  EXPECT_EQ(Loops().Running(), Kind::kHold);
  Loops().StopLoops();
  // The hold loop does not reset the models: C1_0 (index 3) stays enabled from the last transfer.
  EXPECT_TRUE(state.chem_synapses[3].enabled);  // models keep what the last transfer gave
  // Stop/Reset Out neither probes nor programs the board from the window.
  const auto window = std::this_thread::get_id();
  for (const io::Access& a : bus_.Log()) EXPECT_NE(a.thread, window);
  for (const std::string& e : AllElements()) EXPECT_EQ(PanelColour(e), forms::clBtnFace());
}

// ------------------------------------------------------------------------------------------
// Base address

TEST_F(Vireo4Test, BaseAddressTexts) {
  struct Case {
    const char* text;
    int base;  // -1: rejected
  };
  // Hex prefixes 0x, 0X, x and $ and a leading space are accepted; plain digits are decimal, so
  // "800" is 0x320 and "320" is 0x140; "0x10320" keeps only 0x320; a trailing space, empty text, a
  // minus sign or a bad digit is rejected.
  const std::vector<Case> cases = {
      {"0x320", 0x320},  {"$320", 0x320}, {"x320", 0x320},    {"0X320", 0x320},
      {" 0x320", 0x320}, {"800", 0x320},  {"0x10320", 0x320}, {"320", 0x140},
      {"0x320 ", -1},    {"", -1},        {"-0x10", -1},      {"0x32G", -1},
  };
  for (bool running : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("'") + c.text + (running ? "' while clamping" : "' idle"));
      TearDown();
      SetUp();
      // Both candidate ID ports answer 3, so any accepted base, 0x320 or 0x140, finds a board.
      bus_.SetDefault(kBoardId, 3);
      bus_.SetDefault(0x142, 3);
      Start(true);
      if (running) Click("Vireo");
      const QStringList before = Status().Lines();
      Type("Base_Address_edit", c.text);
      Click("Change_Base_Address");
      // Changing the base never starts or stops a loop; it only keeps whatever was running.
      EXPECT_EQ(Loops().Running(), running ? Kind::kClamp : Kind::kNone);
      Loops().StopLoops();
      if (c.base < 0) {
        EXPECT_EQ(errors_.messages, std::vector<std::string>{std::string("'") + c.text +
                                                             "' is not a valid integer value."});
        // A rejected text leaves the board ID port at its old 0x322.
        EXPECT_EQ(board_registers.board_id, 0x322);
        EXPECT_EQ(Status().Lines(), before);
      } else {
        EXPECT_TRUE(errors_.messages.empty());
        // An accepted base sets the ID port to base | 0x02, for example 0x140 | 0x02 = 0x142.
        EXPECT_EQ(board_registers.board_id, c.base | 0x02);
        EXPECT_EQ(Status().Lines(),
                  QStringList({"Good News: Digidata 1200A board found!!!",
                               "Turn on the Analog Demux and press Stop/Reset Out"}));
      }
      // The status colour follows the run state, not the probe result.
      EXPECT_EQ(Status().Colour(), running ? forms::clRed() : forms::clWindow());
    }
  }
}

TEST_F(Vireo4Test, BaseChangeProgramsTheBoardOnlyWhereOneAnswersAndKeepsTheLoopGoing) {
  Start(true);
  Click("Vireo");
  Type("Base_Address_edit", "0x300");
  const auto window = std::this_thread::get_id();
  bus_.ClearLog();
  // The recorder answers 0xFF at 0x302, so the new base reports no board while the clamp loop
  // keeps running.
  Click("Change_Base_Address");  // nothing answers at 0x300
  EXPECT_EQ(Status().Lines(), QStringList({"Bad News: Digidata 1200A board not found!"}));
  EXPECT_EQ(Loops().Running(), Kind::kClamp);
  Loops().StopLoops();
  std::vector<io::Access> from_window;
  for (const io::Access& a : bus_.Log()) {
    if (a.thread == window) from_window.push_back(a);
  }
  // Only the single probe read came from the window thread: no timer or list writes where nothing
  // answers.
  EXPECT_EQ(from_window, std::vector<io::Access>{R8(0x302, 0xFF)});

  Click("Vireo");
  Type("Base_Address_edit", "0x320");
  bus_.ClearLog();
  Click("Change_Base_Address");
  Loops().StopLoops();
  from_window.clear();
  for (const io::Access& a : bus_.Log()) {
    if (a.thread == window) from_window.push_back(a);
  }
  // Where a board answers, the window probes and reprograms the timer and the list at the new
  // base.
  EXPECT_EQ(from_window, Join({ProbeFound(), Timer(), ChannelList(0x6000)}));
  // The status click after it brings back the clamping lines on the red window.
  Click("Vireo");
  emit Status().Clicked();
  // The status click brings back the first clamping line, though the base change had overwritten
  // it.
  EXPECT_EQ(Status().Lines()[0], "Dynamic Clamping...");
}

// ------------------------------------------------------------------------------------------
// Shut-down

TEST_F(Vireo4Test, ClosingTheProgramStopsTheLoopAndWritesNothingToTheBoard) {
  Start(false);
  Click("Vireo");
  const auto window = std::this_thread::get_id();
  bus_.ClearLog();
  // Waits up to about two seconds for the loop's first board access, so the loop is running when
  // the program closes.
  for (int i = 0; i < 2000 && bus_.LogSize() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Destroying the program must stop its loop before it returns.
  program_.reset();
  const std::size_t after_close = bus_.LogSize();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Twenty milliseconds with no new entries show no loop thread is still writing.
  EXPECT_EQ(bus_.LogSize(), after_close);  // the loop is gone
  // Closing writes nothing from the window thread, so every logged access came from the loop.
  for (const io::Access& a : bus_.Log()) EXPECT_NE(a.thread, window);
}

// ------------------------------------------------------------------------------------------
// About box

TEST_F(Vireo4Test, AboutBoxOpensAndClosesAgainAndAgain) {
  Start(false);
  panel::AboutBox& about = program_->AboutBox();
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.findChild<QLabel*>("ProductName")->text(), "VIREO4 V1.1");
  EXPECT_EQ(about.findChild<QPushButton*>("OKBtn")->text(), "&OK");
  const QRect panel_rect = about.findChild<QWidget*>("Panel1")->geometry();
  // Panel1 is 281 x 161 at (8, 8); the icon fills it less a 2 px border on each side.
  EXPECT_EQ(panel_rect, QRect(8, 8, 281, 161));
  EXPECT_EQ(about.findChild<QWidget*>("ProgramIcon")->geometry(), QRect(2, 2, 277, 157));
  // Shown: 309 x 240 outside, frame included; Panel1's bevels lowered outside, raised inside.
  QSize outer;
  QImage panel_shown;
  // Four rounds alternate closing with OK and with the window's close button, checking the box can
  // be shown again after each.
  for (int round = 0; round < 4; ++round) {
    const bool use_ok = round % 2 == 0;
    int shown = 0;
    // The zero-delay timer fires inside the modal loop that the About click opens, so it can
    // inspect the shown box and then close it.
    QTimer::singleShot(0, &about, [&] {
      // Counts only a showing that was both visible and modal.
      shown += about.isVisible() && about.isModal();
      outer = about.frameGeometry().size();
      panel_shown = about.findChild<QWidget*>("Panel1")->grab().toImage();
      if (use_ok)
        about.findChild<QPushButton*>("OKBtn")->click();
      else
        about.close();  // the window's own close button
    });
    Click("About");
    // The callback ran exactly once per round, so the box was shown once and Click returned only
    // after it closed.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(outer, QSize(309, 240));
  }
  EXPECT_TRUE(errors_.messages.empty());

  // The bevel colours are read from the box's own palette so the pixel checks follow the current
  // style.
  const QRgb light = about.palette().color(QPalette::Light).rgb();
  const QRgb dark = about.palette().color(QPalette::Dark).rgb();
  ASSERT_EQ(panel_shown.size(), QSize(281, 161));
  // Row 80 is about mid-height of the 161-pixel panel; columns 0 and 280 are the outer bevel,
  // columns 1 and 279 the inner one.
  EXPECT_EQ(panel_shown.pixel(0, 80), dark);     // outer, left: lowered
  EXPECT_EQ(panel_shown.pixel(280, 80), light);  // outer, right
  EXPECT_EQ(panel_shown.pixel(1, 80), light);    // inner, left: raised
  EXPECT_EQ(panel_shown.pixel(279, 80), dark);   // inner, right
}

}  // namespace
}  // namespace vireo
