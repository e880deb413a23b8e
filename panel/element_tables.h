// The element blocks as data: which elements a panel has (its element set) and, per kind of
// element, the fields of a block: name suffix, label, unit, initial text, conversion, unit
// factor, the model setter that receives the value, and where the field sits in the block.
// The controls, the Start/Update transfer and the initial texts are all built from these
// tables, so every block of a kind looks and behaves alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/models/chemical_synapse.h"
#include "core/models/electrical_synapse.h"
#include "core/models/hh_current.h"

namespace vireo::panel {

// A chemical synapse block, named C<pre>_<post> (a suffix such as "_a" tells two synapses
// of the same direction apart).
struct ChemElement {
  const char* name;
  int pre;
  int post;
};

// An electrical synapse block between cells a < b.
struct ElecElement {
  const char* name;
  int a;
  int b;
};

// The few fields whose design-time text differs from the rest of their kind in one window.
struct InitialTextException {
  const char* control;
  const char* text;
};

struct ElementSet {
  std::span<const ChemElement> chem;  // in the order of chem_enabled / chem_synapses
  std::span<const ElecElement> elec;  // in the order of the elec_* tables / elec_synapses
  int hh_count;                       // I0 ... I<hh_count-1>
  std::span<const InitialTextException> initial_text_exceptions = {};
};

enum class Conversion {
  kDecimal,   // StrToFloat, times the factor
  kExponent,  // StrToInt, then 0 ... 16 (a gate exponent)
};

// Where a field sits in its block (block coordinates, pixels). The label is drawn left of
// the edit from label_x, the unit right of it at unit_x; an empty text draws nothing.
struct FieldPlace {
  int edit_x;
  int y;
  int edit_width;
  int label_x;
  int unit_x;
};

template <class Model>
struct Field {
  const char* suffix;  // control name is <element>_<suffix>
  const char* label;
  const char* unit;
  const char* initial;
  Conversion conversion;
  double factor;  // panel unit -> SI
  void (Model::*set)(double);
  void (Model::*set_exponent)(std::uint32_t);
  FieldPlace place;
};

// In the order Start/Update reads them.
extern const std::span<const Field<ChemicalSynapse>> kChemFields;
extern const std::span<const Field<ElectricalSynapse>> kElecFields;
extern const std::span<const Field<HHCurrent>> kHHFields;

// Headings of a block's columns ("inact", "act"), in block coordinates.
struct Heading {
  const char* text;
  int x;
  int y;
};
extern const std::span<const Heading> kChemHeadings;
extern const std::span<const Heading> kHHHeadings;

// Block sizes every layout must give at least, so the fields above fit.
inline constexpr int kElecBlockMinWidth = 113;
inline constexpr int kElecBlockMinHeight = 185;
inline constexpr int kChemBlockMinWidth = 232;
inline constexpr int kChemBlockMinHeight = 185;
inline constexpr int kHHBlockMinWidth = 265;
inline constexpr int kHHBlockMinHeight = 190;

// Names and captions derived from an element.
std::string HHName(int k);                      // "I3"
std::string HHEnableButtonName(int k);          // "I3_Enable"; "I1_enable" for I1
std::string ChemCaption(const ChemElement& e);  // "Chem 0=<1"
std::string ElecCaption(const ElecElement& e);  // "Elec 0=1"
std::string HHCaption(int k);                   // "\"HH\" I3"
// The design-time text of field <element>_<suffix> in a window with these elements.
std::string InitialText(const ElementSet& set, const std::string& element, const char* suffix,
                        const char* initial);

}  // namespace vireo::panel
