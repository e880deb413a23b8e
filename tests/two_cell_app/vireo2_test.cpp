// The Vireo2 window on Qt's offscreen platform, driven as the operator would: controls found
// by their names and clicked, the recorder as the board, a recording tone sink and a
// capturing error display. Tests that start the loop stop it before they look at the models.
#include "two_cell/app/vireo2.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "panel/about_box.h"
#include "platform/ioport/recording_bus.h"
#include "tests/panel/qt_support.h"

namespace vireo {
namespace {

using io::R8;
using io::W16;
using io::W8;
using two_cell::LoopControl;
using two_cell::state;
using Kind = LoopControl::Kind;

// Equals the default base 0x320 with 0x02 ORed in, the same form the base-change test expects as
// `c.base | 0x02`; the bad-text test checks that the register still holds it.
constexpr std::uint16_t kBoardId = 0x322;
// The single status line after a probe that finds the board, whether at start-up, on an idle
// restore or on a base change.
const char* const kGood = "Good News: Digidata 1200A board found!!!";
// The single status line when the probe read finds no board; the board-less cases see only this
// line.
const char* const kBad = "Bad News: Digidata 1200A board not found!";
// The two lines the status window shows from Start/Update onward; a click on the status window
// while clamping brings these back rather than a probe line.
const QStringList kClampingLines = {"Dynamic Clamping...",
                                    "New parameters? -> change and press Start/Update"};
// The two lines after Stop/Reset Out, kept until the next Start/Update; a restore while
// disconnected shows these again.
const QStringList kDisconnectedLines = {"Disconnected...",
                                        "Configure the parameters and press Start/Update."};

// Port rows of the board steps; `base` is the board's I/O base.
std::vector<io::Access> ProbeFound(std::uint16_t base = 0x320) {
  // Offsets are ORed onto `base`, which works as an addition for the bases used here (0x320,
  // 0x300) because their low five bits are clear: 0x320 | 0x1A is 0x33A. The first row is a read
  // answered 3; the other three are 16-bit writes.
  return {R8(base | 0x02, 3), W16(base | 0x08, 0x40), W16(base | 0x0A, 0x00),
          W16(base | 0x1A, 0x7F)};
}
// A missing board answers the probe read with 0xFF, and the probe writes nothing further; the zero
// words that follow come from `ZeroWords`.
std::vector<io::Access> ProbeMissing(std::uint16_t base = 0x320) {
  return {R8(base | 0x02, 0xFF)};
}
// Select 1 and the zero word, then select 2 and the zero word: no current on either cell.
std::vector<io::Access> ZeroWords(std::uint16_t base = 0x320) {
  return {W16(base | 0x08, 1), W16(base, 0x0000), W16(base | 0x08, 2), W16(base, 0x0000)};
}
// Fixed ports with no `base` parameter, so these rows only match runs whose base is 0x320; every
// base-change case with a board uses 0x320. The rows include two reads answered 0xFF and are
// replayed as they stand.
std::vector<io::Access> Timer() {
  return {W8(0x336, 0x34), W8(0x330, 0),    W8(0x330, 0),    W8(0x336, 0x74), W8(0x332, 0x20),
          W8(0x332, 0),    W8(0x336, 0xB4), W8(0x334, 0),    W8(0x334, 0),    W8(0x336, 0x80),
          R8(0x334, 0xFF), R8(0x334, 0xFF), W8(0x336, 0x74), W8(0x332, 0),    W8(0x332, 0)};
}
// Two list entries: channel 0, then channel 1 marked as the last.
std::vector<io::Access> ChannelList(std::uint16_t code0 = 0x6000, std::uint16_t code1 = 0x6000) {
  // The last entry adds 0x101 and 0x8000 to `code1`: the default 0x6000 gives 0xE101, and 0x4000
  // gives 0xC101. The cast is needed because the sum is an `int`.
  return {W16(0x328, 0x50), W16(0x32E, code0),
          W16(0x32E, static_cast<std::uint16_t>(code1 + 0x101 + 0x8000)), W16(0x328, 0x40)};
}
using test::Join;

// Index order matters: entry i names the block whose model is `chem_synapses[i]`, as the start-up
// test pairs them.
const std::vector<std::string> kChemNames = {"C0_1_a", "C1_0_a", "C0_1_b", "C1_0_b"};
const std::vector<std::string> kElecNames = {"E0_1_a", "E0_1_b"};
// Eight names; entry k matches index k of `hh_enabled`, `hh_cell` and `hh_currents`.
const std::vector<std::string> kHHNames = {"I0", "I1", "I2", "I3", "I4", "I5", "I6", "I7"};

// Two electrical, eight HH and four chemical names, fourteen in all, matching the fourteen
// `_panel` captions the block test counts.
std::vector<std::string> AllElements() {
  std::vector<std::string> all = kElecNames;
  all.insert(all.end(), kHHNames.begin(), kHHNames.end());
  all.insert(all.end(), kChemNames.begin(), kChemNames.end());
  return all;
}

// Each test builds the Vireo2 program over the shared `two_cell::state`. The helpers used below
// (`Start`, `Click`, `Type`, `Find`, `Status`, `Lines`, `PanelColour`) and the members `bus_`,
// `errors_`, `tones_` and `program_` come from this base.
class Vireo2Test : public test::ProgramFixture<two_cell::Vireo2, TwoCellState, two_cell::state> {
 protected:
  // Where a control sits in the window's client area.
  QRect InWindow(const std::string& name) {
    // Mapping the widget's origin into the form gives client-area coordinates, so the layout table
    // holds whatever frame the platform draws.
    QWidget& w = Find(name);
    return QRect(w.mapTo(&program_->Form1(), QPoint(0, 0)), w.size());
  }
  // The accesses made from the window's thread (the test's own), in order.
  std::vector<io::Access> FromWindow() const {
    // This only works because the recording bus stores the calling thread with each access. The
    // test body runs on the window's thread, so every loop-thread access is dropped.
    std::vector<io::Access> rows;
    for (const io::Access& a : bus_.Log()) {
      if (a.thread == std::this_thread::get_id()) rows.push_back(a);
    }
    return rows;
  }
  // Waits (bounded) until the loop thread has written `words` DAC data words.
  void WaitForLoopWords(int words) {
    // At most 2000 rounds with a 1 ms sleep each, so the wait is bounded at roughly two seconds or
    // more, while the log is rescanned from the start every round.
    for (int i = 0; i < 2000; ++i) {
      int seen = 0;
      for (const io::Access& a : bus_.Log()) {
        // Building the expected row from the access's own value matches any 16-bit write to port
        // 0x320, whatever word was written; only accesses from other threads count.
        seen += a.thread != std::this_thread::get_id() && a == W16(0x320, a.value);
      }
      if (seen >= words) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // `FAIL()` returns from this helper only; the calling test goes on and its later expectations
    // still run.
    FAIL() << "the loop wrote fewer than " << words << " words";
  }
};

// ------------------------------------------------------------------------------------------
// The window

TEST_F(Vireo2Test, TheWindowFollowsTheLayoutTable) {
  // `false` makes the probe miss, as the start-up test shows; layout does not depend on the board.
  Start(false);
  panel::ClampPanel& form = program_->Form1();
  EXPECT_EQ(form.windowTitle(), "Vireo2 V0 - nov/2000");
  // 1087 x 849 is the outer size: the client area is what the platform's frame (2 px all
  // round offscreen, the window manager's decorations on a desktop) leaves of it.
  const QMargins frame(form.geometry().left() - form.frameGeometry().left(),
                       form.geometry().top() - form.frameGeometry().top(),
                       form.frameGeometry().right() - form.geometry().right(),
                       form.frameGeometry().bottom() - form.geometry().bottom());
  // With a zero frame the outer and client sizes would coincide, and the next two checks could not
  // tell which size carries 1087 x 849.
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(form.frameGeometry().size(), QSize(1087, 849));
  // With the 2 px offscreen frame on each side, the client size is 1083 x 845.
  EXPECT_EQ(form.size(), QSize(1087, 849).shrunkBy(frame));
  // Equal minimum and maximum sizes mean the form cannot be resized.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());  // fixed, as designed
  // Centred on the desktop: placed before the frame was known, so off by at most the frame.
  const QPoint off = form.frameGeometry().center() -
                     QGuiApplication::primaryScreen()->availableGeometry().center();
  // The allowed offset on each axis is the larger of the two frame sides on that axis.
  EXPECT_LE(std::abs(off.x()), std::max(frame.left(), frame.right()));
  EXPECT_LE(std::abs(off.y()), std::max(frame.top(), frame.bottom()));
  EXPECT_EQ(form.Colour(), forms::clBtnFace());
  EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 11);

