// The option table of both programs and the reading of argv against it.
#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vireo::app {

namespace {

// Every setter returns an empty text on success, which ParseCommandLine reads as no fault; a
// switch given twice just sets its field again.
std::string Set(bool& field) {
  field = true;
  return {};
}

// A whole number, as typed: optional minus sign and digits only.
std::string SetInt(int& field, std::string_view value) {
  // from_chars takes an optional minus but no plus sign or spaces, and `at` must reach the end:
  // "12x" stops at 'x' and is refused, and a number beyond int's range fails with an error. On
  // refusal the field is left as it was.
  int parsed = 0;
  const char* end = value.data() + value.size();
  const auto [at, error] = std::from_chars(value.data(), end, parsed);
  if (value.empty() || error != std::errc() || at != end) {
    return "'" + std::string(value) + "' is not a whole number";
  }
  field = parsed;
  return {};
}

std::string Clear(bool& field) {
  field = false;
  return {};
}

// Only records the request; ParseCommandLine prints the answer and stops reading right after this
// option.
std::string Ask(CommandLine& line, Answer answer) {
  line.answer = answer;
  return {};
}

// The copy gives strtod the terminating null it needs, and `end` must reach the last character, so
// "5s" is refused. strtod follows LC_NUMERIC, which RunMain sets from the environment before
// parsing. Example: "1e3" gives 1000 and is kept; "inf" and "nan" fail isfinite; 604800 (a week)
// is the largest accepted.
std::string Seconds(double& field, std::string_view value) {
  const std::string text(value);
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  // Up to a week: a number of seconds a timer can hold, and more than any run needs.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(s) || s <= 0.0 ||
      s > 7 * 24 * 3600.0) {
    return "'" + text + "' is not a number of seconds above 0";
  }
  field = s;
  return {};
}

// The order here is the order of --help and of the usage line. Find returns the first row that
// matches, so each name and alias must appear only once.
constexpr Option kOptions[] = {
    {"--simulate", nullptr, nullptr,
     "run on the simulated rig instead of the board: a virtual Digidata 1200A\n"
     "at 0x320 with amplifiers and {rig cells}, shown live in the \"Virtual rig\" window",
     true, [](CommandLine& line, std::string_view) { return Set(line.simulate); }},
    {"--no-monitor", nullptr, nullptr,
     "leave out the \"Loop monitor\" window (what the clamp reads and sends,\n"
     "its pace, cells out of range): only the program's own window opens\n"
     "(and the \"Virtual rig\" with --simulate)",
     true, [](CommandLine& line, std::string_view) { return Clear(line.monitor); }},
    {"--settings", nullptr, "FILE",
     "start from a settings file (saved with Ctrl+S): every field and\n"
     "indicator as in the file; nothing runs until Start/Update",
     true,
     [](CommandLine& line, std::string_view value) {
       // A second --settings is refused instead of replacing the first. An empty settings_file
       // means no file, which is why an empty value is refused too.
       if (!line.settings_file.empty()) return std::string("only one settings file, please");
       if (value.empty()) return std::string("needs the name of a settings file");
       line.settings_file = value;
       return std::string();
     }},
    {"--set", nullptr, "NAME=TEXT",
     "then set one control as if typed or clicked, such as C0_1_G_syn=500\n"
     "or C0_1_status=ON; repeat it for more",
     true,
     [](CommandLine& line, std::string_view value) {
       // Entries are only collected here; ReadStartSettings applies them in order, after the
       // settings file.
       line.set_entries.emplace_back(value);
       return std::string();
     }},
    {"--record", nullptr, "FILE",
     "record what the clamp reads and sends to FILE (HDF5, 20 kHz) from\n"
     "start-up until the program ends; an existing FILE is refused",
     true,
     [](CommandLine& line, std::string_view value) {
       // Unlike --settings, a repeated --record replaces the earlier file name, so the last one
       // given wins.
       if (value.empty()) return std::string("needs a file name");
       line.record = std::string(value);
       return std::string();
     }},
    {"--run", nullptr, "SECONDS",
     "press Start / Update after start-up, clamp SECONDS, press Stop / Reset\n"
     "Out, finish the recording and exit: 0, or 1 on any failure",
     true, [](CommandLine& line, std::string_view value) { return Seconds(line.run_s, value); }},
    {"--headless", nullptr, nullptr,
     "with --run: show no window (Qt's offscreen platform, no display)", true,
     [](CommandLine& line, std::string_view) { return Set(line.headless); }},
    {"--rt-priority", nullptr, "N",
     "real-time priority of the clamp loop, 1 to 98 (default 80), where the\n"
     "system allows real-time scheduling (root or cap_sys_nice)",
     false,
     [](CommandLine& line, std::string_view value) {
       // Only the text is checked here, so 0 or 200 passes as long as it is a whole number.
       return SetInt(line.realtime.priority, value);
     }},
    {"--cpu", nullptr, "N",
     "the CPU the real-time clamp loop has to itself (default: the last one)", false,
     [](CommandLine& line, std::string_view value) {
       // Parsed into a local first, so realtime.cpu is written only when the text is valid.
       int cpu = 0;
       std::string wrong = SetInt(cpu, value);
       if (wrong.empty()) line.realtime.cpu = cpu;
       return wrong;
     }},
    {"--no-realtime", nullptr, nullptr, "run the clamp loop at normal priority, never real-time",
     false, [](CommandLine& line, std::string_view) { return Clear(line.realtime.enabled); }},
    {"--help", "-h", nullptr, "show this help and exit", false,
     [](CommandLine& line, std::string_view) { return Ask(line, Answer::kHelp); }},
    {"--version", nullptr, nullptr, "show the version and exit", false,
     [](CommandLine& line, std::string_view) { return Ask(line, Answer::kVersion); }},
};

