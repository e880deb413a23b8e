// The Loop monitor's recording controls on Qt's offscreen platform: the default
// file name in the folder used last, Record and Stop with the status line, the
// operator's yes before an existing file is overwritten, and a recorder error
// on the message line.
#include "monitor/recording_controls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QSettings>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/recorder.h"
#include "telemetry/pass_record.h"
#include "testing/test_app.h"

namespace vireo::monitor {
namespace {

namespace fs = std::filesystem;

// Hands TestApp a set-up lambda that turns on QStandardPaths test mode and names the organisation.
// QSettings takes its storage place from these, so they must be in effect before the fixture's
// QSettings() call writes the recording folder.
QApplication& App() {
  return testing::TestApp([] {
    QStandardPaths::setTestModeEnabled(true);  // QSettings away from the user's own
    QCoreApplication::setOrganizationName("vireo-tests");
  });
}

// Builds row k with loop_time (k + 1) × 20 µs and the same 20 µs dt. So k = 0 gives 20e-6 and k =
// 4 gives 100e-6, and consecutive rows are one step apart.
telemetry::PassRecord Pass(std::uint64_t k) {
  telemetry::PassRecord r;
  r.loop_time = static_cast<double>(k + 1) * 20e-6;
  r.dt = 20e-6;
  r.cells = 4;
  return r;
}

class RecordingControlsTest : public ::testing::Test {
 protected:
  RecordingControlsTest() {
    // The process id keeps concurrent test processes apart. Removing and then recreating the
    // folder starts each test empty, even if an earlier run left files behind.
    dir_ = fs::temp_directory_path() / ("vireo-controls-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Stored before the controls are built at the end of this constructor; the first test expects
    // the offered file name to be inside dir_.
    QSettings().setValue("recording/folder", QString::fromStdString(dir_.string()));
    recording::RecordingOptions base;
    base.program = "Vireo4";
    base.program_version = "test";
    base.backend = "simulated rig";
    RecordingControls::Hooks hooks;
    hooks.panel_settings = [] { return std::string(R"({"C0_1_G_syn": "500"})"); };
    // Every overwrite question is logged, so a test can count how often Record asked. Each is
    // answered with whatever answer_yes holds at that moment.
    hooks.confirm_overwrite = [this](const QString& path) {
      asked.push_back(path);
      return answer_yes;
    };
    // Only the latest message and its error flag are kept.
    hooks.message = [this](const QString& text, bool error) {
      message = text;
      message_is_error = error;
    };
    controls = std::make_unique<RecordingControls>(group, recorder, base, hooks);
  }
  // The controls go first, then the recorder is stopped, and only then is the folder with its file
  // removed.
  ~RecordingControlsTest() override {
    controls.reset();
    recorder.Stop();
    fs::remove_all(dir_);
  }
  // fed_ carries the row number across calls, so two calls of Feed(100) pass rows 0 to 199 with
  // loop_time still rising.
  void Feed(std::uint64_t n) {
    std::vector<telemetry::PassRecord> rows;
    for (std::uint64_t k = 0; k < n; ++k) rows.push_back(Pass(fed_ + k));
    fed_ += n;
    recorder.Rows(rows);
  }

  // Declared first so the application exists before group, a widget, is constructed: members are
  // built in declaration order.
  QApplication& app = App();
  fs::path dir_;
  std::uint64_t fed_ = 0;
  recording::Recorder recorder;
  QGroupBox group;
  std::unique_ptr<RecordingControls> controls;
  std::vector<QString> asked;
  bool answer_yes = false;
  QString message;
  bool message_is_error = false;
};

// DefaultName lowercases the program name and appends the moment as yyyyMMdd-hhmmss before .h5.
// The offered name must sit in the stored folder, and the rate box must open on 20 kHz of its 4
// entries.
TEST_F(RecordingControlsTest, OffersATimeStampedNameInTheFolderUsedLast) {
  const QDateTime when(QDate(2026, 12, 16), QTime(3, 15, 7));
  EXPECT_EQ(RecordingControls::DefaultName("Vireo4", when), "vireo4-20261216-031507.h5");
  EXPECT_EQ(RecordingControls::DefaultName("Vireo2", when), "vireo2-20261216-031507.h5");
  const fs::path offered = controls->FileField().text().toStdString();
  EXPECT_EQ(offered.parent_path(), dir_);
  EXPECT_TRUE(offered.filename().string().starts_with("vireo4-")) << offered;
  EXPECT_EQ(controls->RateBox().count(), 4);
  EXPECT_EQ(controls->RateBox().currentText(), "20 kHz");
}

TEST_F(RecordingControlsTest, RecordShowsProgressAndStopFinishesTheFile) {
  const QString path = QString::fromStdString((dir_ / "run.h5").string());
  controls->FileField().setText(path);
  controls->RateBox().setCurrentIndex(0);  // every pass
  controls->Record();
  ASSERT_TRUE(controls->Recording()) << message.toStdString();
  EXPECT_FALSE(controls->RateBox().isEnabled());
  Feed(12345);
  // Waits up to 200 × 10 ms = 2 s for the recorder's own count to reach 12345 before the status is
  // read.
  for (int n = 0; n < 200 && recorder.Status().rows < 12345; ++n) usleep(10000);
  // Refresh pulls the recorder's status into StatusText, which groups thousands with a space:
  // 12345 rows reads "12 345 rows".
  controls->Refresh();
  EXPECT_TRUE(controls->StatusText().contains("12 345 rows"))
      << controls->StatusText().toStdString();
  EXPECT_TRUE(controls->StatusText().contains("0 dropped"));
  controls->Stop();
  EXPECT_FALSE(controls->Recording());
  EXPECT_EQ(recorder.Status().state, recording::RecorderState::kFinished);
  EXPECT_FALSE(message_is_error);
  EXPECT_TRUE(message.contains("12 345 rows")) << message.toStdString();
  // The next recording is offered a fresh name, so Record again never asks to
  // overwrite.
  EXPECT_NE(controls->FileField().text(), path);
  EXPECT_TRUE(asked.empty());
}

TEST_F(RecordingControlsTest, AnExistingFileIsOverwrittenOnlyAfterTheOperatorsYes) {
  const fs::path existing = dir_ / "earlier.h5";
  { std::ofstream(existing) << "yesterday's experiment"; }
  controls->FileField().setText(QString::fromStdString(existing.string()));
  answer_yes = false;
  controls->Record();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(controls->Recording());
  // The content is 22 characters, so an unchanged size shows the refusal left the file as it was.
  // After the yes and Stop, a recording of more than 1000 bytes has replaced it.
  EXPECT_EQ(fs::file_size(existing), 22u);
  answer_yes = true;
  // Record asks again instead of remembering the earlier no, so asked grows to 2.
  controls->Record();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(controls->Recording());
  controls->Stop();
  EXPECT_GT(fs::file_size(existing), 1000u);
}

TEST_F(RecordingControlsTest, ARecorderErrorIsShownAndTheControlsAreReadyAgain) {
  const fs::path path = dir_ / "doomed.h5";
  controls->FileField().setText(QString::fromStdString(path.string()));
  controls->Record();
  ASSERT_TRUE(controls->Recording());
  fs::remove(path);
  // Rows keep coming after the file is deleted until the recorder leaves kRecording. This runs at
  // most 300 rounds of 100 rows, with 10 ms between rounds.
  for (int n = 0; n < 300 && recorder.Status().state == recording::RecorderState::kRecording; ++n) {
    Feed(100);
    usleep(10000);
  }
  // After Refresh, the controls report the stopped recorder: no longer recording, and an error on
  // the message line.
  controls->Refresh();
  EXPECT_FALSE(controls->Recording());
  EXPECT_TRUE(message_is_error);
  EXPECT_TRUE(message.contains("was removed")) << message.toStdString();
  // A name the operator cannot create is refused on the message line too.
  controls->FileField().setText(QString::fromStdString((dir_ / "no-such-folder/x.h5").string()));
  controls->Record();
  EXPECT_FALSE(controls->Recording());
  EXPECT_TRUE(message_is_error);
  EXPECT_TRUE(message.contains("Cannot create")) << message.toStdString();
}

}  // namespace
}  // namespace vireo::monitor