  struct Place {
    const char* name;
    QRect rect;
  };
  // Client-area rectangles as x, y, width, height. For example, `Base_Address_edit` at (360, 112)
  // lies inside `Board_bevel`, which spans 312 to 449 across and 56 to 185 down.
  const std::vector<Place> table = {
      // the six framed regions
      {"Elec_bevel", {48, 0, 257, 201}},
      {"Board_bevel", {312, 56, 137, 129}},
      {"Channel_bevel", {456, 16, 345, 113}},
      {"Status_bevel", {456, 136, 345, 49}},
      {"Chem_bevel", {0, 208, 1073, 201}},
      {"HH_bevel", {0, 416, 1073, 401}},
      // electrical region
      {"E0_1_a_block", {56, 8, 113, 185}},
      {"E0_1_b_block", {184, 8, 113, 185}},
      // board region
      {"DIGIDATA_label", {320, 64, 121, 17}},
      {"Address_label", {344, 88, 81, 17}},
      {"Base_Address_edit", {360, 112, 41, 21}},
      {"Change_Base_Address", {320, 144, 121, 33}},
      // loose buttons
      {"About", {424, 16, 25, 25}},
      {"Vireo", {856, 16, 185, 73}},
      {"OUT_ON", {856, 96, 185, 81}},
      // channel table
      {"IN_label", {512, 40, 26, 17}},
      {"OUT_label", {496, 88, 36, 17}},
      {"AMP_X_label", {584, 40, 50, 17}},
      {"ADC_X_label", {584, 64, 50, 17}},
      {"mV_nA_label", {584, 96, 50, 17}},
      {"Ch_0_label", {656, 16, 41, 17}},
      {"Ch_1_label", {720, 16, 41, 17}},
      {"CH0_Amp_Gain", {656, 40, 41, 21}},
      {"CH0_ADC_Gain", {656, 64, 41, 21}},
      {"CH0_Out_Gain", {656, 96, 41, 21}},
      {"CH1_Amp_Gain", {720, 40, 41, 21}},
      {"CH1_ADC_Gain", {720, 64, 41, 21}},
      {"CH1_Out_Gain", {720, 96, 41, 21}},
      // status
      {"Status_Window", {464, 144, 329, 33}},
      // chemical region
      {"C0_1_a_block", {8, 216, 265, 185}},
      {"C0_1_b_block", {272, 216, 265, 185}},
      {"C1_0_a_block", {536, 216, 265, 185}},
      {"C1_0_b_block", {800, 216, 265, 185}},
      // HH region
      {"I0_block", {8, 424, 265, 193}},
      {"I1_block", {272, 424, 265, 193}},
      {"I2_block", {536, 424, 265, 193}},
      {"I3_block", {800, 424, 265, 193}},
      {"I4_block", {8, 616, 265, 193}},
      {"I5_block", {272, 616, 265, 193}},
      {"I6_block", {536, 616, 265, 193}},
      {"I7_block", {800, 616, 265, 193}},
  };
  // Streaming the name shows which control moved when a rectangle differs.
  for (const Place& p : table) EXPECT_EQ(InWindow(p.name), p.rect) << p.name;

