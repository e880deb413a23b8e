// Settings files on both programs' windows (offscreen, the recorder as board): the catalogue
// against the real window, save and load round trips of random panels, every refusal (and
// that it changed nothing), loading while a loop runs, the --set entries, the shortcuts and the
// shipped examples.
#include "panel/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "four_cell/app/vireo4.h"
#include "panel/settings_actions.h"
#include "tests/panel/qt_support.h"
#include "two_cell/app/vireo2.h"

namespace vireo {
namespace {

using panel::Catalogue;
using panel::CatalogueOf;
using panel::SettingsActions;
using panel::SettingsError;
using Outcome = SettingsActions::Outcome;

// Traits of the four-cell program for the typed tests. OtherTraits names the other program for the
// refusal test, and kControls, which sums to 359, is checked against the catalogue size, the load
// message's count and a full file's entry count.
struct Four {
  using Program = four_cell::Vireo4;
  using State = FourCellState;
  // A reference to the program's global clamp state, passed on to ProgramFixture, which resets it
  // to State{} before each test.
  static constexpr State& kState = four_cell::state;
  static const panel::ProgramTraits& Traits() { return four_cell::Vireo4Traits(); }
  static const panel::ProgramTraits& OtherTraits() { return two_cell::Vireo2Traits(); }
  static constexpr std::size_t kControls = 12 + 1 + 12 * 13 + 6 * 5 + 8 * 20;
};
struct Two {
  using Program = two_cell::Vireo2;
  using State = TwoCellState;
  static constexpr State& kState = two_cell::state;
  static const panel::ProgramTraits& Traits() { return two_cell::Vireo2Traits(); }
  static const panel::ProgramTraits& OtherTraits() { return four_cell::Vireo4Traits(); }
  // Sums to 229 for the two-cell program.
  static constexpr std::size_t kControls = 6 + 1 + 4 * 13 + 2 * 5 + 8 * 20;
};

// Binary and truncating, so the test's bytes, control characters and non-UTF-8 bytes included,
// reach the file unchanged and no old content remains.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Reads every byte, with no newline translation, into one string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything a load may change or must leave alone: what every catalogue control shows, the
// flag tables, the status window and the loop.
struct Snapshot {
  // One string per catalogue control, in catalogue order: a field's text, or an indicator's lines
  // joined with newlines.
  std::vector<std::string> shown;
  // The six flag tables of the clamp state, one after another, as ints.
  std::vector<int> flags;
  QStringList status;
  QColor status_colour;
  // Compares all four members, so a refusal that changed a flag, a field or the status window
  // fails the equality checks.
  bool operator==(const Snapshot&) const = default;
};

template <class P>
class SettingsTest
    : public test::ProgramFixture<typename P::Program, typename P::State, P::kState> {
 protected:
  void SetUp() override {
    test::ProgramFixture<typename P::Program, typename P::State, P::kState>::SetUp();
    // QTemporaryDir can fail to create its folder, and every file path of a test lives in it; the
    // folder goes with the fixture.
    ASSERT_TRUE(dir_.isValid());
  }

  void StartProgram() {
    // Start(true) makes the recording bus answer at the board id port before the program is built,
    // so the program starts as if a board were present.
    this->Start(true);
    // The sink is installed once the program exists, and reports_ is emptied, so each test counts
    // only its own outcomes.
    reports_.clear();
    Actions().SetMessageSink([this](Outcome outcome, const QString& message) {
      reports_.push_back({outcome, message});
    });
  }
  // A fresh program, as after closing the window and starting again.
  void Restart() {
    // Destroying the program stops its loop. The global state is then reset by hand, because
    // ProgramFixture only does that in SetUp.
    this->program_.reset();
    P::kState = typename P::State{};
    StartProgram();
  }

  panel::ClampPanel& Panel() { return this->program_->Form1(); }
  SettingsActions& Actions() { return Panel().SettingsFiles(); }
  const Catalogue& Controls() { return Actions().Controls(); }
  std::string Path(const char* name) { return dir_.filePath(name).toStdString(); }

  // Reads the window through findChild by control name, so a control the catalogue names but the
  // window lacks throws runtime_error.
  Snapshot Take() {
    Snapshot s;
    for (const panel::SettingsControl& c : Controls().Controls()) {
      if (c.texts.empty()) {
        s.shown.push_back(this->template Find<QLineEdit>(c.name).text().toStdString());
      } else {
        s.shown.push_back(this->Lines(c.name).join("\n").toStdString());
      }
    }
    auto add = [&s](const auto& table) {
      for (const auto v : table) s.flags.push_back(static_cast<int>(v));
    };
    const auto& st = P::kState;
    add(st.chem_enabled);
    add(st.elec_enabled);
    add(st.elec_rectify);
    add(st.elec_positive_cell);
    add(st.hh_enabled);
    add(st.hh_cell);
    s.status = this->Status().Lines();
    s.status_colour = this->Status().Colour();
    return s;
  }

  // Control by control, so a difference names the control.
  void ExpectSameTexts(const Snapshot& got, const Snapshot& want) {
    ASSERT_EQ(got.shown.size(), want.shown.size());
    for (std::size_t i = 0; i < got.shown.size(); ++i) {
      EXPECT_EQ(got.shown[i], want.shown[i]) << Controls().Controls()[i].name;
    }
    EXPECT_EQ(got.flags, want.flags);
  }

  // A random mix: texts typed into a third of the fields, every button pressed 0 to 4 times.
  void Scramble(unsigned seed) {
    // A fixed seed gives the same panel on every run. Because the condition short-circuits,
    // random() is drawn for the one-in-three choice only for fields, and only chosen fields draw
    // from the pool.
    std::mt19937 random(seed);
    // The pool covers a plain number, a negative, an exponent, a comma decimal, an empty text, a
    // non-number, multi-byte UTF-8 sequences with quotes and a backslash, a tab and a
    // 300-character run. A save must write each of these and a load must give it back as typed.
    const std::vector<std::string> pool = {"500",
                                           "-53",
                                           "1e-3",
                                           "0,5",
                                           "",
                                           "abc",
                                           "\xC2\xB5S \"quoted\" \\ back",
                                           "tab\there",
                                           "\xF0\x9F\x98\x80",
                                           std::string(300, '7')};
    for (const panel::SettingsControl& c : Controls().Controls()) {
      if (c.texts.empty() && random() % 3 == 0) {
        this->Type(c.name, pool[random() % pool.size()].c_str());
      }
    }
    for (const panel::SettingsSlot& slot : Controls().Slots()) {
      // Fields were typed above; every other slot is a button, clicked 0 to 4 times.
      if (slot.is_edit) continue;
      for (auto n = random() % 5; n > 0; --n) this->Click(slot.button);
    }
  }

  struct Report {
    Outcome outcome;
    QString message;
  };
  std::vector<Report> reports_;
  QTemporaryDir dir_;
};

using Programs = ::testing::Types<Four, Two>;
// Names the typed-test instances Vireo4 and Vireo2 in test output instead of by their index.
class ProgramNames {
 public:
  template <class P>
  static std::string GetName(int) {
    return std::is_same_v<P, Four> ? "Vireo4" : "Vireo2";
  }
};
TYPED_TEST_SUITE(SettingsTest, Programs, ProgramNames);

// ------------------------------------------------------------------------------------------
// The catalogue is the window's own vocabulary, known before any window exists.

TYPED_TEST(SettingsTest, TheCatalogueNamesEveryEditFieldAndStatefulIndicatorOfTheWindow) {
  // Built from the traits alone, before StartProgram creates any window, and its size must already
  // match kControls.
  const Catalogue catalogue = CatalogueOf(TypeParam::Traits());  // no window yet
  EXPECT_EQ(catalogue.Controls().size(), TypeParam::kControls);
  this->StartProgram();

  std::set<std::string> named;
  for (const panel::SettingsControl& c : catalogue.Controls()) {
    SCOPED_TRACE(c.name);
    named.insert(c.name);
    if (c.texts.empty()) {
      EXPECT_NO_THROW(this->template Find<QLineEdit>(c.name));
      continue;
    }
    // Each indicator opens showing one of its texts, the one of its flag's start value.
    const panel::SettingsSlot& slot = catalogue.Slots()[c.slot];
    // Click throws when no button of that name exists, so these check that the slot's button is in
    // the window. The shown text is read after both clicks.
    EXPECT_NO_THROW(this->Click(slot.button));
    EXPECT_NO_THROW(this->Click(slot.button));
    const std::string shown = this->Lines(c.name).join("\n").toStdString();
    EXPECT_TRUE(std::any_of(c.texts.begin(), c.texts.end(), [&](const panel::IndicatorText& t) {
      return t.text == shown;
    })) << shown;
  }
  // The reverse check: every edit field, and every memo but the status window, must be named by
  // the catalogue, so a control in the window without an entry fails here.
  for (QLineEdit* edit : this->Panel().template findChildren<QLineEdit*>()) {
    EXPECT_TRUE(named.count(edit->objectName().toStdString())) << edit->objectName().toStdString();
  }
  for (forms::Memo* memo : this->Panel().template findChildren<forms::Memo*>()) {
    const std::string name = memo->objectName().toStdString();
    if (name == "Status_Window") continue;
    EXPECT_TRUE(named.count(name)) << name;
  }
}

// ------------------------------------------------------------------------------------------
// Round trips

TYPED_TEST(SettingsTest, ARandomPanelSavedAndLoadedIntoAFreshOneComesBackExactly) {
  // Each seed saves one random panel and loads it into a freshly restarted program.
  for (unsigned seed : {1U, 2U, 3U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    this->Restart();
    this->Scramble(seed);
    const Snapshot saved = this->Take();
    const std::string path = this->Path("random.json");
    ASSERT_TRUE(this->Actions().SaveTo(QString::fromStdString(path)));

    this->Restart();
    // Taken before loading, to show afterwards that the status window kept the fresh program's
    // lines and colour.
    const Snapshot fresh = this->Take();
    ASSERT_TRUE(this->Actions().LoadFrom(QString::fromStdString(path)));
    const Snapshot loaded = this->Take();
    this->ExpectSameTexts(loaded, saved);
    // Loading touches neither the status window nor the loop.
    EXPECT_EQ(loaded.status, fresh.status);
    EXPECT_EQ(loaded.status_colour, fresh.status_colour);
    EXPECT_EQ(this->Loops().Running(), decltype(this->Loops().Running())::kNone);
    // One load gives one report, kLoaded, whose message names the file, and no error box.
    ASSERT_EQ(this->reports_.size(), 1U);
    EXPECT_EQ(this->reports_[0].outcome, Outcome::kLoaded);
    EXPECT_TRUE(this->reports_[0].message.contains(QString::fromStdString(path)));
    EXPECT_TRUE(this->errors_.messages.empty());

    // Saved again, the file is the same but for the time of saving.
    const std::string again = this->Path("again.json");
    ASSERT_TRUE(this->Actions().SaveTo(QString::fromStdString(again)));
    // Cuts from the "saved_utc" key to the end of its line, so two saves made at different moments
    // compare equal when all else matches. The key must be present, or erase at npos throws
    // std::out_of_range.
    auto without_time = [](std::string text) {
      const std::size_t at = text.find("\"saved_utc\"");
      return text.erase(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(without_time(ReadFile(again)), without_time(ReadFile(path)));
  }
}

TYPED_TEST(SettingsTest, TheCurrentSettingsTextIsAFileThatLoadsBackAndNamesTheProgram) {
  this->StartProgram();
  this->Scramble(7);
  const Snapshot before = this->Take();
  // The text names the program and its version, and is read back with ParseSettings just like a
  // file.
  const std::string json = panel::CurrentSettingsJson(this->Panel());
  EXPECT_NE(json.find("\"program\": \"" + TypeParam::Traits().program + "\""), std::string::npos);
  EXPECT_NE(json.find("\"program_version\": \"" + TypeParam::Traits().version + "\""),
            std::string::npos);

  this->Restart();
  // Parsed with "recording" as the source name, then applied straight to a restarted window
  // without going through LoadFrom.
  panel::ApplySettings(this->Panel(), panel::ParseSettings(this->Controls(), json, "recording"));
  this->ExpectSameTexts(this->Take(), before);
}

// An indicator takes keystrokes that change only its display: the file holds the flag.
TYPED_TEST(SettingsTest, AnIndicatorTypedIntoIsSavedAsItsFlag) {
  this->StartProgram();
  // After one click I0_Cell_number_status shows 1. Typing "7x" into it and "ON" into I0_status
  // changes only what they display, so the saved text follows the flags: "1" and "OFF".
  this->Click("I0_Cell_number");
  this->template Find<forms::Memo>("I0_Cell_number_status").setPlainText("7x");
  this->template Find<forms::Memo>("I0_status").setPlainText("ON");
  const std::string json = panel::CurrentSettingsJson(this->Panel());
  EXPECT_NE(json.find("\"I0_Cell_number_status\": \"1\""), std::string::npos);
  EXPECT_NE(json.find("\"I0_status\": \"OFF\""), std::string::npos);
}

// ------------------------------------------------------------------------------------------
// Refusals

TYPED_TEST(SettingsTest, AFileOfTheOtherProgramIsRefusedNamingBothAndChangesNothing) {
  // Builds a complete file of the other program, with "1" in every field and each indicator's last
  // text. It is first checked against the other catalogue, so the only reason left for the refusal
  // is the program name.
  const Catalogue other = CatalogueOf(TypeParam::OtherTraits());
  std::vector<std::string> texts;
  for (const panel::SettingsControl& c : other.Controls()) {
    texts.push_back(c.texts.empty() ? "1" : c.texts.back().text);
  }
  const std::string path = this->Path("other.json");
  WriteFile(path, panel::SettingsJson(other, texts, "2026-12-16T10:00:00Z"));
  ASSERT_NO_THROW(panel::ReadSettingsFile(other, path));  // a good file of the other program

  this->StartProgram();
  this->Scramble(11);
  const Snapshot before = this->Take();
  // The refusal must come as one kRefused report naming the file, the file's program in quotes,
  // and this program.
  EXPECT_FALSE(this->Actions().LoadFrom(QString::fromStdString(path)));
  EXPECT_EQ(this->Take(), before);
  ASSERT_EQ(this->reports_.size(), 1U);
  EXPECT_EQ(this->reports_[0].outcome, Outcome::kRefused);
  const QString message = this->reports_[0].message;
  EXPECT_TRUE(message.contains(QString::fromStdString(path))) << message.toStdString();
  EXPECT_TRUE(message.contains(QString::fromStdString("\"" + other.Program().name + "\"")))
      << message.toStdString();
  EXPECT_TRUE(message.contains(QString::fromStdString(TypeParam::Traits().program)))
      << message.toStdString();
}

using Vireo4Settings = SettingsTest<Four>;

// A file with one good entry before the bad part, so a refusal that changed the window
// entry by entry would show.
std::string File(const std::string& controls, const std::string& head = "") {
  // File("") ends in "controls": {"C0_1_G_syn": "777", "C0_1_status": "ON"}}. A non-empty argument
  // is appended after a comma, and head goes just before "controls", as when a case adds a second
  // "program" member.
  return "{\"format\": \"vireo-settings\", \"format_version\": 1, \"program\": \"Vireo4\", " +
         head + "\"controls\": {\"C0_1_G_syn\": \"777\", \"C0_1_status\": \"ON\"" +
         (controls.empty() ? "" : ", ") + controls + "}}";
}

// "x0": "", "x1": "", ...
std::string ManyEntries(int n) {
  std::string entries;
  // ManyEntries(2) gives "x0": "", "x1": "". The 5000 entries used below exceed the 4096-entry
  // limit named in the refusal.
  for (int i = 0; i < n; ++i) entries += (i > 0 ? ", \"x" : "\"x") + std::to_string(i) + "\": \"\"";
  return entries;
}

struct BadFile {
  const char* name;
  std::string bytes;     // the file's content (unused for the special cases)
  std::string expected;  // in the message, after the file's name
};

TEST_F(Vireo4Settings, EveryBadFileIsRefusedWithItsReasonAndChangesNothing) {
  this->StartProgram();
  const std::string good = panel::CurrentSettingsJson(this->Panel());
  // Each file breaks one rule, most after two good entries. "another program" swaps the first
  // "Vireo4" for "Vireo2", "controls not an object" turns the brace before "C0_1" into "[" and
  // appends "]", and "deep nesting" opens 100000 lists against a 16-level limit.
  const std::vector<BadFile> cases = {
      {"malformed", "{\"format\": \"vireo-settings\" \"format_version\": 1}",
       "line 1, column 29: expected ',' or '}', found '\"'"},
      {"truncated", good.substr(0, good.size() / 2), "the file ends in the middle"},
      {"empty", "", "the file is empty"},
      {"blank", " \n\t\r\n", "the file is empty"},
      {"another program", File("").replace(File("").find("Vireo4"), 6, "Vireo2"),
       "the file holds settings of \"Vireo2\", and this program is Vireo4"},
      {"a control of another program", File("\"C0_1_a_G_syn\": \"5\""),
       "line 1: \"C0_1_a_G_syn\" is not a control of Vireo4"},
      {"a cell the program lacks", File("\"I0_Cell_number_status\": \"9\""),
       "\"I0_Cell_number_status\" cannot show \"9\"; it shows \"0\", \"1\", \"2\" or \"3\""},
      {"a + cell pair of 1 and 1", File("\"E0_1_pos_cell\": \"1\",\n\"E0_1_neg_cell\": \"1\""),
       "line 2: \"E0_1_neg_cell\" \"1\" and \"E0_1_pos_cell\" \"1\" name the same cell"},
      {"a cell outside the junction", File("\"E1_3_pos_cell\": \"2\""),
       "\"E1_3_pos_cell\" cannot show \"2\"; it shows \"1\" or \"3\""},
      {"lower case on", File("\"C1_0_status\": \"on\""),
       "\"C1_0_status\" cannot show \"on\"; it shows \"OFF\" or \"ON\""},
      {"duplicate names", File("\"C0_1_G_syn\": \"778\""), "\"C0_1_G_syn\" appears twice"},
      {"duplicate top level", File("", "\"program\": \"Vireo4\", "), "\"program\" appears twice"},
      {"a number", File("\"C0_2_G_syn\": 500"),
       "\"C0_2_G_syn\" holds a number; a control's value is a text in double quotes"},
      {"null", File("\"C0_2_G_syn\": null"), "\"C0_2_G_syn\" holds null"},
      {"a control character in a name", File("\"C0_2\\u0007_G_syn\": \"5\""),
       "\"C0_2\\u0007_G_syn\": a name with a control character"},
      {"a raw control character", File("\"C0_2_G_syn\": \"5\x01\""),
       "a control character inside a text"},
      {"not UTF-8", File("\"C0_2_G_syn\": \"5\xC0\xAF\""), "a byte that is not UTF-8 text"},
      {"a lone surrogate", File("\"C0_2_G_syn\": \"\\uD800x\""),
       "a high surrogate \\u escape without its low half"},
      {"another format", "{\"format\": \"other\", \"format_version\": 1}",
       "\"format\" is not \"vireo-settings\": not a Vireo settings file"},
      {"a newer version", "{\"format\": \"vireo-settings\", \"format_version\": 2}",
       "\"format_version\" is 2; this program reads settings of format version 1"},
      {"a version as text", "{\"format\": \"vireo-settings\", \"format_version\": \"1\"}",
       "\"format_version\" is \"1\""},
      {"no controls",
       "{\"format\": \"vireo-settings\", \"format_version\": 1, \"program\": "
       "\"Vireo4\"}",
       "no \"controls\""},
      {"controls not an object", File("").replace(File("").find("{\"C0_1"), 1, "[") + "]",
       "line 1, column"},
      {"an unknown member", File("", "\"comment\": \"x\", "),
       "\"comment\" is not part of a settings file"},
      {"a list", "[1, 2]", "the file holds a list, not a settings object"},
      {"deep nesting", std::string(100000, '['), "nested more than 16 deep"},
      {"too many entries", File(ManyEntries(5000)), "more than 4096 entries in one object"},
      {"text after the object", File("") + " {}", "more text after the end of the settings object"},
      {"a trailing comma", File("\"C0_2_G_syn\": \"5\","), "expected a name in double quotes"},
  };
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.name);
    // A fresh program and seed 5 for each case, so every case starts from the same scrambled panel
    // and one case's report cannot spill into the next.
    this->Restart();
    this->Scramble(5);
    const Snapshot before = this->Take();
    const std::string path = this->Path("bad.json");
    WriteFile(path, bad.bytes);
    EXPECT_FALSE(this->Actions().LoadFrom(QString::fromStdString(path)));
    EXPECT_EQ(this->Take(), before);
    ASSERT_EQ(this->reports_.size(), 1U);
    EXPECT_EQ(this->reports_[0].outcome, Outcome::kRefused);
    const std::string message = this->reports_[0].message.toStdString();
    // find returning 0 means the message begins with this prefix, file name included.
    EXPECT_EQ(message.find("Settings file \"" + path + "\" refused: "), 0U) << message;
    EXPECT_NE(message.find(bad.expected), std::string::npos) << message;
  }
}

TEST_F(Vireo4Settings, FoldersHugeAndMissingFilesAreRefusedUnread) {
  this->StartProgram();
  const std::string huge = this->Path("huge.json");
  WriteFile(huge, "");
  // 100 × 1024 × 1024 = 104857600 bytes, a hundred times the 1048576 limit named in the expected
  // message.
  std::filesystem::resize_file(huge, 100U * 1024 * 1024);  // sparse: nothing is written
  struct Case {
    std::string path;
    std::string expected;
  };
  // A folder, a file over the limit, a missing path and a character device are each refused with
  // the reason the file system gives.
  const std::vector<Case> cases = {
      {this->dir_.path().toStdString(), "it is a folder, not a file"},
      {huge, "it holds 104857600 bytes; a settings file holds at most 1048576"},
      {this->Path("missing.json"), "it cannot be read (No such file or directory)"},
      {"/dev/zero", "it is not a regular file"},
  };
  // One snapshot before all four attempts; the final comparison shows that none of them changed
  // the window.
  const Snapshot before = this->Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared per case, so each attempt must add exactly one report.
    this->reports_.clear();
    EXPECT_FALSE(this->Actions().LoadFrom(QString::fromStdString(c.path)));
    ASSERT_EQ(this->reports_.size(), 1U);
    const std::string message = this->reports_[0].message.toStdString();
    EXPECT_NE(message.find(c.path), std::string::npos) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
  }
  EXPECT_EQ(this->Take(), before);
}

// ------------------------------------------------------------------------------------------
// Loading beside a running loop

TEST_F(Vireo4Settings, LoadingWhileClampingChangesOnlyWhatTheNextStartUpdateUses) {
  this->StartProgram();
  // Enables the synapse and presses Vireo, which starts the clamp loop.
  this->Click("C0_1_enable");
  this->Click("Vireo");
  ASSERT_EQ(this->Loops().Running(), four_cell::LoopControl::Kind::kClamp);
  // The loop's thread id appears only after start-up, so the test waits up to 200 × 10 ms for it.
  for (int i = 0; i < 200 && this->Loops().ThreadId() == 0; ++i) QTest::qWait(10);
  const pid_t loop = this->Loops().ThreadId();
  ASSERT_NE(loop, 0);
  const Snapshot before = this->Take();

  const std::string path = this->Path("change.json");
  // The file turns C0_1 off and I2 on, and puts a non-number in I2_G_max, which a load accepts as
  // text.
  WriteFile(path,
            "{\"format\": \"vireo-settings\", \"format_version\": 1, \"program\": \"Vireo4\", "
            "\"controls\": {\"C0_1_status\": \"OFF\", \"I2_status\": \"ON\", \"I2_G_max\": "
            "\"abc\"}}");
  ASSERT_TRUE(this->Actions().LoadFrom(QString::fromStdString(path)));

  // The same loop runs on, the status window and the panels are as they were.
  EXPECT_EQ(this->Loops().Running(), four_cell::LoopControl::Kind::kClamp);
  EXPECT_EQ(this->Loops().ThreadId(), loop);
  const Snapshot after = this->Take();
  EXPECT_EQ(after.status, before.status);
  // The status window stays red and the panels keep their colours: C0_1 is still yellow though its
  // indicator now reads OFF, and I2 stays button face though switched on. The global flags, by
  // contrast, already hold the file's values.
  EXPECT_EQ(after.status_colour, forms::clRed());
  EXPECT_EQ(this->PanelColour("C0_1"), forms::clYellow());
  EXPECT_EQ(this->PanelColour("I2"), forms::clBtnFace());
  EXPECT_EQ(this->Lines("C0_1_status"), QStringList({"OFF"}));
  EXPECT_FALSE(four_cell::state.chem_enabled[0]);
  EXPECT_TRUE(four_cell::state.hh_enabled[2]);

  // Start/Update then takes the file's values, with the usual message for a bad number.
  this->Click("Vireo");
  this->Loops().StopLoops();
  EXPECT_EQ(this->PanelColour("C0_1"), forms::clBtnFace());
  EXPECT_EQ(this->errors_.messages,
            std::vector<std::string>({"'abc' is not a valid floating point value."}));
}

// ------------------------------------------------------------------------------------------
// --set entries on top of a file

TEST_F(Vireo4Settings, SetEntriesGoOnTopOfAFileWithTheSameChecks) {
  const Catalogue catalogue = CatalogueOf(Four::Traits());
  // The base file sets E0_1's + cell to 0 and its - cell to 1, and cell 2 for I3.
  panel::Settings settings = panel::ParseSettings(
      catalogue,
      File("\"E0_1_pos_cell\": \"0\", \"E0_1_neg_cell\": \"1\", \"I3_Cell_number_status\": \"2\""),
      "base.json");
  // Set takes NAME=TEXT and replaces the base file's entry of that name.
  settings.Set("C0_1_G_syn=600");
  settings.Set("E0_1_neg_cell=0");  // the operator's view: the other cell becomes the + cell
  settings.Set("C0_2_V_syn=a=b");   // the first '=' ends the name
  settings.Set("C0_3_V_syn=");      // a field may be emptied

  // The refused entries: lower-case on, no '=', an empty name, an unknown control, a cell number
  // the program lacks, a cell outside E0_1's pair, a control character in the name, and a byte
  // that is not UTF-8.
  const std::vector<std::string> refused = {"C0_1_status=on",
                                            "C0_1_G_syn",
                                            "=5",
                                            "C0_1_a_G_syn=5",
                                            "I0_Cell_number_status=4",
                                            "E0_1_pos_cell=2",
                                            "C0_1\x07_G_syn=1",
                                            "C0_1_G_syn=\xFF"};
  for (const std::string& entry : refused) {
    SCOPED_TRACE(entry);
    try {
      // Each must throw a SettingsError whose text starts with --set and the entry in quotes. A
      // refused entry leaves the earlier ones in force, as the later checks of 600 and ON show.
      settings.Set(entry);
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()).find("--set \""), 0U) << e.what();
    }
  }

