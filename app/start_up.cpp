// The port backend and side windows a command line chooses, and main() for both programs.
#include "app/start_up.h"

#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLatin1String>
#include <QMessageLogContext>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "app/quit_on_signal.h"
#include "app/unattended_run.h"
#include "monitor/monitor_window.h"
#include "monitor/recording_controls.h"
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

// The "Loop monitor": what the clamp reads and sends, on a real board as on the rig, and the
// recording controls in it.
std::unique_ptr<QObject> OpenMonitor(const SideWindowContext& context,
                                     recording::Recorder& recorder,
                                     recording::RecordingOptions base,
                                     std::function<std::string()> panel_settings,
                                     std::function<std::string()> rig_knobs) {
  auto monitor = std::make_unique<monitor::MonitorWindow>(context.telemetry, context.cells,
                                                          context.loop_state);
  if (const char* path = std::getenv("VIREO_MONITOR_TRACE"); path != nullptr && *path != '\0') {
    monitor->TraceTo(path);
  }
  if (context.loop_scheduling) {
    KeepSchedulingShown(*monitor, [scheduling = context.loop_scheduling] {
      return threads::Describe(scheduling());
    });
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
  QGroupBox* group = monitor->AddGroup(QString(), QStringLiteral("Recording"));
  monitor::RecordingControls::Hooks hooks;
  hooks.panel_settings = std::move(panel_settings);
  hooks.rig_knobs = std::move(rig_knobs);
  if (context.loop_scheduling) {
    hooks.scheduling = [scheduling = context.loop_scheduling] {
      return RecordedScheduling(scheduling());
    };
  }
  hooks.message = [m = monitor.get()](const QString& text, bool error) {
    m->SetMessage(text, error);
  };
  new monitor::RecordingControls(*group, recorder, std::move(base), std::move(hooks));
  // Mapped at a place of its own, so no window manager asks the operator to place it by hand;
  // the start-up's arrangement moves it beside the main window.
  monitor->move(context.main_window.frameGeometry().topRight());
  monitor->show();
  return monitor;
}

// Unattended, the panel's error box would wait for a click that never comes: its messages go
// to stderr, and the run learns of them.
class ErrorsToStderr final : public forms::ErrorDisplay {
 public:
  explicit ErrorsToStderr(const char* program) : program_(program) { forms::SetErrorDisplay(this); }
  ~ErrorsToStderr() override { forms::SetErrorDisplay(nullptr); }
  void Show(const std::string& message) override {
    std::fprintf(stderr, "%s: %s\n", program_, message.c_str());
    if (last_.empty()) last_ = message;
  }
  std::string Take() { return std::exchange(last_, {}); }

 private:
  const char* program_;
  std::string last_;
};

// SIGINT and SIGTERM close the program as its window's close does: the loop stops when the
// program object goes, the recording is finished when the session goes.
std::unique_ptr<QObject> CloseOnSignal(const SideWindowContext& context, const char* program,
                                       bool unattended) {
  QWidget& window = context.main_window;
  return std::make_unique<QuitOnSignal>([&window, program, unattended](int signo) {
    std::fprintf(stderr, "%s: %s, closing\n", program, signo == SIGINT ? "SIGINT" : "SIGTERM");
    window.close();
    // An unattended run cut short did not do what it was asked to.
    QCoreApplication::exit(unattended ? 1 : 0);
  });
}

// Headless, the offscreen platform answers every window hint the panels give (sizes, raise)
// with a line on stderr that "this plugin does not support" it. Nobody sees the windows
// then, so the hints do not matter, and the lines would only bury what an unattended run
// has to say (a refused file, a full disk). Every other message goes through unchanged.
QtMessageHandler toolkit_messages = nullptr;

void WithoutOffscreenHintNotices(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) {
    return;
  }
  if (toolkit_messages != nullptr) toolkit_messages(type, context, message);
}

}  // namespace

void KeepSchedulingShown(monitor::MonitorWindow& window, std::function<std::string()> scheduling,
                         int refresh_ms) {
  auto show = [&window, scheduling = std::move(scheduling)] {
    window.SetScheduling("Scheduling: " + QString::fromStdString(scheduling()));
  };
  show();
  auto* timer = new QTimer(&window);  // the window's child: gone with it
  QObject::connect(timer, &QTimer::timeout, &window, show);
  timer->start(refresh_ms);
}

recording::LoopScheduling RecordedScheduling(const threads::Scheduling& s) {
  recording::LoopScheduling r;
  r.text = threads::Describe(s);
  if (s.RealTime()) {
    r.policy = "SCHED_FIFO";
    r.priority = s.priority;
    r.cpu = s.cpu;
    r.rest_us_per_ms = s.rest_us;
  }
  r.memory_locked = s.lock_memory;
  return r;
}

std::string RigKnobsJson(const rig::Rig& rig) {
  std::string json = "{\"cells\": [";
  for (int c = 0; c < rig.Cells(); ++c) {
    char cell[200];
    std::snprintf(cell, sizeof cell,
                  "%s{\"cell\": %d, \"bias_nA\": %.15g, \"amp_x\": %.15g, "
                  "\"mv_per_na\": %.15g, \"spiking\": %s}",
                  c > 0 ? ", " : "", c, rig.Bias_nA(c), rig.AmpGain(c), rig.CommandSensitivity(c),
                  rig.Spiking(c) ? "true" : "false");
    json += cell;
  }
  return json + "]}";
}