  // Texts and fonts of the loose labels and the board button.
  const std::vector<std::pair<const char*, const char*>> texts = {
      {"DIGIDATA_label", "DIGIDATA board"},
      {"Address_label", "address :"},
      {"IN_label", "IN"},
      {"OUT_label", "OUT"},
      {"AMP_X_label", "AMP X"},
      {"ADC_X_label", "ADC X"},
      {"mV_nA_label", "mV/nA"},
      {"Ch_0_label", "Ch_0"},
      {"Ch_1_label", "Ch_1"},
  };
  // Each label must hold its design text and show it in full: the text's pixel advance in the
  // label's own font may not exceed the label's width.
  for (const auto& [name, text] : texts) {
    const QLabel& label = Find<QLabel>(name);
    EXPECT_EQ(label.text(), text) << name;
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), label.width()) << name;
  }
  // These three controls carry the bold 13 px font, not the form's 11 px one.
  for (const char* name : {"DIGIDATA_label", "Address_label", "Change_Base_Address"}) {
    const QFont font = Find(name).font();
    EXPECT_EQ(font.pixelSize(), 13) << name;
    EXPECT_TRUE(font.bold()) << name;
  }
  EXPECT_EQ(Find<QLabel>("IN_label").palette().color(QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_EQ(Find<QLabel>("OUT_label").palette().color(QPalette::WindowText), QColor(255, 0, 0));

  // Two channels only.
  EXPECT_EQ(form.findChild<QLineEdit*>("CH2_Amp_Gain"), nullptr);
  // Only Ch_0 and Ch_1 exist; no third channel's label or gain field may be created.
  EXPECT_EQ(form.findChild<QLabel*>("Ch_2_label"), nullptr);

  // Every control lies inside the window, and every block's controls inside its frame.
  for (QWidget* w : form.findChildren<QWidget*>()) {
    // Unnamed and hidden widgets are skipped, since only the named, visible controls have a design
    // place.
    if (w->objectName().isEmpty() || !w->isVisibleTo(&form)) continue;
    const QRect r(w->mapTo(&form, QPoint(0, 0)), w->size());
    EXPECT_TRUE(form.rect().contains(r)) << w->objectName().toStdString();
  }
  for (const std::string& e : AllElements()) {
    QWidget& block = Find(e + "_block");
    // Direct children only, because a child's `geometry()` is relative to its parent block and is
    // compared with the block's own rectangle.
    for (QWidget* w : block.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      QRect shown = w->geometry();
      // A label shows its text from the left; the rest of its box is empty.
      if (auto* label = qobject_cast<QLabel*>(w);
          label != nullptr && label->objectName() != QString::fromStdString(e + "_panel")) {
        shown.setWidth(
            std::min(shown.width(), label->fontMetrics().horizontalAdvance(label->text())));
      }
      EXPECT_TRUE(block.rect().contains(shown)) << w->objectName().toStdString();
    }
  }
  // The status window shows its two lines without scrolling.
  EXPECT_LE(2 * Status().fontMetrics().lineSpacing() + 2, Status().viewport()->height());
}

TEST_F(Vireo2Test, TheFourteenBlocksHaveTheirControlsCaptionsAndDesignTexts) {
  Start(false);
  // `endsWith` returns a bool, added as 0 or 1 to count every caption label in the form.
  int panels = 0;
  for (const QLabel* l : program_->Form1().findChildren<QLabel*>()) {
    panels += l->objectName().endsWith("_panel");
  }
  // One caption per element: two electrical, eight HH and four chemical.
  EXPECT_EQ(panels, 14);
  // A sample: all six synapse blocks, but only the first and last of the eight HH blocks.
  const std::vector<std::pair<std::string, const char*>> captions = {
      {"C0_1_a", "Chem 0=<1"}, {"C1_0_a", "Chem 1=<0"}, {"C0_1_b", "Chem 0=<1"},
      {"C1_0_b", "Chem 1=<0"}, {"E0_1_a", "Elec 0=1"},  {"E0_1_b", "Elec 0=1"},
      {"I0", "\"HH\" I0"},     {"I7", "\"HH\" I7"}};
  for (const auto& [element, caption] : captions) {
    EXPECT_EQ(Find<QLabel>(element + "_panel").text(), caption) << element;
  }

  EXPECT_EQ(Find<QPushButton>("Vireo").text(), "Start / Update");
  EXPECT_EQ(Find<QPushButton>("OUT_ON").text(), " Stop / Reset Out");
  EXPECT_EQ(Find<QPushButton>("Change_Base_Address").text(), "CHG ADDRESS");
  EXPECT_EQ(Find<QPushButton>("About").text(), "?");
  EXPECT_EQ(Find<QLineEdit>("Base_Address_edit").text(), "0x320");
  // Per-channel defaults. Start-up turns "100" into an output gain of 0.1 and "8" into scan code
  // 0x6000; Start/Update with "200" and "4" gives 0.2 and 0x4000.
  for (const char* ch : {"CH0", "CH1"}) {
    EXPECT_EQ(Find<QLineEdit>(std::string(ch) + "_Amp_Gain").text(), "10");
    EXPECT_EQ(Find<QLineEdit>(std::string(ch) + "_ADC_Gain").text(), "8");
    EXPECT_EQ(Find<QLineEdit>(std::string(ch) + "_Out_Gain").text(), "100");
  }

  const std::vector<std::pair<const char*, const char*>> chem = {
      {"G_syn", "50.0"},    {"V_syn", "-80.0"},   {"Tau_syn", "10.0"}, {"V_thres", "-45.0"},
      {"V_slope", "10.0"},  {"a_h", "0.0"},       {"V_t_h", "-78.0"},  {"V_s_h", "7.0"},
      {"Tau_0_h", "272.0"}, {"a_T_h", "-1500.0"}, {"V_t_Th", "-42.0"}, {"V_s_Th", "-9.0"}};
  for (const std::string& c : kChemNames) {
    EXPECT_EQ(Find<QPushButton>(c + "_enable").text(), "On/Off");
    for (const auto& [suffix, text] : chem) {
      EXPECT_EQ(Find<QLineEdit>(c + "_" + suffix).text(), text) << c << suffix;
    }
  }
  for (const std::string& e : kElecNames) {
    EXPECT_EQ(Find<QPushButton>(e + "_enable").text(), "On/Off");
    EXPECT_EQ(Find<QPushButton>(e + "_rect_norm").text(), "R/N");
    EXPECT_EQ(Find<QPushButton>(e + "_positive_cell").text(), "+ cell");
    EXPECT_EQ(Find<QLineEdit>(e + "_G_e").text(), "50.0");
  }
  const std::vector<std::pair<const char*, const char*>> hh = {
      {"G_max", "50.0"},    {"p", "1"},           {"q", "0"},           {"a_m", "1.0"},
      {"a_h", "1.0"},       {"V_t_m", "-78.0"},   {"V_t_h", "-78.0"},   {"V_s_m", "7.0"},
      {"V_s_h", "7.0"},     {"Tau_0_m", "272.0"}, {"Tau_0_h", "272.0"}, {"a_T_m", "-1500.0"},
      {"a_T_h", "-1500.0"}, {"V_t_Tm", "-42.0"},  {"V_t_Th", "-42.0"},  {"V_s_Tm", "-9.0"},
      {"V_s_Th", "-9.0"}};
  for (int k = 0; k < 8; ++k) {
    const std::string h = kHHNames[static_cast<std::size_t>(k)];
    // The second HH block's button is named `I1_enable` in lower case, unlike the others'
    // `_Enable`, and is looked up by that name.
    EXPECT_EQ(Find<QPushButton>(k == 1 ? "I1_enable" : h + "_Enable").text(), "On/Off");
    EXPECT_EQ(Find<QPushButton>(h + "_Cell_number").text(), "Cell #");
    for (const auto& [suffix, text] : hh) {
      EXPECT_EQ(Find<QLineEdit>(h + "_" + suffix).text(), text) << h << suffix;
    }
    // Every E_r reads "-10.0" here, I5 included: the four-cell window's "-10" is its own.
    EXPECT_EQ(Find<QLineEdit>(h + "_E_r").text(), "-10.0") << h;
  }
}

// ------------------------------------------------------------------------------------------
// Start-up

TEST_F(Vireo2Test, StartUpShowsOneLineProgramsTheTimerAndZeroesBothOutputs) {
  // Each pass rebuilds the fixture with `TearDown` then `SetUp`, so the board-less pass starts
  // from fresh state and an empty log.
  for (bool board : {true, false}) {
    SCOPED_TRACE(board ? "board" : "no board");
    TearDown();
    SetUp();
    Start(board);
    EXPECT_EQ(Status().Lines(), QStringList({board ? kGood : kBad}));
    EXPECT_EQ(Status().Colour(), forms::clWindow());
    // The whole log in order. Even without a board, start-up still programs the timer and loads
    // the channel list after the zero words.
    EXPECT_EQ(bus_.Log(),
              Join({board ? ProbeFound() : ProbeMissing(), ZeroWords(), Timer(), ChannelList()}));
    EXPECT_EQ(Loops().Running(), Kind::kNone);
  }
}

TEST_F(Vireo2Test, StartUpFillsTheClampStateAndEveryIndicator) {
  Start(true);
  const TwoCellState& s = state;
  EXPECT_FALSE(s.is_clamping);
  EXPECT_FALSE(s.is_disconnected);
  EXPECT_EQ(s.scan_length, 2);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(s.scan_channels[c], c);
    EXPECT_EQ(s.amp_gain[c], 10.0);
    EXPECT_EQ(s.scan_gain_codes[c], 0x6000);
    // Exact value for ADC gain "8"; halving the gain to "4" doubles it to 0.001220703125, as the
    // Start/Update test checks.
    EXPECT_EQ(s.adc_volts_per_count[c], 0.0006103515625);
    EXPECT_DOUBLE_EQ(s.out_gain[c], 0.1);
  }
  // Pre and post cell of each chemical synapse, by index: the `_a` and `_b` copies repeat the same
  // direction.
  const std::array<std::pair<int, int>, 4> cells = {{{0, 1}, {1, 0}, {0, 1}, {1, 0}}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.chem_synapses[i].PreCell(), cells[i].first) << kChemNames[i];
    EXPECT_EQ(s.chem_synapses[i].PostCell(), cells[i].second) << kChemNames[i];
    EXPECT_FALSE(s.chem_enabled[i]);
    EXPECT_EQ(Lines(kChemNames[i] + "_status"), QStringList({"OFF"}));
  }
  for (std::size_t j = 0; j < 2; ++j) {
    const std::string e = kElecNames[j];
    EXPECT_FALSE(s.elec_enabled[j]);
    EXPECT_FALSE(s.elec_rectify[j]);
    EXPECT_EQ(s.elec_positive_cell[j], 0);
    EXPECT_EQ(Lines(e + "_status"), QStringList({"OFF"}));
    EXPECT_EQ(Lines(e + "_rectifier_status"), QStringList({"STD"}));
    EXPECT_EQ(Lines(e + "_pos_cell"), QStringList({"0"}));
    EXPECT_EQ(Lines(e + "_neg_cell"), QStringList({"1"}));
  }
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_FALSE(s.hh_enabled[k]);
    EXPECT_EQ(s.hh_cell[k], 0);
    EXPECT_EQ(Lines(kHHNames[k] + "_status"), QStringList({"OFF"}));
    EXPECT_EQ(Lines(kHHNames[k] + "_Cell_number_status"), QStringList({"0"}));
  }
  for (const std::string& e : AllElements()) EXPECT_EQ(PanelColour(e), forms::clBtnFace()) << e;
}

