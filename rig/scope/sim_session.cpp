// The command line of both programs and the simulated rig behind --simulate.
#include "rig/scope/sim_session.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/forms/controls.h"
#include "rig/scope/scope_window.h"

namespace vireo::rig {

namespace {

void PrintHelp(const ProgramInfo& info, std::ostream& out) {
  const bool four = info.wiring == Wiring::kFourCellDemux;
  out << "Usage: " << info.name << " [--simulate]\n\n"
      << info.name << " " << info.version << " - " << info.summary << "\n\n"
      << "Options:\n"
      << "  --simulate   run on the simulated rig instead of the board: a virtual Digidata 1200A\n"
      << "               at 0x320 with amplifiers and " << (four ? "four" : "two")
      << " virtual neurons" << (four ? " (behind the\n               analog demultiplexer)" : "")
      << ", shown live in the \"Virtual rig\" window\n"
      << "  -h, --help   show this help and exit\n"
      << "  --version    show the version and exit\n\n"
      << "Without --simulate the program drives the board through the PC's I/O ports, which\n"
      << "Linux grants only to root or to a program given the right once:\n"
      << "  sudo setcap cap_sys_rawio+ep " << info.name << "\n";
}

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

// What the side window callback hands back: the scope and the status log, closed together.
class SideWindows final : public QObject {
 public:
  std::unique_ptr<ScopeWindow> scope;
  std::unique_ptr<StatusLog> status_log;
};

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, const ProgramInfo& info,
                             std::ostream& out, std::ostream& err) {
  CommandLine result;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--simulate") {
      result.simulate = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintHelp(info, out);
      result.exit_code = 0;
      return result;
    } else if (arg == "--version") {
      out << info.name << " " << info.version << "\n";
      result.exit_code = 0;
      return result;
    } else {
      err << info.name << ": " << (arg.starts_with('-') ? "unknown option" : "unexpected argument")
          << " '" << arg << "'\n"
          << "Usage: " << info.name << " [--simulate]   (" << info.name
          << " --help lists the options)\n";
      result.exit_code = 2;
      return result;
    }
  }
  return result;
}

SimSession::SimSession(const ProgramInfo& info, bool simulate) {
  if (simulate) {
    RigOptions options;
    options.wiring = info.wiring;
    options.base = 0x320;
    rig_ = std::make_unique<Rig>(clock_, options);
  }
}

SimSession::~SimSession() = default;

panel::Launch SimSession::MakeLaunch() {
  panel::Launch launch;
  launch.bus = rig_.get();
  launch.side_window = [this](QWidget& main_window, std::function<bool()> loop_running) {
    auto side = std::make_unique<SideWindows>();
    if (const char* path = std::getenv("VIREO_STATUS_LOG"); path != nullptr && *path != '\0') {
      if (auto* status = main_window.findChild<forms::Memo*>("Status_Window")) {
        side->status_log = std::make_unique<StatusLog>(*status, QString::fromLocal8Bit(path));
      }
    }
    if (rig_ != nullptr) {
      side->scope = std::make_unique<ScopeWindow>(*rig_, std::move(loop_running));
      if (const char* path = std::getenv("VIREO_RIG_TRACE"); path != nullptr && *path != '\0') {
        side->scope->TraceTo(path);
      }
      side->scope->PlaceBeside(main_window);
      side->scope->show();
      // On a screen too small for both side by side the scope overlaps the panel's edge:
      // keep the panel on top and in charge of the keyboard; a click brings the scope up.
      main_window.raise();
      main_window.activateWindow();
    }
    return std::unique_ptr<QObject>(std::move(side));
  };
  return launch;
}

int RunMain(int argc, char** argv, const ProgramInfo& info, RunFunction run) {
  const CommandLine command = ParseCommandLine(argc, argv, info, std::cout, std::cerr);
  if (command.exit_code >= 0) return command.exit_code;
  SimSession session(info, command.simulate);
  // The toolkit sees the program's name only (argv[0] may be missing altogether).
  std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : info.name;
  int toolkit_argc = 1;
  char* toolkit_argv[] = {name.data(), nullptr};
  return run(toolkit_argc, toolkit_argv, session.MakeLaunch());
}

}  // namespace vireo::rig
