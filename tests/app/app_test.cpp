// The start-up both programs share: the command line read against the option table, the help
// text it prints, and the port backend and side windows a command line chooses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/arrange.h"
#include "app/command_line.h"
#include "app/start_up.h"
#include "monitor/monitor_window.h"
#include "platform/threads/realtime.h"
#include "rig/rig.h"
#include "telemetry/consumer.h"
#include "testing/test_app.h"

namespace vireo::app {
namespace {

// A made-up two-cell program, so the help and messages read "Vireo9 2.5" and the rig is wired for
// two cells.
constexpr ProgramInfo kInfo = {"Vireo9", "2.5", "a test program.", rig::Wiring::kTwoCellDirect};

CommandLine Parse(const std::vector<const char*>& args, std::ostream& out, std::ostream& err,
                  const ProgramInfo& info = kInfo) {
  // argv[0] is the program's name, as on a real command line, so only the given arguments are
  // judged as options.
  std::vector<const char*> argv = {info.name};
  argv.insert(argv.end(), args.begin(), args.end());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info, out, err);
}

TEST(CommandLineTest, OnlyTheProgramsOwnOptionsAreAccepted) {
  // Exit code -1 means start-up goes on, 0 means it stopped after printing help or the version,
  // and 2 means the command line was refused.
  struct Case {
    std::vector<const char*> args;
    bool simulate;
    int exit_code;
    const char* out;
    const char* err;
  };
  const std::vector<Case> cases = {
      {{}, false, -1, "", ""},
      {{"--simulate"}, true, -1, "", ""},
      {{"--simulate", "--simulate"}, true, -1, "", ""},
      {{"--version"}, false, 0, "Vireo9 2.5\n", ""},
      {{"--help"}, false, 0, "Usage: Vireo9 [--simulate] [--no-monitor]", ""},
      {{"-h"}, false, 0, "--version", ""},
      {{"--version", "--bogus"}, false, 0, "Vireo9 2.5\n", ""},  // answered before the rest
      {{"--bogus"}, false, 2, "", "Vireo9: unknown option '--bogus'"},
      {{"--simulate=yes"}, false, 2, "", "unknown option '--simulate=yes'"},
      {{"-platform", "offscreen"}, false, 2, "", "unknown option '-platform'"},
      {{"--simulate", "file.txt"}, true, 2, "", "unexpected argument 'file.txt'"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    const CommandLine line = Parse(c.args, out, err);
    // Each failure is labelled with the first argument of its case.
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(line.exit_code, c.exit_code) << what;
    if (c.exit_code < 0) {
      EXPECT_EQ(line.simulate, c.simulate) << what;
    }
    // An empty expected text is found in any output, so these two checks bind only where a case
    // names text.
    EXPECT_NE(out.str().find(c.out), std::string::npos) << what << ": " << out.str();
    EXPECT_NE(err.str().find(c.err), std::string::npos) << what << ": " << err.str();
    // Successes, help and the version write nothing to stderr; a refusal writes nothing to stdout.
    if (c.exit_code != 2) {
      EXPECT_EQ(err.str(), "") << what;
    } else {
      EXPECT_EQ(out.str(), "") << what;
    }
  }
  // The Loop monitor opens unless left out.
  std::ostringstream out, err;
  // Taken together, the checks here show the monitor is on by default and that --no-monitor and
  // --simulate combine in either order.
  EXPECT_TRUE(Parse({"--simulate"}, out, err).monitor);
  const CommandLine bare = Parse({"--no-monitor", "--simulate"}, out, err);
  EXPECT_FALSE(bare.monitor);
  EXPECT_TRUE(bare.simulate);
  EXPECT_EQ(bare.exit_code, -1);
}

// The options of recording and unattended runs: their values, and --headless only with --run.
TEST(CommandLineTest, RecordRunAndHeadless) {
  // In these cases, run_s is -1 when --run is not given, and record stays empty without --record.
  struct Case {
    std::vector<const char*> args;
    int exit_code;
    const char* record;
    double run_s;
    bool headless;
    const char* err;
  };
  const std::vector<Case> cases = {
      {{"--record", "a.h5"}, -1, "a.h5", -1.0, false, ""},
      {{"--run", "10"}, -1, "", 10.0, false, ""},
      {{"--run", "0.5", "--headless", "--record", "x.h5"}, -1, "x.h5", 0.5, true, ""},
      {{"--record"}, 2, "", -1.0, false, "option '--record' needs a value (FILE)"},
      {{"--record", ""}, 2, "", -1.0, false, "--record: needs a file name"},
      {{"--run", "0"}, 2, "", -1.0, false, "'0' is not a number of seconds above 0"},
      {{"--run", "-3"}, 2, "", -1.0, false, "'-3' is not a number of seconds above 0"},
      {{"--run", "10s"}, 2, "", -1.0, false, "'10s' is not a number of seconds above 0"},
      {{"--run", "nan"}, 2, "", -1.0, false, "'nan' is not a number of seconds above 0"},
      {{"--headless"}, 2, "", -1.0, false, "--headless needs --run SECONDS"},
      {{"--headless", "--record", "a.h5"}, 2, "", -1.0, false, "--headless needs --run"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    const CommandLine line = Parse(c.args, out, err);
    // Every case here has at least one argument, so front() is always valid.
    const std::string what =
        c.args.front() + std::string(" ") + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(line.exit_code, c.exit_code) << what;
    EXPECT_NE(err.str().find(c.err), std::string::npos) << what << ": " << err.str();
    // Parsed values are compared only when the line was accepted.
    if (c.exit_code < 0) {
      EXPECT_EQ(line.record, c.record) << what;
      EXPECT_EQ(line.run_s, c.run_s) << what;
      EXPECT_EQ(line.headless, c.headless) << what;
    }
  }
}

// The refusal and the help as the operator reads them, to the letter: the table lays out
// its rows in one column, the rig's cells follow the program's wiring.
TEST(CommandLineTest, RefusalAndHelpReadAsBefore) {
  // The returned line is dropped; only the exact stderr text matters here: the message, then the
  // short usage with its pointer to --help.
  std::ostringstream out, err;
  Parse({"stray"}, out, err);
  EXPECT_EQ(err.str(),
            "Vireo9: unexpected argument 'stray'\n"
            "Usage: Vireo9 [--simulate] [--no-monitor] [--settings FILE] [--set NAME=TEXT] "
            "[--record FILE] [--run SECONDS] [--headless]   (Vireo9 --help lists the options)\n");

  // Four-cell demultiplexed wiring, so the --simulate line of the help must speak of four neurons
  // behind the demultiplexer.
  constexpr ProgramInfo kFour = {"Vireo4", "1.1", "four cells.", rig::Wiring::kFourCellDemux};
  std::ostringstream help, none;
  Parse({"--help"}, help, none, kFour);
  EXPECT_EQ(
      help.str(),
      "Usage: Vireo4 [--simulate] [--no-monitor] [--settings FILE] [--set NAME=TEXT] "
      "[--record FILE] [--run SECONDS] [--headless]\n"
      "\n"
      "Vireo4 1.1 - four cells.\n"
      "\n"
      "Options:\n"
      "  --simulate        run on the simulated rig instead of the board: a virtual Digidata "
      "1200A\n"
      "                    at 0x320 with amplifiers and four virtual neurons (behind the\n"
      "                    analog demultiplexer), shown live in the \"Virtual rig\" window\n"
      "  --no-monitor      leave out the \"Loop monitor\" window (what the clamp reads and sends,\n"
      "                    its pace, cells out of range): only the program's own window opens\n"
      "                    (and the \"Virtual rig\" with --simulate)\n"
      "  --settings FILE   start from a settings file (saved with Ctrl+S): every field and\n"
      "                    indicator as in the file; nothing runs until Start/Update\n"
      "  --set NAME=TEXT   then set one control as if typed or clicked, such as C0_1_G_syn=500\n"
      "                    or C0_1_status=ON; repeat it for more\n"
      "  --record FILE     record what the clamp reads and sends to FILE (HDF5, 20 kHz) from\n"
      "                    start-up until the program ends; an existing FILE is refused\n"
      "  --run SECONDS     press Start / Update after start-up, clamp SECONDS, press Stop / Reset\n"
      "                    Out, finish the recording and exit: 0, or 1 on any failure\n"
      "  --headless        with --run: show no window (Qt's offscreen platform, no display)\n"
      "  --rt-priority N   real-time priority of the clamp loop, 1 to 98 (default 80), where the\n"
      "                    system allows real-time scheduling (root or cap_sys_nice)\n"
      "  --cpu N           the CPU the real-time clamp loop has to itself (default: the last one)\n"
      "  --no-realtime     run the clamp loop at normal priority, never real-time\n"
      "  -h, --help        show this help and exit\n"
      "  --version         show the version and exit\n"
      "\n"
      "Without --simulate the program drives the board through the PC's I/O ports, which\n"
      "Linux grants only to root or to a program given the right once:\n"
      "  sudo setcap cap_sys_rawio+ep Vireo4\n"
      "\n"
      "Where the system allows it (root, or cap_sys_nice), the clamp loop runs real-time\n"
      "(SCHED_FIFO) on a CPU of its own, with the program's memory locked (cap_ipc_lock).\n"
      "setcap replaces a file's capabilities, so give them together:\n"
      "  sudo setcap cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep Vireo4\n");

  // The default two-cell wiring yields the shorter phrase without the demultiplexer.
  std::ostringstream two;
  Parse({"-h"}, two, none);
  EXPECT_NE(two.str().find("with amplifiers and two virtual neurons, shown live in the"),
            std::string::npos)
      << two.str();
}

// The real-time options are read as whole numbers here; their range and the CPUs that exist
// are judged at start-up, against the machine (below).
TEST(CommandLineTest, RealTimeOptionsTakeWholeNumbers) {
  // An empty cpu means none was named, so start-up picks one.
  struct Case {
    std::vector<const char*> args;
    int exit_code;
    bool enabled;
    int priority;
    std::optional<int> cpu;
    const char* err;
  };
  // Ranges are not judged here: priority 99 and CPU -1 both parse, and only non-integers, overflow
  // and missing values are refused.
  const std::vector<Case> cases = {
      {{}, -1, true, 80, std::nullopt, ""},
      {{"--rt-priority", "50"}, -1, true, 50, std::nullopt, ""},
      {{"--rt-priority", "99"}, -1, true, 99, std::nullopt, ""},  // refused at start-up
      {{"--cpu", "0", "--simulate"}, -1, true, 80, 0, ""},
      {{"--no-realtime", "--cpu", "-1"}, -1, false, 80, -1, ""},
      {{"--rt-priority", "5.5"},
       2,
       true,
       80,
       std::nullopt,
       "Vireo9: --rt-priority: '5.5' is not a whole number"},
      {{"--cpu", "one"}, 2, true, 80, std::nullopt, "--cpu: 'one' is not a whole number"},
      {{"--cpu", ""}, 2, true, 80, std::nullopt, "--cpu: '' is not a whole number"},
      {{"--rt-priority", "99999999999"}, 2, true, 80, std::nullopt, "not a whole number"},
      {{"--rt-priority"}, 2, true, 80, std::nullopt, "option '--rt-priority' needs a value (N)"},
      {{"--no-realtime=yes"}, 2, true, 80, std::nullopt, "unknown option '--no-realtime=yes'"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    const CommandLine line = Parse(c.args, out, err);
    // Labelled by the last argument, which here is the value in question.
    const std::string what = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(line.exit_code, c.exit_code) << what;
    EXPECT_NE(err.str().find(c.err), std::string::npos) << what << ": " << err.str();
    // A refused line's real-time fields are not meaningful, so only its exit code and message are
    // checked.
    if (c.exit_code == 2) continue;
    EXPECT_EQ(line.realtime.enabled, c.enabled) << what;
    EXPECT_EQ(line.realtime.priority, c.priority) << what;
    EXPECT_EQ(line.realtime.cpu, c.cpu) << what;
  }
}

// Start-up judges the options against what the machine grants: a value it cannot take ends
// the run as a bad option does; what the operator should know is one line on stderr.
TEST(ClampSchedulingTest, StartUpRefusesWhatTheMachineCannotTakeAndSaysWhatItChose) {
  // Probes are filled by hand, so the cases do not depend on the machine running the tests: root
  // with both capabilities and two CPUs, a user with none of them, and a single-CPU root.
  threads::SystemProbe root;
  root.root = root.caps_known = root.cap_sys_nice = root.cap_ipc_lock = true;
  root.online_cpus = 2;
  root.allowed_cpus = {0, 1};
  threads::SystemProbe user = root;
  user.root = user.cap_sys_nice = user.cap_ipc_lock = false;
  threads::SystemProbe single = root;
  single.online_cpus = 1;
  single.allowed_cpus = {0};

  struct Case {
    threads::SystemProbe probe;
    threads::RealtimeOptions options;
    bool refused;
    const char* line;  // the monitor's line for the plan
    const char* err;   // "" for nothing at all
  };
  // The default plan takes the last allowed CPU (1 of 0-1) at priority 80. Lacking rights or a
  // second CPU falls back to normal scheduling with a warning; an out-of-range priority or CPU
  // refuses start-up.
  const std::vector<Case> cases = {
      {root, {}, false, "SCHED_FIFO 80 on CPU 1, memory locked", ""},
      {root, {true, 30, 0}, false, "SCHED_FIFO 30 on CPU 0, memory locked", ""},
      {root, {false, 80, {}}, false, "normal scheduling: --no-realtime", ""},
      {user,
       {},
       false,
       "normal scheduling: no right to real-time",
       "Vireo9: the clamp loop runs at normal priority: no right to real-time scheduling; grant "
       "it with: sudo setcap cap_sys_nice+ep "},
      {single,
       {},
       false,
       "normal scheduling: single CPU",
       "Vireo9: the clamp loop runs at normal priority: only one CPU is available"},
      {root,
       {true, 99, {}},
       true,
       "",
       "Vireo9: --rt-priority 99: the real-time priority must be between 1 and 98\n"
       "Usage: Vireo9 [--simulate] [--no-monitor] [--settings FILE] [--set NAME=TEXT] "
       "[--record FILE] [--run SECONDS] [--headless]   (Vireo9 --help lists the options)\n"},
      {root,
       {true, 80, 2},
       true,
       "",
       "Vireo9: --cpu 2: not a CPU this process may run on (online and allowed: 0-1)\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    const std::optional<threads::Scheduling> plan =
        ChooseClampScheduling(kInfo, c.options, c.probe, err);
    // No plan means start-up was refused.
    EXPECT_EQ(!plan.has_value(), c.refused) << c.err;
    if (plan) {
      EXPECT_EQ(threads::Describe(*plan), c.line);
    }
    const std::string said = err.str();
    // An empty expected text means stderr must stay completely silent.
    if (std::string(c.err).empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.err), std::string::npos) << said;
      // A warning is a single line; a refusal adds the usage line, giving two.
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.refused ? 2 : 1) << said;
    }
  }
}

// The Loop monitor's scheduling line follows the clamp loop: the plan before a loop starts,
// what the system granted once it runs (a refusal included).
TEST(MonitorSchedulingTest, TheLineFollowsTheClampLoopsSchedulingAsItChanges) {
  // Widgets and timers need the process's one application, made here on first use.
  testing::TestApp();
  telemetry::Tap tap{16};
  telemetry::Consumer::Options by_hand;
  // The consumer starts no thread of its own, so nothing drains the tap behind the test's back.
  by_hand.run_thread = false;
  telemetry::Consumer consumer{tap, by_hand};
  monitor::MonitorWindow window{consumer, 4, [] { return monitor::LoopState::kClamping; }};

  std::string now = "SCHED_FIFO 80 on CPU 1, memory locked";
  // The first text must appear at once, as the check right after the call shows.
  KeepSchedulingShown(
      window, [&now] { return now; }, 5);
  EXPECT_EQ(window.SchedulingText(), "Scheduling: SCHED_FIFO 80 on CPU 1, memory locked");
  EXPECT_FALSE(window.findChild<QLabel*>("Loop_scheduling")->isHidden());

  now = "normal scheduling: real-time refused (Operation not permitted)";
  // The new text reaches the label only as events are processed, so the test pumps the event loop
  // for up to 10 s before judging.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (window.SchedulingText().toStdString() != "Scheduling: " + now &&
         std::chrono::steady_clock::now() < give_up) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(window.SchedulingText().toStdString(), "Scheduling: " + now);
}

// --settings and --set only gather what they name; ReadStartSettings checks it all.
TEST(CommandLineTest, SettingsOptionsKeepTheFileAndTheSetEntriesInOrder) {
  // --set entries keep their order around --settings, and "x=y=z" is kept whole; values are only
  // checked later, by ReadStartSettings.
  std::ostringstream out, err;
  const CommandLine line = Parse(
      {"--set", "C0_1_G_syn=1", "--settings", "a.json", "--set", "C0_1_G_syn=2", "--set", "x=y=z"},
      out, err);
  EXPECT_EQ(line.exit_code, -1) << err.str();
  EXPECT_EQ(line.settings_file, "a.json");
  EXPECT_EQ(line.set_entries, std::vector<std::string>({"C0_1_G_syn=1", "C0_1_G_syn=2", "x=y=z"}));

  // A program without a window's catalogue takes no settings at all.
  EXPECT_THROW(ReadStartSettings(kInfo, line), panel::SettingsError);
  // Neither option given means no start settings and no error.
  EXPECT_EQ(ReadStartSettings(kInfo, CommandLine{}), nullptr);
}

// Without --simulate there is no rig, and the launch leaves the bus null.
TEST(SessionTest, SimulateMakesTheRigTheBusAtTheBoardsAddressWithTheProgramsWiring) {
  Session hardware(kInfo, CommandLine{});
  const Launch on_ports = hardware.MakeLaunch();
  EXPECT_EQ(on_ports.bus, nullptr);  // the PC's own ports
  EXPECT_EQ(hardware.SimulatedRig(), nullptr);
  // The close on SIGINT/SIGTERM, the status log, the settings into a running recording and
  // the Loop monitor.
  EXPECT_EQ(on_ports.side_windows.size(), 4u);

  CommandLine bare;
  bare.monitor = false;
  // --no-monitor takes away only the Loop monitor: 4 side windows become 3.
  EXPECT_EQ(Session(kInfo, bare).MakeLaunch().side_windows.size(), 3u);  // --no-monitor

  // With --simulate the session owns a rig, which serves as the bus and adds one more side window.
  CommandLine simulate;
  simulate.simulate = true;
  Session simulated(kInfo, simulate);
  const Launch launch = simulated.MakeLaunch();
  rig::Rig* rig = simulated.SimulatedRig();
  ASSERT_NE(rig, nullptr);
  EXPECT_EQ(launch.bus, rig);
  EXPECT_EQ(rig->GetWiring(), rig::Wiring::kTwoCellDirect);
  EXPECT_EQ(rig->Base(), 0x320);
  EXPECT_EQ(rig->In8(0x322), 3);              // the identity the start-up probe looks for
  EXPECT_EQ(launch.side_windows.size(), 5u);  // and the Virtual rig window
}

// Where the windows go on the screen a new user has: the main window and every side window
// visible at once, none over another, everything on the screen.
TEST(ArrangeWindowsTest, MainWindowAndSideWindowsSideBySideOnTheScreen) {
  // Each side window has two sizes: the one laid out when there is room (the monitor's 640×770 in
  // the first case) and a minimum, which the checks below enforce.
  const SideSizes monitor4{{640, 770}, {446, 520}};
  const SideSizes monitor2{{640, 420}, {446, 290}};
  const SideSizes rig4{{760, 880}, {560, 470}};
  const SideSizes rig2{{760, 470}, {560, 250}};
  struct Case {
    const char* what;
    QRect screen;
    QRect main;  // as the main window centred itself
    std::vector<SideSizes> sides;
    QPoint main_at;
    std::vector<QRect> expected;
  };
  const QRect full_hd(0, 0, 1920, 1080);
  // In every case the windows are 8 px apart. In the first, the monitor sits at 1920 - 640 = 1280,
  // and the main window moves to x = 10, so its right edge is 10 + 1262 = 1272. In the second, the
  // column of 551 + 8 + 520 = 1079 px fits the 1080 px screen.
  const std::vector<Case> cases = {
      {"Vireo4: the monitor beside it, the main window moved left",
       full_hd,
       {329, 45, 1262, 990},
       {monitor4},
       {10, 45},
       {{1280, 0, 640, 770}}},
      {"Vireo4 --simulate: monitor over rig in the column left of the main window's edge",
       full_hd,
       {329, 45, 1262, 990},
       {monitor4, rig4},
       {0, 45},
       {{1270, 0, 650, 551}, {1270, 559, 650, 520}}},
      {"Vireo2 --simulate: both as wanted",
       full_hd,
       {416, 115, 1087, 849},
       {monitor2, rig2},
       {65, 115},
       {{1160, 0, 760, 420}, {1160, 428, 760, 470}}},
      {"a wide screen: the main window stays centred",
       {0, 0, 3000, 1200},
       {869, 105, 1262, 990},
       {monitor4, rig4},
       {869, 105},
       {{2139, 0, 760, 596}, {2139, 604, 760, 595}}},
      {"no side window: nothing moves", full_hd, {329, 45, 1262, 990}, {}, {329, 45}, {}},
  };
  for (const Case& c : cases) {
    const Arrangement a = ArrangeWindows(c.screen, c.main, c.sides);
    EXPECT_EQ(a.main, c.main_at) << c.what;
    EXPECT_EQ(a.sides, c.expected) << c.what;
    // The main window keeps its size; only its top-left corner moves.
    const QRect main(a.main, c.main.size());
    EXPECT_TRUE(c.screen.contains(main)) << c.what;
    // Each side window must be on the screen, clear of the main window and of every side window
    // before it, and no smaller than its minimum.
    for (std::size_t k = 0; k < a.sides.size(); ++k) {
      EXPECT_TRUE(c.screen.contains(a.sides[k])) << c.what << " side " << k;
      EXPECT_FALSE(a.sides[k].intersects(main)) << c.what << " side " << k;
      for (std::size_t j = 0; j < k; ++j) EXPECT_FALSE(a.sides[k].intersects(a.sides[j])) << c.what;
      EXPECT_GE(a.sides[k].width(), c.sides[k].minimum.width()) << c.what;
      EXPECT_GE(a.sides[k].height(), c.sides[k].minimum.height()) << c.what;
    }
  }
}

}  // namespace
}  // namespace vireo::app