// ------------------------------------------------------------------------------------------
// Start/Update

TEST_F(Vireo2Test, StartUpdateCarriesTheTwoCellTablesIntoTheLoop) {
  Start(true);
  Click("C1_0_b_enable");
  Click("E0_1_a_enable");
  Click("E0_1_a_rect_norm");
  Click("I7_Enable");
  Type("CH1_ADC_Gain", "4");
  Type("CH1_Out_Gain", "200");
  Type("CH0_Amp_Gain", "20");
  Type("C1_0_b_G_syn", "25");
  // Start/Update takes the changed flags and texts into the models and starts the clamp loop;
  // enabled elements' panels turn yellow.
  Click("Vireo");
  EXPECT_EQ(Loops().Running(), Kind::kClamp);
  EXPECT_EQ(Status().Lines(), kClampingLines);
  EXPECT_EQ(Status().Colour(), forms::clRed());
  for (const std::string& e : AllElements()) {
    const bool on = e == "C1_0_b" || e == "E0_1_a" || e == "I7";
    EXPECT_EQ(PanelColour(e), on ? forms::clYellow() : forms::clBtnFace()) << e;
  }

  // Again while clamping: the first loop stops before the window re-programs the board,
  // whose probe drops both outputs to the zero word until the new loop writes.
  WaitForLoopWords(2);
  bus_.ClearLog();
  Click("Vireo");
  EXPECT_EQ(Loops().Running(), Kind::kClamp);
  // Stopping the loop before reading the models keeps the loop thread from writing while they are
  // read.
  Loops().StopLoops();
  // The window's rows only. The new channel list carries code 0x4000 for channel 1 from ADC gain
  // "4".
  EXPECT_EQ(FromWindow(), Join({ProbeFound(), ZeroWords(), Timer(), ChannelList(0x6000, 0x4000)}));

  const TwoCellState& s = state;
  EXPECT_EQ(s.amp_gain[0], 20.0);
  EXPECT_EQ(s.amp_gain[1], 10.0);
  EXPECT_EQ(s.scan_gain_codes[0], 0x6000);
  EXPECT_EQ(s.scan_gain_codes[1], 0x4000);
  EXPECT_EQ(s.adc_volts_per_count[1], 0.001220703125);
  EXPECT_DOUBLE_EQ(s.out_gain[0], 0.1);
  EXPECT_DOUBLE_EQ(s.out_gain[1], 0.2);
  const ChemicalSynapse& c = s.chem_synapses[3];
  EXPECT_TRUE(c.enabled);
  // The text "25" becomes 2.5e-8; by the same factor the default "50.0" becomes 5e-8, as `G_e`
  // shows below.
  EXPECT_DOUBLE_EQ(c.G_syn, 2.5e-8);
  EXPECT_EQ(c.PreCell(), 1);
  EXPECT_EQ(c.PostCell(), 0);
  for (std::size_t i : {0u, 1u, 2u}) EXPECT_FALSE(s.chem_synapses[i].enabled);
  const ElectricalSynapse& e = s.elec_synapses[0];
  EXPECT_TRUE(e.enabled);
  EXPECT_TRUE(e.rectifying);
  EXPECT_EQ(e.PositiveCell(), 0);
  EXPECT_EQ(e.NegativeCell(), 1);
  EXPECT_DOUBLE_EQ(e.G_e, 5e-8);
  EXPECT_FALSE(s.elec_synapses[1].enabled);
  EXPECT_TRUE(s.hh_currents[7].enabled);
  EXPECT_EQ(s.hh_currents[7].Cell(), 0);
  EXPECT_TRUE(errors_.messages.empty());
}