  this->StartProgram();
  // Applied after StartProgram, the window shows the merged result: neg_cell 0 made E0_1's + cell
  // 1, both on screen and in the global state.
  panel::ApplySettings(this->Panel(), settings);
  EXPECT_EQ(this->template Find<QLineEdit>("C0_1_G_syn").text(), "600");
  EXPECT_EQ(this->template Find<QLineEdit>("C0_2_V_syn").text(), "a=b");
  EXPECT_EQ(this->template Find<QLineEdit>("C0_3_V_syn").text(), "");
  EXPECT_EQ(this->Lines("C0_1_status"), QStringList({"ON"}));
  EXPECT_EQ(this->Lines("E0_1_pos_cell"), QStringList({"1"}));
  EXPECT_EQ(this->Lines("E0_1_neg_cell"), QStringList({"0"}));
  EXPECT_EQ(four_cell::state.elec_positive_cell[0], 1);
  EXPECT_EQ(four_cell::state.hh_cell[3], 2);
  EXPECT_EQ(this->Lines("I3_Cell_number_status"), QStringList({"2"}));
}

// ------------------------------------------------------------------------------------------
// The command line: --settings FILE, then --set NAME=TEXT entries, checked before any window

// main() of a program whose run, instead of building a window, prepares the test's window.
panel::ClampPanel* started_window = nullptr;
// Globals, because RunMain takes a plain function pointer that cannot capture the fixture; runs
// counts how often the window step was reached.
int runs = 0;
int PrepareTheTestsWindow(int&, char**, const app::Launch& launch) {
  ++runs;
  // Instead of building a window, hands the fixture's window to launch.prepare, after which the
  // test finds the file and --set entries applied there.
  if (launch.prepare && started_window != nullptr) launch.prepare(*started_window);
  return 0;
}