// Example: --help gives "-h, --help"; --settings gives "--settings FILE".
std::string Label(const Option& option) {
  std::string label = option.alias != nullptr ? std::string(option.alias) + ", " : "";
  label += option.name;
  if (option.value_name != nullptr) label += std::string(" ") + option.value_name;
  return label;
}

// The '\n' inside lets the replaced text wrap like the rest of the option's help lines.
std::string RigCells(rig::Wiring wiring) {
  return wiring == rig::Wiring::kFourCellDemux
             ? "four virtual neurons (behind the\nanalog demultiplexer)"
             : "two virtual neurons";
}

// "Vireo4 [--simulate]"
std::string Usage(const ProgramInfo& info) {
  // Only rows with in_usage appear, each in brackets.
  std::string usage = info.name;
  for (const Option& option : kOptions) {
    if (option.in_usage) usage += " [" + Label(option) + "]";
  }
  return usage;
}

// The label column is as wide as the longest label plus 3. With this table the longest labels
// ("--settings FILE", "--set NAME=TEXT") have 15 characters, so labels pad to 18 and continuation
// lines start after 20 spaces, under the first line's text.
void PrintHelp(const ProgramInfo& info, std::ostream& out) {
  std::size_t width = 0;
  for (const Option& option : kOptions) width = std::max(width, Label(option).size());
  width += 3;
  const std::string indent(2 + width, ' ');

  out << "Usage: " << Usage(info) << "\n\n"
      << info.name << " " << info.version << " - " << info.summary << "\n\n"
      << "Options:\n";
  for (const Option& option : kOptions) {
    std::string help = option.help;
    // Only the first "{rig cells}" in a help text is replaced.
    if (const auto at = help.find("{rig cells}"); at != std::string::npos) {
      help.replace(at, std::string_view("{rig cells}").size(), RigCells(info.wiring));
    }
    std::string label = Label(option);
    label.resize(width, ' ');
    out << "  " << label;
    std::size_t from = 0;
    // Each '\n' ends a printed line, which is followed by the indent. The text after the last
    // '\n', or the whole help if it has none, is written by the line below.
    for (std::size_t end; (end = help.find('\n', from)) != std::string::npos; from = end + 1) {
      out << help.substr(from, end - from) << "\n" << indent;
    }
    out << help.substr(from) << "\n";
  }
  out << "\n"
      << "Without --simulate the program drives the board through the PC's I/O ports, which\n"
      << "Linux grants only to root or to a program given the right once:\n"
      << "  sudo setcap cap_sys_rawio+ep " << info.name << "\n"
      << "\n"
      << "Where the system allows it (root, or cap_sys_nice), the clamp loop runs real-time\n"
      << "(SCHED_FIFO) on a CPU of its own, with the program's memory locked (cap_ipc_lock).\n"
      << "setcap replaces a file's capabilities, so give them together:\n"
      << "  sudo setcap cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep " << info.name << "\n";
}

// The line is taken by value, so the options read so far come back along with exit code 2.
CommandLine Refuse(CommandLine line, const ProgramInfo& info, const std::string& what,
                   std::ostream& err) {
  line.exit_code = RefuseRun(info, what, err);
  return line;
}

// Exact match only: there is no "--opt=value" form and no prefix matching, so "--settings=x"
// counts as unknown.
const Option* Find(std::string_view arg) {
  for (const Option& option : kOptions) {
    if (arg == option.name || (option.alias != nullptr && arg == option.alias)) return &option;
  }
  return nullptr;
}

}  // namespace

std::span<const Option> Options() {
  return kOptions;
}

int RefuseRun(const ProgramInfo& info, const std::string& what, std::ostream& err) {
  err << info.name << ": " << what << "\n"
      << "Usage: " << Usage(info) << "   (" << info.name << " --help lists the options)\n";
  return 2;
}

CommandLine ParseCommandLine(int argc, const char* const* argv, const ProgramInfo& info,
                             std::ostream& out, std::ostream& err) {
  CommandLine line;
  // Starts at 1 because argv[0] is the program's name.
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    const Option* option = Find(arg);
    if (option == nullptr) {
      // Anything not in the table ends parsing. A leading '-' makes it an unknown option; anything
      // else is an unexpected argument, such as a stray file name.
      return Refuse(line, info,
                    std::string(arg.starts_with('-') ? "unknown option" : "unexpected argument") +
                        " '" + std::string(arg) + "'",
                    err);
    }
    std::string_view value;
    if (option->value_name != nullptr) {
      // The value is simply the next argument, whatever it looks like, so "--record --simulate"
      // records to a file named "--simulate".
      if (k + 1 >= argc) {
        return Refuse(
            line, info,
            std::string("option '") + option->name + "' needs a value (" + option->value_name + ")",
            err);
      }
      value = argv[++k];
    }
    if (const std::string wrong = option->apply(line, value); !wrong.empty()) {
      return Refuse(line, info, std::string(option->name) + ": " + wrong, err);
    }
    // Help and version are answered at once and nothing after them is read, so "--help --bogus"
    // exits 0. Options before them have already been applied.
    if (line.answer == Answer::kHelp) PrintHelp(info, out);
    if (line.answer == Answer::kVersion) out << info.name << " " << info.version << "\n";
    if (line.answer != Answer::kNone) {
      line.exit_code = 0;
      return line;
    }
  }
  // Rules joining options (one allowed only with another) are checked here, once every
  // option has been read, and refused like a bad value.
  if (line.headless && line.run_s < 0.0) {
    return Refuse(line, info,
                  "--headless needs --run SECONDS: without a window nobody could end the run", err);
  }
  return line;
}

}  // namespace vireo::app