TEST_F(Vireo2Test, CellNumberAlternatesBetweenTheTwoCells) {
  Start(false);
  // Each click flips the cell between 0 and 1, so three clicks from 0 end on 1.
  for (const char* expected : {"1", "0", "1"}) {
    Click("I2_Cell_number");
    EXPECT_EQ(Lines("I2_Cell_number_status"), QStringList({expected}));
  }
  EXPECT_EQ(state.hh_cell[2], 1);
  Click("I2_Enable");
  Click("I0_Enable");
  Click("Vireo");
  Loops().StopLoops();
  EXPECT_EQ(state.hh_currents[2].Cell(), 1);
  EXPECT_EQ(state.hh_currents[0].Cell(), 0);
}

TEST_F(Vireo2Test, PlusCellSwapsThePairAndStartUpdateGivesThePolarity) {
  Start(false);
  Click("E0_1_b_enable");
  struct Press {
    const char* pos;
    const char* neg;
    int positive;
  };
  // Two presses from the start-up pair (0 positive, 1 negative): the first makes cell 1 positive,
  // the second swaps back.
  for (const Press& p : {Press{"1", "0", 1}, Press{"0", "1", 0}}) {
    SCOPED_TRACE(p.pos);
    Click("E0_1_b_positive_cell");
    EXPECT_EQ(state.elec_positive_cell[1], p.positive);
    EXPECT_EQ(Lines("E0_1_b_pos_cell"), QStringList({p.pos}));
    EXPECT_EQ(Lines("E0_1_b_neg_cell"), QStringList({p.neg}));
    Click("Vireo");
    Loops().StopLoops();
    EXPECT_EQ(state.elec_synapses[1].PositiveCell(), p.positive);
    EXPECT_EQ(state.elec_synapses[1].NegativeCell(), 1 - p.positive);
    // The other junction is left alone.
    EXPECT_EQ(Lines("E0_1_a_pos_cell"), QStringList({"0"}));
    EXPECT_EQ(state.elec_positive_cell[0], 0);
  }
}

