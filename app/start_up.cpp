// The port backend and side windows a command line chooses, and main() for both programs.
#include "app/start_up.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>

#include "monitor/monitor_window.h"
#include "panel/clamp_panel.h"
#include "panel/settings_actions.h"
#include "platform/forms/controls.h"

namespace vireo::app {

namespace {

// Appends every state of the status window to a file: a test's window on what the operator
// reads, without scraping pixels for text.
class StatusLog final : public QObject {
 public:
  StatusLog(forms::Memo& status, const QString& path) : status_(status), file_(path) {
    if (!file_.open(QIODevice::Append | QIODevice::Text)) return;
    connect(&status_, &QPlainTextEdit::textChanged, this, &StatusLog::Write);
    Write();
  }

 private:
  void Write() {
    QJsonArray lines;
    for (const QString& line : status_.Lines()) lines.append(line);
    const QJsonObject entry{{"colour", status_.Colour().name()}, {"lines", lines}};
    file_.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    file_.flush();
  }

  forms::Memo& status_;
  QFile file_;
};

std::unique_ptr<QObject> OpenStatusLog(const SideWindowContext& context) {
  const char* path = std::getenv("VIREO_STATUS_LOG");
  if (path == nullptr || *path == '\0') return nullptr;
  auto* status = context.main_window.findChild<forms::Memo*>("Status_Window");
  if (status == nullptr) return nullptr;
  return std::make_unique<StatusLog>(*status, QString::fromLocal8Bit(path));
}

// The "Loop monitor": what the clamp reads and sends, on a real board as on the rig.
std::unique_ptr<QObject> OpenMonitor(const SideWindowContext& context) {
  auto monitor = std::make_unique<monitor::MonitorWindow>(context.telemetry, context.cells,
                                                          context.loop_state);
  if (const char* path = std::getenv("VIREO_MONITOR_TRACE"); path != nullptr && *path != '\0') {
    monitor->TraceTo(path);
  }
  // The main window's settings files: "Save settings…" and "Load settings…" here, and what
  // they have to say on the monitor's message line for as long as it is open.
  if (auto* window = dynamic_cast<panel::ClampPanel*>(&context.main_window)) {
    panel::SettingsActions& settings = window->SettingsFiles();
    panel::AddSettingsButtons(*monitor->AddGroup("Settings", "Settings_group"), settings);
    monitor::MonitorWindow* line = monitor.get();
    settings.SetMessageSink(
        [line](panel::SettingsActions::Outcome outcome, const QString& message) {
          using Outcome = panel::SettingsActions::Outcome;
          line->SetMessage(message, outcome == Outcome::kRefused || outcome == Outcome::kNotSaved);
        },
        line);
  }
  monitor->show();
  return monitor;
}

}  // namespace

Session::Session(const ProgramInfo& info, const CommandLine& line) : monitor_(line.monitor) {
  if (line.simulate) rig_ = std::make_unique<rig::SimulatedRig>(info.wiring);
}

Session::~Session() = default;

Launch Session::MakeLaunch() {
  Launch launch;
  launch.side_windows.push_back(&OpenStatusLog);
  if (monitor_) launch.side_windows.push_back(&OpenMonitor);
  if (rig_ != nullptr) {
    launch.bus = &rig_->Board();
    launch.side_windows.push_back([rig = rig_.get()](const SideWindowContext& context) {
      return std::unique_ptr<QObject>(rig->OpenScope(context.loop_running));
    });
  }
  return launch;
}

StartSettings::StartSettings(const panel::ProgramTraits& traits)
    : catalogue(panel::CatalogueOf(traits)), settings(catalogue) {}

std::unique_ptr<StartSettings> ReadStartSettings(const ProgramInfo& info, const CommandLine& line) {
  if (line.settings_file.empty() && line.set_entries.empty()) return nullptr;
  if (info.traits == nullptr) throw panel::SettingsError("this program takes no settings");
  auto start = std::make_unique<StartSettings>(info.traits());
  if (!line.settings_file.empty()) {
    start->settings = panel::ReadSettingsFile(start->catalogue, line.settings_file);
  }
  for (const std::string& entry : line.set_entries) start->settings.Set(entry);
  return start;
}

int RunMain(int argc, char** argv, const ProgramInfo& info, RunFunction run) {
  // Numbers typed into the window use the desktop's decimal separator (LC_NUMERIC).
  std::setlocale(LC_ALL, "");
  const CommandLine line = ParseCommandLine(argc, argv, info, std::cout, std::cerr);
  if (line.exit_code >= 0) return line.exit_code;
  std::unique_ptr<StartSettings> start;
  try {
    start = ReadStartSettings(info, line);
  } catch (const panel::SettingsError& e) {
    std::cerr << info.name << ": " << e.what() << "\n";
    return 2;
  }
  Session session(info, line);
  Launch launch = session.MakeLaunch();
  if (start != nullptr) {
    launch.prepare = [&start](panel::ClampPanel& window) {
      panel::ApplySettings(window, start->settings);
    };
  }
  // The toolkit sees the program's name only (argv[0] may be missing altogether).
  std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : info.name;
  int toolkit_argc = 1;
  char* toolkit_argv[] = {name.data(), nullptr};
  return run(toolkit_argc, toolkit_argv, launch);
}

}  // namespace vireo::app