Session::Session(const ProgramInfo& info, const CommandLine& line)
    : info_(info), line_(line), monitor_(line.monitor) {
  if (line.simulate) rig_ = std::make_unique<rig::SimulatedRig>(info.wiring);
}

Session::~Session() {
  recorder_.Stop();  // before the rig whose knobs it may still hold
}

std::string Session::PanelSettings(QWidget& main_window) const {
  // The panel's settings in the settings-file format, exactly what "Save settings…" writes.
  auto* panel = dynamic_cast<panel::ClampPanel*>(&main_window);
  return panel != nullptr ? panel::CurrentSettingsJson(*panel) : std::string();
}

std::string Session::RigKnobs() const {
  return rig_ != nullptr ? RigKnobsJson(rig_->Board()) : std::string();
}

recording::RecordingOptions Session::RecordingBase() const {
  recording::RecordingOptions o;
  o.program = info_.name;
  o.program_version = info_.version;
  o.backend = rig_ != nullptr ? "simulated rig" : "board at 0x320";
  o.cells = info_.wiring == rig::Wiring::kFourCellDemux ? 4 : 2;
  return o;
}

Launch Session::MakeLaunch() {
  Launch launch;
  const bool unattended = line_.run_s >= 0.0;
  launch.side_windows.push_back([program = info_.name, unattended](const SideWindowContext& c) {
    return CloseOnSignal(c, program, unattended);
  });
  launch.side_windows.push_back(&OpenStatusLog);
  // Every Start/Update writes the panel's settings into a running recording: the press comes
  // before the click's handler, so the snapshot is in the recorder before the loop restarts
  // and its Start/Update event reaches the recorder.
  launch.side_windows.push_back([this](const SideWindowContext& c) -> std::unique_ptr<QObject> {
    auto* start_update = c.main_window.findChild<QPushButton*>("Vireo");
    if (start_update == nullptr) return nullptr;
    auto hook = std::make_unique<QObject>();
    QObject::connect(start_update, &QPushButton::pressed, hook.get(), [this, &w = c.main_window] {
      recorder_.SetSettings(PanelSettings(w), RigKnobs());
    });
    return hook;
  });
  launch.sinks.push_back(&recorder_);
  if (monitor_) {
    launch.side_windows.push_back([this](const SideWindowContext& c) {
      return OpenMonitor(
          c, recorder_, RecordingBase(), [this, &w = c.main_window] { return PanelSettings(w); },
          [this] { return RigKnobs(); });
    });
  }
  if (unattended || !line_.record.empty()) {
    UnattendedRun::Plan plan;
    plan.program = info_.name;
    plan.run_s = line_.run_s;
    if (!line_.record.empty()) {
      plan.record = RecordingBase();
      plan.record->path = line_.record;
    }
    if (unattended) {
      auto errors = std::make_unique<ErrorsToStderr>(info_.name);
      plan.take_panel_error = [e = errors.get()] { return e->Take(); };
      errors_ = std::move(errors);
    }
    plan.rig_knobs = [this] { return RigKnobs(); };
    launch.side_windows.push_back(
        [this, plan](const SideWindowContext& c) mutable -> std::unique_ptr<QObject> {
          plan.panel_settings = [this, &w = c.main_window] { return PanelSettings(w); };
          if (c.loop_scheduling) {
            plan.scheduling = [scheduling = c.loop_scheduling] {
              return RecordedScheduling(scheduling());
            };
          }
          return std::make_unique<UnattendedRun>(c.main_window, recorder_, plan, std::cerr);
        });
    // Without a window the program could never be built: its failures must reach the exit.
    if (unattended) launch.failed_start_exit_code = 1;
  }
  if (rig_ != nullptr) {
    launch.bus = &rig_->Board();
    launch.side_windows.push_back([rig = rig_.get()](const SideWindowContext& context) {
      return std::unique_ptr<QObject>(rig->OpenScope(context.loop_running));
    });
  }
  return launch;
}

std::optional<threads::Scheduling> ChooseClampScheduling(const ProgramInfo& info,
                                                         const threads::RealtimeOptions& options,
                                                         const threads::SystemProbe& probe,
                                                         std::ostream& err) {
  const threads::SchedulingDecision decision = threads::DecideScheduling(probe, options);
  if (!decision.error.empty()) {
    RefuseRun(info, decision.error, err);
    return std::nullopt;
  }
  std::string program = threads::ExecutablePath();
  if (program.empty()) program = info.name;
  const std::string notice = threads::StartupNotice(decision.plan, program);
  if (!notice.empty()) err << info.name << ": " << notice << "\n";
  return decision.plan;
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
  // No display needed: Qt's offscreen platform draws the windows into memory.
  if (line.headless) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    toolkit_messages = qInstallMessageHandler(WithoutOffscreenHintNotices);
  }
  const std::optional<threads::Scheduling> scheduling =
      ChooseClampScheduling(info, line.realtime, threads::ProbeSystem(), std::cerr);
  if (!scheduling) return 2;
  // No other thread exists yet: from here on this thread (the window's) and every thread it
  // starts -- the toolkit's, the telemetry consumer, the hold loop -- inherit CPUs that leave
  // the real-time clamp loop's CPU to it alone.
  if (scheduling->RealTime()) (void)threads::KeepCallingThreadOffCpu(scheduling->cpu);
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
  launch.clamp_scheduling = *scheduling;
  return run(toolkit_argc, toolkit_argv, launch);
}

}  // namespace vireo::app