// Without a board the loop still runs and writes to the bus.
TEST_F(Vireo2Test, EveryElementOffTheLoopWritesTheZeroWordToBothOutputsEveryPass) {
  Start(false);
  bus_.ClearLog();
  Click("Vireo");
  EXPECT_EQ(Loops().Running(), Kind::kClamp);
  WaitForLoopWords(20);
  Loops().StopLoops();
  EXPECT_EQ(FromWindow(), Join({ProbeMissing(), ZeroWords(), Timer(), ChannelList()}));
  // The loop's output writes: select 1, zero, select 2, zero, pass after pass (the stop may
  // fall inside a pass).
  std::vector<io::Access> outputs;
  // Only the loop thread's writes to the select port 0x328 and the data port 0x320 are kept; any
  // other accesses by the loop are left out.
  for (const io::Access& a : bus_.Log()) {
    if (a.thread != std::this_thread::get_id() && a.op == io::Op::kWrite &&
        (a.port == 0x328 || a.port == 0x320)) {
      outputs.push_back(a);
    }
  }
  ASSERT_GE(outputs.size(), 20u);
  const std::vector<io::Access> pass = ZeroWords();
  // Position i is compared with row i % 4 of one pass, so the loop's writes must start at select
  // 1. For example, entry 5 must be the zero word at 0x320.
  for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], pass[i % 4]) << i;
  for (const std::string& e : AllElements()) EXPECT_EQ(PanelColour(e), forms::clBtnFace());
  EXPECT_EQ(Status().Lines(), kClampingLines);
  EXPECT_EQ(Status().Colour(), forms::clRed());
}

// ------------------------------------------------------------------------------------------
// Stop/Reset Out