struct MainResult {
  int exit_code;
  std::string out;
  std::string err;
};

MainResult Main(const std::vector<std::string>& args) {
  // The same traits function as the Four fixture, so the options are checked against the catalogue
  // the test window uses.
  static constexpr app::ProgramInfo kInfo = {"Vireo4", "1.1", "four cells.",
                                             rig::Wiring::kFourCellDemux, &Four::Traits};
  // owned keeps the argument strings alive while argv points into them. argv starts with the
  // program name and ends with a null pointer, the shape main() receives.
  std::vector<std::string> owned = {"Vireo4"};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int code =
      app::RunMain(static_cast<int>(owned.size()), argv.data(), kInfo, &PrepareTheTestsWindow);
  // Both captures end after RunMain returns; stdout's is read first, then stderr's.
  std::string out = ::testing::internal::GetCapturedStdout();
  return {code, out, ::testing::internal::GetCapturedStderr()};
}

TEST_F(Vireo4Settings, TheCommandLineStartsFromAFileWithSetEntriesOnTop) {
  this->StartProgram();
  this->Scramble(21);
  const Snapshot saved = this->Take();
  const std::string path = this->Path("start.json");
  ASSERT_TRUE(this->Actions().SaveTo(QString::fromStdString(path)));

  this->Restart();
  started_window = &this->Panel();
  runs = 0;
  // C0_1_G_syn is set twice, 61 then 62. E1_3_neg_cell=1 moves E1_3's + cell to 3, the other end
  // of that pair.
  const MainResult result =
      Main({"--settings", path, "--set", "C0_1_G_syn=61", "--set", "E1_3_neg_cell=1", "--set",
            "I6_Cell_number_status=2", "--set", "C0_1_G_syn=62"});
  // Reset so that no later call of Main reaches a destroyed window.
  started_window = nullptr;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // RunMain reached the window step exactly once.
  EXPECT_EQ(runs, 1);

  Snapshot want = saved;
  const auto& controls = this->Controls();
  auto expect = [&](const char* name, const char* text) {
    // Find returns a pointer into the Controls() array; its distance from data() is the control's
    // index in Snapshot::shown.
    const auto index = static_cast<std::size_t>(controls.Find(name) - controls.Controls().data());
    want.shown[index] = text;
  };
  expect("C0_1_G_syn", "62");  // the later --set wins
  expect("E1_3_pos_cell", "3");
  expect("E1_3_neg_cell", "1");
  expect("I6_Cell_number_status", "2");
  const Snapshot got = this->Take();
  ASSERT_EQ(got.shown.size(), want.shown.size());
  for (std::size_t i = 0; i < got.shown.size(); ++i) {
    EXPECT_EQ(got.shown[i], want.shown[i]) << controls.Controls()[i].name;
  }
  // The same changes reached the global flags, not only the display.
  EXPECT_EQ(four_cell::state.elec_positive_cell[4], 3);
  EXPECT_EQ(four_cell::state.hh_cell[6], 2);
}

