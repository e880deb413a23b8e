// libFuzzer target of the settings loader (built with clang and -DVIREO_BUILD_FUZZ=ON): every
// input is read as a settings file of a four-cell panel. Whatever the input, the loader
// either refuses it with a SettingsError or accepts it; an accepted file, written back and
// read again, must give the very same entries. Anything else (a crash, a sanitizer report, a
// different entry) aborts the run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "panel/settings.h"

namespace {

using vireo::panel::Catalogue;
using vireo::panel::ChemElement;
using vireo::panel::ElecElement;
using vireo::panel::Settings;
using vireo::panel::SettingsError;

// Vireo4's elements (the program's own tables live with its window, which the fuzz build
// leaves out), so the shipped examples are valid seeds.
constexpr std::array<ChemElement, 12> kChem = {{{"C0_1", 0, 1},
                                                {"C0_2", 0, 2},
                                                {"C0_3", 0, 3},
                                                {"C1_0", 1, 0},
                                                {"C1_2", 1, 2},
                                                {"C1_3", 1, 3},
                                                {"C2_0", 2, 0},
                                                {"C2_1", 2, 1},
                                                {"C2_3", 2, 3},
                                                {"C3_0", 3, 0},
                                                {"C3_1", 3, 1},
                                                {"C3_2", 3, 2}}};
constexpr std::array<ElecElement, 6> kElec = {{{"E0_1", 0, 1},
                                               {"E0_2", 0, 2},
                                               {"E0_3", 0, 3},
                                               {"E1_2", 1, 2},
                                               {"E1_3", 1, 3},
                                               {"E2_3", 2, 3}}};

const Catalogue& FourCells() {
  static const Catalogue catalogue({"Vireo4", "1.1"}, 4, {kChem, kElec, 8});
  return catalogue;
}

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "settings loader fault: %s: %s\n", what, detail.c_str());
  std::abort();
}

void RoundTrip(const Catalogue& catalogue, const Settings& settings) {
  std::vector<std::string> texts;
  for (const auto& control : catalogue.Controls()) {
    if (control.texts.empty()) {
      const std::string* text = settings.Text(control.slot);
      texts.push_back(text != nullptr ? *text : "");
    } else {
      const std::optional<int> value = settings.Value(control.slot);
      const std::string* text = Catalogue::TextOf(control, value.value_or(control.texts[0].value));
      if (text == nullptr) Fault("a value no text shows", control.name);
      texts.push_back(*text);
    }
  }
  const std::string file = vireo::panel::SettingsJson(catalogue, texts, "2026-12-16T10:00:00Z");
  Settings again = [&] {
    try {
      return vireo::panel::ParseSettings(catalogue, file, "written back");
    } catch (const SettingsError& e) {
      Fault("the written file is refused", e.what());
    }
  }();
  for (std::size_t s = 0; s < catalogue.Slots().size(); ++s) {
    if (const std::string* text = settings.Text(s)) {
      if (again.Text(s) == nullptr || *again.Text(s) != *text) Fault("a text changed", *text);
    }
    if (settings.Value(s) && settings.Value(s) != again.Value(s)) {
      Fault("a flag changed", catalogue.Slots()[s].button);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    RoundTrip(FourCells(), vireo::panel::ParseSettings(FourCells(), text, "fuzz.json"));
  } catch (const SettingsError&) {
    // Refused: what most inputs get.
  }
  return 0;
}