TEST_F(Vireo2Test, StopResetOutWhileClampingStopsTheLoopThenZeroesBothOutputs) {
  Start(true);
  Click("C0_1_a_enable");
  Click("E0_1_b_enable");
  Click("I3_Enable");
  Click("Vireo");
  EXPECT_EQ(PanelColour("C0_1_a"), forms::clYellow());
  // At least one full pass (select, word, select, word) before the stop, so the stop meets a loop
  // that is running.
  WaitForLoopWords(4);
  bus_.ClearLog();
  Click("OUT_ON");
  EXPECT_EQ(Loops().Running(), Kind::kNone);
  // A thread id of 0 after the stop shows that no loop thread is held any more.
  EXPECT_EQ(Loops().ThreadId(), 0);
  const std::size_t after = bus_.LogSize();
  // If the loop ran on after the button returned, the log would grow during this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(bus_.LogSize(), after);  // nothing runs on

  // Select 1, zero, select 2, zero from the window, and only after the loop's last access.
  EXPECT_EQ(FromWindow(), ZeroWords());
  const std::vector<io::Access> log = bus_.Log();
  ASSERT_GE(log.size(), 4u);
  // The last four rows of the whole log are the window's, so each loop access comes before the
  // zeroing rather than after it.
  for (std::size_t i = log.size() - 4; i < log.size(); ++i) {
    EXPECT_EQ(log[i].thread, std::this_thread::get_id()) << i;
  }

  EXPECT_TRUE(state.is_disconnected);
  EXPECT_FALSE(state.is_clamping);
  EXPECT_EQ(Status().Lines(), kDisconnectedLines);
  EXPECT_EQ(Status().Colour(), forms::clBtnFace());
  for (const std::string& e : AllElements()) EXPECT_EQ(PanelColour(e), forms::clBtnFace()) << e;
  // Flags, indicators and models stay as they were.
  EXPECT_EQ(Lines("C0_1_a_status"), QStringList({"ON"}));
  EXPECT_TRUE(state.chem_enabled[0]);
  EXPECT_TRUE(state.chem_synapses[0].enabled);
  EXPECT_TRUE(state.hh_currents[3].enabled);
}

TEST_F(Vireo2Test, StopResetOutTwiceFromIdleWritesTheZeroWordsTwiceAndStartsNoThread) {
  Start(true);
  bus_.ClearLog();
  Click("OUT_ON");
  Click("OUT_ON");
  // From idle each press writes one set of zero words and nothing more: no probe, timer or channel
  // list.
  EXPECT_EQ(bus_.Log(), Join({ZeroWords(), ZeroWords()}));
  // Each row came from the window's thread, so neither press started a loop thread.
  EXPECT_EQ(FromWindow().size(), bus_.LogSize());
  EXPECT_EQ(Loops().Running(), Kind::kNone);
  EXPECT_TRUE(state.is_disconnected);
  EXPECT_FALSE(state.is_clamping);
  EXPECT_EQ(Status().Lines(), kDisconnectedLines);
  EXPECT_EQ(Status().Colour(), forms::clBtnFace());
}

// ------------------------------------------------------------------------------------------
// The status window's warning and what it restores

std::vector<test::HeardTone> Warning() {
  // The tone sink's expected record: six entries alternating 330 and 660, and the warning line is
  // in the status window for all but the second and fourth.
  const QStringList shown = {"Please, use the buttons to change"};
  return {{330, 500, shown}, {660, 500, {}},    {330, 500, shown},
          {660, 500, {}},    {330, 500, shown}, {660, 500, shown}};
}

TEST_F(Vireo2Test, IdleRestoreProbesAgainAndShowsTheSingleProbeLine) {
  for (bool board : {true, false}) {
    SCOPED_TRACE(board ? "board" : "no board");
    TearDown();
    SetUp();
    Start(board);
    bus_.ClearLog();
    // A click on a read-only indicator, not a button, sounds the warning and then restores the
    // status window.
    emit Find<forms::Memo>("E0_1_a_neg_cell").Clicked();
    EXPECT_EQ(tones_.heard, Warning());
    EXPECT_EQ(Status().Lines(), QStringList({board ? kGood : kBad}));
    EXPECT_EQ(Status().Colour(), forms::clWindow());
    // The probe and its zero words; no timer, no channel list.
    EXPECT_EQ(bus_.Log(), Join({board ? ProbeFound() : ProbeMissing(), ZeroWords()}));
    EXPECT_EQ(Lines("E0_1_a_neg_cell"), QStringList({"1"}));
    EXPECT_EQ(Loops().Running(), Kind::kNone);
  }
}

TEST_F(Vireo2Test, ClampingAndDisconnectedRestoresShowTheirLinesWithoutTouchingTheBoard) {
  Start(true);
  Click("Vireo");
  bus_.ClearLog();
  // While clamping, the restore shows the clamping lines and touches no port from the window; the
  // loop keeps running.
  emit Status().Clicked();
  EXPECT_EQ(tones_.heard, Warning());
  EXPECT_EQ(Status().Lines(), kClampingLines);
  EXPECT_EQ(Status().Colour(), forms::clRed());
  EXPECT_EQ(Loops().Running(), Kind::kClamp);
  EXPECT_TRUE(FromWindow().empty());

  Click("OUT_ON");
  tones_.heard.clear();
  bus_.ClearLog();
  emit Find<forms::Memo>("I5_Cell_number_status").Clicked();
  EXPECT_EQ(tones_.heard, Warning());
  EXPECT_EQ(Status().Lines(), kDisconnectedLines);
  EXPECT_EQ(Status().Colour(), forms::clBtnFace());
  // The whole log, not just the window's rows, stays empty, since no loop runs once disconnected.
  EXPECT_TRUE(bus_.Log().empty());
  EXPECT_EQ(Loops().Running(), Kind::kNone);
}

