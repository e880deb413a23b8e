// Settings files: a panel's configuration saved by control name, so an experiment found at the
// rig can be written down, repeated tomorrow and handed to a colleague.
//
// A file is UTF-8 JSON, one object:
//   {"format": "vireo-settings", "format_version": 1, "program": "Vireo4",
//    "program_version": "1.1", "saved_utc": "2026-12-16T10:00:00Z",
//    "controls": {"C0_1_G_syn": "500", "C0_1_status": "ON", ...}}
// `controls` holds the text of every edit field (the elements, the channel table, the base
// address) and of every indicator that carries state (On/Off, STD/RECT, the "+ cell" pair of
// a gap junction, "Cell #"): the very texts the window shows, so a person can read and diff
// it.
//
// This part knows no window: the catalogue of a program's controls comes from the same
// element tables the window is built from, so a file (or a --set on the command line) is
// checked, and refused, before any window exists. Applying a checked file to a window and
// saving one from it live in panel/settings_actions.h.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "panel/element_tables.h"

namespace vireo::panel {

// A refused settings file or entry; what() names the file (or the --set), the first
// offending entry and why.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The identity written into a file and checked on loading.
struct ProgramIdentity {
  std::string name;     // "Vireo4"
  std::string version;  // "1.1"
};

// The flag-table entry behind an indicator: which table, and which button steps it.
enum class FlagTable {
  kChemEnabled,       // On/Off: "OFF" 0, "ON" 1
  kElecEnabled,       // On/Off
  kElecRectify,       // R/N: "STD" 0, "RECT" 1
  kElecPositiveCell,  // "+ cell": the cell number; shown by the pos_cell and neg_cell pair
  kHHEnabled,         // On/Off
  kHHCell,            // "Cell #": 0 ... cells-1
};

// A text an indicator can show and the flag value it stands for.
struct IndicatorText {
  std::string text;
  int value;
};

// One thing a settings entry sets: an edit field's text, or one flag-table entry. The "+ cell"
// and "- cell" indicators of a junction are two controls of one slot.
struct SettingsSlot {
  bool is_edit;
  std::string edit;    // edit fields: the control
  FlagTable table;     // flags: the table, its entry and the button that steps it
  int index;           //   (element index in the order of the flag tables)
  std::string button;  //   "C0_1_enable", "I1_enable", "E0_2_positive_cell", ...
};

// One named control of a program's window that a settings file may hold.
struct SettingsControl {
  std::string name;
  std::size_t slot;
  // Indicators: every text it can show; empty for an edit field, which takes any text.
  std::vector<IndicatorText> texts;
};

// The controls of one program, in the order a file lists them: the channel table (cell by
// cell), the base address, then the chemical, electrical and HH blocks in Start/Update's
// order, each with its indicators before its fields.
class Catalogue {
 public:
  Catalogue(ProgramIdentity program, int cells, const ElementSet& elements);

  const ProgramIdentity& Program() const { return program_; }
  int Cells() const { return cells_; }
  const std::vector<SettingsControl>& Controls() const { return controls_; }
  const std::vector<SettingsSlot>& Slots() const { return slots_; }
  // nullptr: not a control of this program.
  const SettingsControl* Find(std::string_view name) const;
  // The text `control` shows for a flag value; nullptr where it shows none.
  static const std::string* TextOf(const SettingsControl& control, int value);

 private:
  std::size_t AddEdit(const std::string& name);
  std::size_t AddFlag(FlagTable table, int index, std::string button);
  void AddIndicator(std::string name, std::size_t slot, std::vector<IndicatorText> texts);

  ProgramIdentity program_;
  int cells_;
  std::vector<SettingsControl> controls_;
  std::vector<SettingsSlot> slots_;
  std::vector<std::size_t> by_name_;  // control indices sorted by name
};

// Files larger than this are refused unread (a full Vireo4 file is some 12 kB).
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;
// An edit field holds at most this many characters (UTF-16 units, as the window counts).
inline constexpr std::size_t kMaxEditTextLength = 32767;

// A checked set of entries, ready to apply: per slot, nothing or the value to reach.
class Settings {
 public:
  explicit Settings(const Catalogue& catalogue);

  const Catalogue& Controls() const { return *catalogue_; }
  // Edit slots: the text to type; nullptr: keep what the field holds.
  const std::string* Text(std::size_t slot) const;
  // Flag slots: the value to click to; nullopt: keep.
  std::optional<int> Value(std::size_t slot) const;
  // How many controls the entries named (both of a "+ cell" pair count).
  std::size_t EntryCount() const { return entries_; }

  // One entry on top of what is there, as --set NAME=TEXT; a later entry for the same slot
  // wins. Throws SettingsError ("--set NAME=TEXT: why") and then changes nothing.
  void Set(std::string_view assignment);

 private:
  friend class SettingsReader;
  struct Entry {
    bool set = false;
    std::string text;
    int value = 0;
  };
  const Catalogue* catalogue_;
  std::vector<Entry> slots_;
  std::size_t entries_ = 0;
};

// Reads and checks a whole file before anything changes; a refusal throws SettingsError:
// "Settings file <path> refused: <where>: <why>". Directories, other special files and files
// over kMaxSettingsFileBytes are refused unread.
Settings ReadSettingsFile(const Catalogue& catalogue, const std::string& path);
// The same for text already read; `source` stands for the file in messages.
Settings ParseSettings(const Catalogue& catalogue, std::string_view text,
                       const std::string& source);

// The file for these control texts (one per catalogue control, in its order), with this
// time of saving ("2026-12-16T10:00:00Z").
std::string SettingsJson(const Catalogue& catalogue, const std::vector<std::string>& texts,
                         const std::string& saved_utc);
// Now, UTC, to the second, in the form above.
std::string UtcNow();

}  // namespace vireo::panel
