// The command line of both programs, from one table of options.
//
// Each option is one row of the table in command_line.cpp: its name, whether it takes a value
// (the next argument), its help text and what it sets in CommandLine. A new option is one row
// there and one field here. Anything not in the table is refused with a message on stderr
// and exit code 2; nothing is passed on to the window toolkit, so no argument can change how
// the window behaves.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/threads/realtime.h"
#include "rig/rig.h"

namespace vireo::panel {
struct ProgramTraits;
}

namespace vireo::app {

struct ProgramInfo {
  const char* name;     // "Vireo4"
  const char* version;  // "1.1"
  const char* summary;  // what the program is, for --help
  rig::Wiring wiring;   // how the simulated rig is wired for it
  // The program's window (element set): what --settings and --set may name. nullptr: a
  // program without settings files.
  const panel::ProgramTraits& (*traits)() = nullptr;
};

// What --help and --version ask for in place of a run.
enum class Answer { kNone, kHelp, kVersion };

// What the command line asked for: one field per option.
struct CommandLine {
  bool simulate = false;                 // --simulate
  bool monitor = true;                   // --no-monitor clears it
  std::string settings_file;             // --settings FILE
  std::vector<std::string> set_entries;  // --set NAME=TEXT, in the order given
  std::string record;                    // --record FILE: record from start-up; empty: not
  double run_s = -1.0;                   // --run SECONDS; negative: no unattended run
  bool headless = false;                 // --headless (only with --run)
  // --no-realtime, --rt-priority N, --cpu N: checked against the machine at start-up
  // (threads::DecideScheduling), where a value out of range is refused.
  threads::RealtimeOptions realtime;
  Answer answer = Answer::kNone;
  // >= 0: the command line was answered (--help, --version) or refused (2); exit with it.
  int exit_code = -1;
};

// One row of the option table.
struct Option {
  const char* name;        // "--simulate"
  const char* alias;       // "-h", or nullptr
  const char* value_name;  // "FILE" when the option takes the next argument; nullptr: a switch
  // For --help; '\n' starts a line under the first. "{rig cells}" stands for the simulated
  // rig's cells as this program has them.
  const char* help;
  bool in_usage;  // shown in the one-line usage
  // Sets the option's field from its value (empty for a switch). Returns what is wrong with
  // the value, or an empty text.
  std::string (*apply)(CommandLine& line, std::string_view value);
};

// The table, in the order --help lists it.
std::span<const Option> Options();

// Reads argv[1..] against the table. --help and --version are answered on `out` at once;
// a refusal goes to `err`.
CommandLine ParseCommandLine(int argc, const char* const* argv, const ProgramInfo& info,
                             std::ostream& out, std::ostream& err);

// Says on `err` why the run is refused, as a refused command line does (the program's name,
// `what`, the usage), and returns the exit code for it: 2. For a value that only start-up can
// judge, such as a --cpu this machine does not have.
int RefuseRun(const ProgramInfo& info, const std::string& what, std::ostream& err);

}  // namespace vireo::app