// ------------------------------------------------------------------------------------------
// Base address

TEST_F(Vireo2Test, BaseChangeReportsOneLineAndZeroesBothOutputsInEveryRunState) {
  enum class RunState { kIdle, kClamping, kDisconnected };
  struct Case {
    RunState run;
    const char* text;
    std::uint16_t base;
    bool board;  // a board answers at the new base
  };
  // The texts parse as hex with "0x", "0X" or "$" and as decimal without a prefix: "800" is 0x320.
  // A leading space is accepted here, while a trailing space is refused in the next test. Only
  // base 0x320 finds a board.
  const std::vector<Case> cases = {
      {RunState::kIdle, "0x320", 0x320, true},
      {RunState::kIdle, "$300", 0x300, false},
      {RunState::kClamping, "800", 0x320, true},
      {RunState::kClamping, "0x300", 0x300, false},
      {RunState::kDisconnected, " 0X320", 0x320, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TearDown();
    SetUp();
    Start(true);
    // Start/Update and then Stop/Reset Out reach each run state before the change.
    if (c.run != RunState::kIdle) Click("Vireo");
    if (c.run == RunState::kDisconnected) Click("OUT_ON");
    // The base change must keep whatever colour the run state gave the status window.
    const QColor colour = Status().Colour();
    Type("Base_Address_edit", c.text);
    bus_.ClearLog();
    Click("Change_Base_Address");
    // A change made while clamping leaves the clamp loop running afterwards.
    EXPECT_EQ(Loops().Running(), c.run == RunState::kClamping ? Kind::kClamp : Kind::kNone);
    Loops().StopLoops();
    EXPECT_TRUE(errors_.messages.empty());
    // The probed register follows the new base: 0x300 gives 0x302.
    EXPECT_EQ(board_registers.board_id, c.base | 0x02);
    EXPECT_EQ(Status().Lines(), QStringList({c.board ? kGood : kBad}));
    EXPECT_EQ(Status().Colour(), colour);
    // With a board the change re-programs everything as at start-up; without one, only the probe
    // and the zero words at the new base.
    EXPECT_EQ(FromWindow(), c.board ? Join({ProbeFound(), ZeroWords(), Timer(), ChannelList()})
                                    : Join({ProbeMissing(c.base), ZeroWords(c.base)}));
  }
}

TEST_F(Vireo2Test, ABadBaseAddressTextChangesNothing) {
  Start(true);
  bus_.ClearLog();
  Type("Base_Address_edit", "0x320 ");
  Click("Change_Base_Address");
  EXPECT_EQ(errors_.messages, std::vector<std::string>{"'0x320 ' is not a valid integer value."});
  EXPECT_TRUE(bus_.Log().empty());
  // Still the start-up value 0x322: the refused text reached neither the register nor the bus.
  EXPECT_EQ(board_registers.board_id, kBoardId);
  EXPECT_EQ(Status().Lines(), QStringList({kGood}));
}

// ------------------------------------------------------------------------------------------
// About box and shut-down

TEST_F(Vireo2Test, AboutBoxShowsVireo2AndClosesAgainAndAgain) {
  Start(false);
  panel::AboutBox& about = program_->AboutBox();
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.windowTitle(), "About");
  const QLabel* name = about.findChild<QLabel*>("ProductName");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "VIREO2 V0");
  EXPECT_EQ(name->geometry(), QRect(10, 10, 157, 23));
  // Three rounds, closing by OK, then by the window's close, then by OK again, so the box must
  // open again after each way of closing.
  for (bool use_ok : {true, false, true}) {
    int shown = 0;
    // Queued before the click because the About button opens a modal dialog that blocks `Click`;
    // the dialog's own event loop runs this zero-delay timer.
    QTimer::singleShot(0, &about, [&] {
      shown += about.isVisible() && about.isModal();
      if (use_ok)
        about.findChild<QPushButton*>("OKBtn")->click();
      else
        about.close();  // the window's own close button
    });
    Click("About");
    // Exactly once per round: the queued check ran while the box was shown and modal.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(about.isVisible());
  }
  EXPECT_TRUE(errors_.messages.empty());
}

TEST_F(Vireo2Test, ClosingTheProgramStopsTheLoopAndWritesNothingToTheBoard) {
  Start(false);
  Click("Vireo");
  WaitForLoopWords(2);
  bus_.ClearLog();
  // Destroying the program while the loop is running; the checks below need the loop stopped when
  // this returns.
  program_.reset();
  const std::size_t after_close = bus_.LogSize();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(bus_.LogSize(), after_close);  // the loop is gone
  // Shutting down writes nothing from the window's thread, not even zero words.
  EXPECT_TRUE(FromWindow().empty());
}

}  // namespace
}  // namespace vireo