TEST_F(Vireo4Settings, ARefusedFileOrEntryOnTheCommandLineEndsWithExitCode2BeforeAnyWindow) {
  this->StartProgram();
  const std::string good = this->Path("good.json");
  ASSERT_TRUE(this->Actions().SaveTo(QString::fromStdString(good)));
  const std::string other = this->Path("vireo2.json");
  // A copy of a good file whose first "Vireo4" (eight characters with its quotes) becomes
  // "Vireo2", so only the program name is wrong.
  std::string text = ReadFile(good);
  text.replace(text.find("\"Vireo4\""), 8, "\"Vireo2\"");
  WriteFile(other, text);
  struct Case {
    std::vector<std::string> args;
    std::string err;  // after "Vireo4: "
  };
  const std::vector<Case> cases = {
      {{"--settings", this->Path("missing.json")},
       "Settings file \"" + this->Path("missing.json") + "\" refused: it cannot be read"},
      {{"--settings", other}, "the file holds settings of \"Vireo2\", and this program is Vireo4"},
      {{"--settings", good, "--set", "C0_1_status=on"},
       "--set \"C0_1_status=on\" refused: \"C0_1_status\" cannot show \"on\""},
      {{"--set", "C0_1_G_syn"}, "--set \"C0_1_G_syn\" refused: write it as NAME=TEXT"},
      {{"--set", "C0_1_a_G_syn=5"}, "\"C0_1_a_G_syn\" is not a control of Vireo4"},
      {{"--set", "I0_Cell_number_status=4"}, "\"I0_Cell_number_status\" cannot show \"4\""},
      {{"--settings", good, "--settings", good}, "--settings: only one settings file, please"},
      {{"--settings"}, "option '--settings' needs a value (FILE)"},
      {{"--set"}, "option '--set' needs a value (NAME=TEXT)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    runs = 0;
    const MainResult result = Main(c.args);
    // Exit code 2 with runs still 0 means every refusal happens before the window step. Stdout
    // stays empty, and stderr starts with the program name.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(runs, 0);  // no window was built, no loop started
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find("Vireo4: "), 0U) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
}

// ------------------------------------------------------------------------------------------
// Ctrl+S and Ctrl+O, and saving that fails

TEST_F(Vireo4Settings, CtrlSSavesAndCtrlOLoadsThroughTheFileDialogs) {
  this->StartProgram();
  const QString path = QString::fromStdString(this->Path("keys.json"));
  std::vector<SettingsActions::Dialog> asked;
  // The chooser replaces the file dialogs: it records which dialog was asked for and answers every
  // request with one path.
  this->Actions().SetFileChooser([&](SettingsActions::Dialog d) {
    asked.push_back(d);
    return path;
  });
  // The key sequences go to the window, which must be active for its shortcuts to fire, so the
  // test waits until it is.
  this->Panel().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&this->Panel()));
  this->Click("C2_1_enable");
  this->Type("C2_1_G_syn", "123");
  QTest::keySequence(&this->Panel(), QKeySequence("Ctrl+S"));
  ASSERT_TRUE(QFile::exists(path));

  // Both are changed after the save, so the load must bring back ON and 123.
  this->Click("C2_1_enable");
  this->Type("C2_1_G_syn", "9");
  QTest::keySequence(&this->Panel(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(asked, std::vector<SettingsActions::Dialog>(
                       {SettingsActions::Dialog::kSave, SettingsActions::Dialog::kLoad}));
  EXPECT_EQ(this->Lines("C2_1_status"), QStringList({"ON"}));
  EXPECT_EQ(this->template Find<QLineEdit>("C2_1_G_syn").text(), "123");
}

// The Loop monitor's part: two buttons in its group, results on its message line while it
// lives.
TEST_F(Vireo4Settings, TheMonitorsButtonsRunTheActionsAndItsLineShowsTheResults) {
  this->StartProgram();
  const QString path = QString::fromStdString(this->Path("monitor.json"));
  this->Actions().SetFileChooser([&](SettingsActions::Dialog) { return path; });
  auto monitor = std::make_unique<QWidget>();
  QString line;
  // With the monitor passed to the sink, outcomes go to its line, here the local string.
  this->Actions().SetMessageSink([&](Outcome, const QString& message) { line = message; },
                                 monitor.get());
  // Adds Save_settings and Load_settings buttons to the monitor; clicking them runs the save and
  // load through the chooser above.
  panel::AddSettingsButtons(*monitor, this->Actions());

  this->Type("C3_2_G_syn", "42");
  monitor->findChild<QPushButton*>("Save_settings")->click();
  ASSERT_TRUE(QFile::exists(path));
  EXPECT_EQ(line, "Settings saved to " + path + ".");
  this->Type("C3_2_G_syn", "43");
  monitor->findChild<QPushButton*>("Load_settings")->click();
  EXPECT_EQ(this->template Find<QLineEdit>("C3_2_G_syn").text(), "42");
  // The load message counts every control, 359 for Vireo4, because a saved file holds them all.
  EXPECT_TRUE(line.startsWith("Loaded " + QString::number(Four::kControls) + " settings from "))
      << line.toStdString();

  monitor.reset();  // the monitor closed: a save is silent again, and nothing dangles
  EXPECT_TRUE(this->Actions().SaveTo(path));
}

TEST_F(Vireo4Settings, ASaveReplacesTheWholeFileOrReportsWhyNot) {
  this->StartProgram();
  const std::string path = this->Path("old.json");
  // 100000 bytes of x, longer than a save, so if old bytes remained past the new text
  // ReadSettingsFile would refuse the file.
  WriteFile(path, std::string(100000, 'x'));
  ASSERT_TRUE(this->Actions().SaveTo(QString::fromStdString(path)));
  ASSERT_NO_THROW(panel::ReadSettingsFile(this->Controls(), path));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(QDir(this->dir_.path()).entryList(QDir::Files), QStringList({"old.json"}));

  const std::string blocked = path + "/inside.json";  // a file where a folder should be
  this->reports_.clear();
  // Fails because the parent is a regular file. The outcome is kNotSaved with the path in the
  // message, and old.json is still a readable settings file.
  EXPECT_FALSE(this->Actions().SaveTo(QString::fromStdString(blocked)));
  ASSERT_EQ(this->reports_.size(), 1U);
  EXPECT_EQ(this->reports_[0].outcome, Outcome::kNotSaved);
  EXPECT_TRUE(this->reports_[0].message.startsWith(
      QString::fromStdString("Settings not saved to " + blocked + ": ")))
      << this->reports_[0].message.toStdString();
  ASSERT_NO_THROW(panel::ReadSettingsFile(this->Controls(), path));
}

// ------------------------------------------------------------------------------------------
// The shipped examples are the README's first experiment, typed and clicked.

struct Example {
  const char* file;
  bool h_currents;
};

TEST_F(Vireo4Settings, TheExamplesAreTheReadmesHalfCentreOscillator) {
  // Each example is rebuilt by hand the same way, with or without clicking I0_Enable and
  // I1_enable, then compared with the shipped file.
  for (const Example& example :
       {Example{"half-centre.json", true}, Example{"half-centre-no-h.json", false}}) {
    SCOPED_TRACE(example.file);
    this->Restart();
    for (const char* synapse : {"C0_1", "C1_0"}) {
      this->Click(std::string(synapse) + "_enable");
      this->Type(std::string(synapse) + "_G_syn", "500");
      this->Type(std::string(synapse) + "_V_thres", "-53");
    }
    if (example.h_currents) {
      this->Click("I0_Enable");
      this->Click("I1_enable");
    }
    this->Click("I1_Cell_number");
    const Snapshot typed = this->Take();
    // Setting TMP_WRITE_EXAMPLES rewrites the shipped example from this typed panel, with a fixed
    // saved time, before it is loaded and compared.
    if (std::getenv("TMP_WRITE_EXAMPLES"))
      WriteFile(std::string(VIREO_SOURCE_DIR) + "/examples/" + example.file,
                panel::SettingsJson(this->Controls(),
                                    panel::CurrentTexts(this->Panel(), this->Controls()),
                                    "2026-12-16T09:00:00Z"));

    this->Restart();
    const std::string path = std::string(VIREO_SOURCE_DIR) + "/examples/" + example.file;
    // The streamed message is evaluated only when the assertion fails, so reports_.at(0) is read
    // only when a refusal was reported.
    ASSERT_TRUE(this->Actions().LoadFrom(QString::fromStdString(path)))
        << this->reports_.at(0).message.toStdString();
    this->ExpectSameTexts(this->Take(), typed);
    const panel::Settings settings = panel::ReadSettingsFile(this->Controls(), path);
    // The file holds an entry for each of the 359 controls, so loading it sets the whole panel.
    EXPECT_EQ(settings.EntryCount(), Four::kControls);  // every control: the file says it all
  }
}

}  // namespace
}  // namespace vireo
