/*
 * Builds the recording row of the Loop monitor and keeps it in step with a Recorder. Record
 * gathers the options from the controls and the hooks and starts the recorder; Stop ends it and
 * reports; a 250 ms timer runs Refresh, which shows the figures and notices recordings started or
 * ended elsewhere. The flag recording_ is the controls' view of the recorder, and it changes
 * together with the enabled states of the field, rate, Record and Stop. The folder of the last
 * successful start is kept in QSettings, so the next default name lands there.
 */
#include "monitor/recording_controls.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSettings>
#include <utility>

namespace vireo::monitor {
namespace {

// The QSettings key under which the folder of the last successful start is kept between runs.
const char* const kFolderKey = "recording/folder";

// A rate of 0 means a row on every pass; any other rate is shown in whole kHz by integer division,
// so 10000 shows as "10 kHz".
QString RateText(int hz) {
  return hz == 0 ? QStringLiteral("every pass") : QStringLiteral("%1 kHz").arg(hz / 1000);
}

// 1234567 -> "1 234 567": counts an operator reads at a glance, whatever the locale.
QString Grouped(std::uint64_t n) {
  QString digits = QString::number(static_cast<qulonglong>(n));
  // Inserts a space every three digits, counting from the right: "1234567" gets spaces at 4 and
  // then at 1. A number of three digits or fewer gets none, because the loop starts at or below 0.
  for (auto at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar(' '));
  return digits;
}

}  // namespace

QString RecordingControls::DefaultName(const std::string& program, const QDateTime& when) {
  // The program name lower-cased, then the local time as -yyyyMMdd-HHmmss, then ".h5".
  return QString::fromStdString(program).toLower() + when.toString("-yyyyMMdd-HHmmss") + ".h5";
}

QString FormatRecordingStatus(const recording::RecorderStatus& st) {
  // Elapsed time is truncated to whole seconds and split into two-digit hours, minutes and
  // seconds, so 3723 s gives "01:02:03". Hours above 99 only widen the field.
  const auto secs = static_cast<qint64>(st.elapsed_s);
  const QString elapsed = QStringLiteral("%1:%2:%3")
                              .arg(secs / 3600, 2, 10, QChar('0'))
                              .arg(secs / 60 % 60, 2, 10, QChar('0'))
                              .arg(secs % 60, 2, 10, QChar('0'));
  // Bytes are shown in decimal megabytes with one decimal: 74 100 000 bytes gives "74.1 MB".
  return QStringLiteral("%1   %2 rows   %3 MB   %4 dropped")
      .arg(elapsed, Grouped(st.rows),
           QString::number(static_cast<double>(st.file_bytes) / 1e6, 'f', 1), Grouped(st.drops));
}

RecordingControls::RecordingControls(QGroupBox& group, recording::Recorder& recorder,
                                     recording::RecordingOptions base, Hooks hooks)
    : QObject(&group), recorder_(recorder), base_(std::move(base)), hooks_(std::move(hooks)) {
  // The fallback question is modal and parented to the group's window, with No as the default
  // button, so pressing Enter or closing it keeps the existing file. The lambda holds `group` by
  // reference, and `group` is this object's QObject parent.
  if (!hooks_.confirm_overwrite) {
    hooks_.confirm_overwrite = [&group](const QString& path) {
      return QMessageBox::question(group.window(), QStringLiteral("Recording"),
                                   QStringLiteral("%1 exists already. Overwrite it?").arg(path),
                                   QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No) == QMessageBox::Yes;
    };
  }
  // The folder used last, kept between runs like any file dialog's; the working folder the
  // first time.
  folder_ = QSettings().value(kFolderKey, QDir::currentPath()).toString();

  // One row, so the monitor stays short enough to sit beside the main window with the
  // Virtual rig under it; the figures of a running recording go on the row's right.
  auto* row = new QHBoxLayout(&group);
  row->setContentsMargins(6, 2, 6, 2);
  file_ = new QLineEdit(&group);
  file_->setObjectName("recording_file");
  file_->setToolTip(QStringLiteral("The file to record to (HDF5)"));
  rate_ = new QComboBox(&group);
  rate_->setObjectName("recording_rate");
  rate_->setToolTip(QStringLiteral("Rows per second of loop time"));
  // Each item carries its rate in Hz as data; Record reads it back with currentData, and the
  // default is selected by that data, not by its position.
  for (int hz : recording::kRates) rate_->addItem(RateText(hz), hz);
  rate_->setCurrentIndex(rate_->findData(recording::kDefaultRate));
  record_ = new QPushButton(QStringLiteral("Record"), &group);
  record_->setObjectName("recording_record");
  stop_ = new QPushButton(QStringLiteral("Stop"), &group);
  stop_->setObjectName("recording_stop");
  status_ = new QLabel(&group);
  status_->setObjectName("recording_status");
  row->addWidget(new QLabel(QStringLiteral("Record to"), &group));
  row->addWidget(file_, 3);
  row->addWidget(rate_);
  row->addWidget(record_);
  row->addWidget(stop_);
  row->addWidget(status_, 2);
  connect(record_, &QPushButton::clicked, this, &RecordingControls::Record);
  connect(stop_, &QPushButton::clicked, this, &RecordingControls::Stop);
  connect(&timer_, &QTimer::timeout, this, &RecordingControls::Refresh);
  timer_.start(kRefreshMs);
  // A recording started elsewhere (--record) shows as running.
  recording_ = recorder_.Recording();
  // A recording already running at construction locks the file, rate and Record controls. Refresh
  // then fills in the figures.
  if (recording_) {
    file_->setText(QString::fromStdString(recorder_.Status().path));
    record_->setEnabled(false);
    rate_->setEnabled(false);
    file_->setReadOnly(true);
    Refresh();
  } else {
    ShowIdle();
  }
}

void RecordingControls::ShowIdle() {
  recording_ = false;
  file_->setReadOnly(false);
  // Replaces whatever was typed with a fresh default name, stamped now, in the folder used last.
  file_->setText(QDir(folder_).filePath(DefaultName(base_.program, QDateTime::currentDateTime())));
  rate_->setEnabled(true);
  record_->setEnabled(true);
  stop_->setEnabled(false);
}

void RecordingControls::Record() {
  // A second press while recording does nothing.
  if (recording_) return;
  const QString path = file_->text().trimmed();
  if (path.isEmpty()) {
    if (hooks_.message) hooks_.message(QStringLiteral("Type a file name to record to"), true);
    return;
  }
  recording::RecordingOptions o = base_;
  // A relative name is resolved against the working folder before it reaches the recorder.
  o.path = QFileInfo(path).absoluteFilePath().toStdString();
  o.rate_hz = rate_->currentData().toInt();
  // Existence is checked before any hook runs. A "no" returns with nothing changed; a "yes" lets
  // the recorder replace the file.
  if (QFileInfo::exists(path)) {
    if (!hooks_.confirm_overwrite(path)) return;
    o.overwrite = true;
  }
  // Unset hooks leave base_'s values in place.
  if (hooks_.panel_settings) o.panel_settings = hooks_.panel_settings();
  if (hooks_.rig_knobs) o.rig_knobs = hooks_.rig_knobs();
  if (hooks_.scheduling) o.scheduling = hooks_.scheduling();
  std::string error;
  // When the start fails, the error goes to the message line and the controls stay idle; the
  // folder is not remembered.
  if (!recorder_.Start(o, &error)) {
    if (hooks_.message) hooks_.message(QString::fromStdString(error), true);
    return;
  }
  // The folder is saved only after the recorder has started.
  folder_ = QFileInfo(path).absolutePath();
  QSettings().setValue(kFolderKey, folder_);
  recording_ = true;
  file_->setReadOnly(true);
  rate_->setEnabled(false);
  record_->setEnabled(false);
  stop_->setEnabled(true);
  if (hooks_.message) hooks_.message(QStringLiteral("Recording to %1").arg(path), false);
  Refresh();
}

void RecordingControls::Stop() {
  if (!recording_) return;
  recorder_.Stop();
  // The status is read after Stop, so it reports how the recording ended: a failure with its
  // message, or the rows written.
  const recording::RecorderStatus st = recorder_.Status();
  if (hooks_.message) {
    if (st.state == recording::RecorderState::kFailed) {
      hooks_.message(QString::fromStdString(st.message), true);
    } else {
      hooks_.message(QStringLiteral("Recorded %1 rows to %2")
                         .arg(Grouped(st.rows), QString::fromStdString(st.path)),
                     false);
    }
  }
  // The final figures stay on the status line, because ShowIdle leaves status_ as it is.
  status_->setText(FormatRecordingStatus(st));
  ShowIdle();
}

void RecordingControls::Refresh() {
  const recording::RecorderStatus st = recorder_.Status();
  if (!recording_) {
    // A recording started from the command line shows up here too.
    if (st.state != recording::RecorderState::kRecording) return;
    recording_ = true;
    file_->setText(QString::fromStdString(st.path));
    file_->setReadOnly(true);
    rate_->setEnabled(false);
    record_->setEnabled(false);
    stop_->setEnabled(true);
  }
  status_->setText(FormatRecordingStatus(st));
  // The message comes from the same status snapshot that showed the failure.
  if (st.state == recording::RecorderState::kFailed) {
    recorder_.Stop();  // joins the writer, which has closed the file already
    if (hooks_.message) hooks_.message(QString::fromStdString(st.message), true);
    ShowIdle();
  } else if (st.state == recording::RecorderState::kFinished) {
    ShowIdle();  // stopped elsewhere (the program's end, --run)
  }
}

}  // namespace vireo::monitor
