// The clamp panel's controls, start-up and handlers. See clamp_panel.h.
//
// Order matters throughout: Start/Update stops every loop before it writes the clamp state or
// touches the board, reads each field immediately before its setter (so a bad field stops the
// transfer exactly there, with what came before already done), and starts the new clamp loop
// last. Nothing is rolled back after a bad field; the operator corrects it and presses again.
#include "panel/clamp_panel.h"

#include <cstdio>
#include <stdexcept>

#include "panel/about_box.h"
#include "panel/settings_actions.h"
#include "platform/forms/application.h"
#include "platform/forms/conversions.h"
#include "platform/tone/tone.h"

namespace vireo::panel {

namespace {

// Pixel sizes shared by every block: label height, unit label width, and the height of an edit or
// button row.
constexpr int kLabelHeight = 17;
constexpr int kUnitWidth = 24;
constexpr int kRowHeight = 21;

// Indicator and button rows of the blocks (block coordinates).
constexpr QRect kChemTitleRect(4, 4, 110, 24);
constexpr QRect kHHTitleRect(4, 4, 104, 24);
constexpr QRect kElecTitleRect(4, 4, 105, 24);
// A block's button and its indicator share the row at y: the button is 50 px wide at x 4, the
// indicator 46 px wide at x 58.
constexpr QRect RowButton(int y) {
  return QRect(4, y, 50, kRowHeight);
}
constexpr QRect RowIndicator(int y) {
  return QRect(58, y, 46, kRowHeight);
}

// Indicator texts for an element switched on or off.
constexpr const char* kOn = "ON";
constexpr const char* kOff = "OFF";

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string Text(const QLineEdit* edit) {
  return edit->text().toStdString();
}

// A gate exponent: an integer from 0 to 16. A negative one would be taken as some four
// thousand million repeated multiplications per pass and stall the loop.
std::uint32_t Exponent(const std::string& text) {
  // The range is checked after the integer conversion. Anything outside 0 to 16 throws the same
  // ConversionError as other bad fields, so Start/Update stops at this field.
  const std::int32_t value = forms::StrToInt(text);
  if (value < 0 || value > 16) {
    throw forms::ConversionError("'" + text + "' is not a valid exponent (0 to 16)");
  }
  return static_cast<std::uint32_t>(value);
}

// Reads the fields of one element in table order, each straight into its setter.
template <class Model>
void Transfer(Model& model, std::span<const Field<Model>> fields,
              const std::vector<QLineEdit*>& edits) {
  // Edits and fields are paired by index: MakeFields builds edits[f] from fields[f]. If field f
  // throws, fields 0 to f-1 are already set on the model.
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const Field<Model>& field = fields[f];
    const std::string text = Text(edits[f]);
    // Exponent fields go to the integer setter. All others are parsed as a float and scaled by the
    // field's factor before their setter; a factor of 0.001 would turn a typed 5 into 0.005.
    if (field.conversion == Conversion::kExponent) {
      (model.*field.set_exponent)(Exponent(text));
    } else {
      (model.*field.set)(forms::StrToFloat(text) * field.factor);
    }
  }
}

template <class Model>
std::vector<QLineEdit*> MakeFields(QWidget* block, const ElementSet& set,
                                   const std::string& element,
                                   std::span<const Field<Model>> fields) {
  std::vector<QLineEdit*> edits;
  for (const Field<Model>& field : fields) {
    const FieldPlace& at = field.place;
    // Each edit is named with the element name, an underscore and the field's suffix; its label
    // and unit add "_label" and "_unit".
    const std::string name = element + "_" + field.suffix;
    edits.push_back(forms::MakeEdit(block, Q(name),
                                    QRect(at.edit_x, at.y, at.edit_width, kRowHeight),
                                    Q(InitialText(set, element, field.suffix, field.initial))));
    // An empty label or unit string makes no label. The label runs from label_x to 2 px short of
    // the edit and sits 2 px lower, to line up with the edit's text.
    if (field.label[0] != '\0') {
      forms::MakeLabel(block, Q(name + "_label"),
                       QRect(at.label_x, at.y + 2, at.edit_x - at.label_x - 2, kLabelHeight),
                       field.label);
    }
    if (field.unit[0] != '\0') {
      forms::MakeLabel(block, Q(name + "_unit"),
                       QRect(at.unit_x, at.y + 2, kUnitWidth, kLabelHeight), field.unit);
    }
  }
  return edits;
}

void MakeHeadings(QWidget* block, const std::string& element, std::span<const Heading> heads) {
  for (const Heading& h : heads) {
    // Headings are 40 px wide, named element_text_heading.
    forms::MakeLabel(block, Q(element + "_" + h.text + "_heading"),
                     QRect(h.x, h.y, 40, kLabelHeight), h.text);
  }
}

}  // namespace

// BuildWindow runs first because StartUp writes to the status window and to the indicators that it
// creates.
ClampPanel::ClampPanel(const ProgramTraits& traits, StateView state, LoopDriver& loops,
                       QWidget* parent)
    : forms::Form(parent), traits_(traits), s_(state), loops_(loops) {
  setObjectName("Form1");
  BuildWindow();
  settings_ = new SettingsActions(*this);
  StartUp();
}

// ---------------------------------------------------------------------------------------
// Building the window

const Placement& ClampPanel::PlaceOf(const std::string& name) const {
  // A linear search by name in which the first match wins. A name the layout lacks throws
  // logic_error, since the code and the layout disagree.
  for (const Placement& p : traits_.layout.controls) {
    if (p.name == name) return p;
  }
  throw std::logic_error("the window layout has no place for " + name);
}

QSize ClampPanel::LayoutExtent() const {
  // Unites every placed rectangle, starting from an empty QRect. QRect's right() is x + width - 1,
  // hence the +1: a control at x 10, 90 wide, gives right 99 and an extent width of 100.
  QRect extent;
  const PanelLayout& l = traits_.layout;
  for (const Placement& p : l.controls) extent |= QRect(p.x, p.y, p.width, p.height);
  for (const LooseLabel& p : l.labels) extent |= QRect(p.x, p.y, p.width, p.height);
  for (const BevelPlace& p : l.bevels) extent |= QRect(p.x, p.y, p.width, p.height);
  return QSize(extent.right() + 1, extent.bottom() + 1);
}

void ClampPanel::BuildWindow() {
  SetCaption(Q(traits_.caption));
  SetOuterSize(QSize(traits_.layout.outer_width, traits_.layout.outer_height), LayoutExtent());
  for (const BevelPlace& b : traits_.layout.bevels) {
    forms::MakeBevel(this, Q(b.name), QRect(b.x, b.y, b.width, b.height));
  }
  for (const LooseLabel& l : traits_.layout.labels) {
    QLabel* label =
        forms::MakeLabel(this, Q(l.name), QRect(l.x, l.y, l.width, l.height), Q(l.text));
    // A pixel height picks the font and, with it, the boldness. Otherwise a bold flag alone gives
    // 8-point bold. A label with neither keeps the form's font.
    if (l.font_pixel_height > 0)
      label->setFont(forms::SansFontPx(l.font_pixel_height, l.bold));
    else if (l.bold)
      label->setFont(forms::SansFont(8, true));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, l.colour);
    label->setPalette(palette);
  }
  BuildGlobalControls();
  // Blocks are built chemical, then electrical, then HH, so chem_, elec_ and hh_ share their
  // indices with the trait lists and the state's arrays.
  for (int i = 0; i < static_cast<int>(traits_.elements.chem.size()); ++i) BuildChemBlock(i);
  for (int j = 0; j < static_cast<int>(traits_.elements.elec.size()); ++j) BuildElecBlock(j);
  for (int k = 0; k < traits_.elements.hh_count; ++k) BuildHHBlock(k);
  CentreOnDesktop();
}

void ClampPanel::BuildGlobalControls() {
  auto rect_of = [this](const std::string& name) {
    const Placement& p = PlaceOf(name);
    return QRect(p.x, p.y, p.width, p.height);
  };
  QPushButton* vireo = forms::MakeButton(this, "Vireo", rect_of("Vireo"), "Start / Update");
  QPushButton* out_on = forms::MakeButton(this, "OUT_ON", rect_of("OUT_ON"), " Stop / Reset Out");
  for (QPushButton* b : {vireo, out_on}) {
    b->setFont(forms::SansFont(12, true));
    b->setCursor(Qt::PointingHandCursor);
  }
  forms::OnClick(vireo, [this] { VireoClick(); });
  forms::OnClick(out_on, [this] { OUT_ONClick(); });

  status_ = MakeIndicator(this, "Status_Window", rect_of("Status_Window"));
  status_->setFont(forms::SansFont(8, true));
  status_->Add(Q(traits_.status_design_text));

  // The default base 0x320 matches the address StartUp sets.
  base_address_ = forms::MakeEdit(this, "Base_Address_edit", rect_of("Base_Address_edit"), "0x320");
  QPushButton* change =
      forms::MakeButton(this, "Change_Base_Address", rect_of("Change_Base_Address"), "CHG ADDRESS");
  forms::OnClick(change, [this] { Change_Base_AddressClick(); });
  QPushButton* about = forms::MakeButton(this, "About", rect_of("About"), "?");
  forms::OnClick(about, [this] { AboutClick(); });

  // Per-cell edits with the same defaults StartUp writes into the state: amplifier gain 10, ADC
  // gain 8, output gain 100 mV/nA.
  for (int c = 0; c < s_.cells; ++c) {
    const std::string ch = "CH" + std::to_string(c);
    amp_gain_.push_back(
        forms::MakeEdit(this, Q(ch + "_Amp_Gain"), rect_of(ch + "_Amp_Gain"), "10"));
    adc_gain_.push_back(forms::MakeEdit(this, Q(ch + "_ADC_Gain"), rect_of(ch + "_ADC_Gain"), "8"));
    out_gain_.push_back(
        forms::MakeEdit(this, Q(ch + "_Out_Gain"), rect_of(ch + "_Out_Gain"), "100"));
  }

  // A layout may give any of these controls a font of its own.
  for (const Placement& p : traits_.layout.controls) {
    // Runs before any block exists, so only direct children made so far can match a name: bevels,
    // loose labels and the controls above.
    if (p.font_pixel_height <= 0) continue;
    if (auto* control = findChild<QWidget*>(Q(p.name), Qt::FindDirectChildrenOnly)) {
      control->setFont(forms::SansFontPx(p.font_pixel_height, p.bold));
    }
  }
}

QWidget* ClampPanel::MakeBlockFrame(const std::string& element, int min_width, int min_height) {
  const Placement& p = PlaceOf(element + "_block");
  // A layout that gives a block less room than its fields need fails at build time, not by drawing
  // overlapped fields.
  if (p.width < min_width || p.height < min_height) {
    throw std::logic_error("the block " + element + " is too small for its fields");
  }
  auto* frame = new QFrame(this);
  frame->setObjectName(Q(element + "_block"));
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setGeometry(p.x, p.y, p.width, p.height);
  return frame;
}

forms::Memo* ClampPanel::MakeIndicator(QWidget* parent, const std::string& name,
                                       const QRect& rect) {
  forms::Memo* memo = forms::MakeMemo(parent, Q(name), rect);
  // A click on any indicator starts the warning routine, since indicators change only through
  // their buttons.
  forms::OnSignal(memo, &forms::Memo::Clicked, [this] { tryingtochangememoClick(); });
  return memo;
}

void ClampPanel::BuildChemBlock(int i) {
  const ChemElement& e = traits_.elements.chem[static_cast<std::size_t>(i)];
  const std::string n = e.name;
  QWidget* block = MakeBlockFrame(n, kChemBlockMinWidth, kChemBlockMinHeight);
  ChemBlock b{};
  b.panel = forms::MakeTitlePanel(block, Q(n + "_panel"), kChemTitleRect, Q(ChemCaption(e)));
  QPushButton* enable = forms::MakeButton(block, Q(n + "_enable"), RowButton(32), "On/Off");
  forms::OnClick(enable, [this, i] { ChemEnableClick(i); });
  b.status = MakeIndicator(block, n + "_status", RowIndicator(32));
  b.fields = MakeFields(block, traits_.elements, n, kChemFields);
  MakeHeadings(block, n, kChemHeadings);
  chem_.push_back(b);
}

void ClampPanel::BuildElecBlock(int j) {
  const ElecElement& e = traits_.elements.elec[static_cast<std::size_t>(j)];
  const std::string n = e.name;
  QWidget* block = MakeBlockFrame(n, kElecBlockMinWidth, kElecBlockMinHeight);
  ElecBlock b{};
  b.panel = forms::MakeTitlePanel(block, Q(n + "_panel"), kElecTitleRect, Q(ElecCaption(e)));
  QPushButton* enable = forms::MakeButton(block, Q(n + "_enable"), RowButton(32), "On/Off");
  forms::OnClick(enable, [this, j] { ElecEnableClick(j); });
  b.status = MakeIndicator(block, n + "_status", RowIndicator(32));
  QPushButton* rect_norm = forms::MakeButton(block, Q(n + "_rect_norm"), RowButton(58), "R/N");
  forms::OnClick(rect_norm, [this, j] { ElecRectNormClick(j); });
  b.rectifier = MakeIndicator(block, n + "_rectifier_status", RowIndicator(58));
  QPushButton* positive =
      forms::MakeButton(block, Q(n + "_positive_cell"), RowButton(84), "+ cell");
  forms::OnClick(positive, [this, j] { ElecPositiveCellClick(j); });
  b.pos_cell = MakeIndicator(block, n + "_pos_cell", RowIndicator(84));
  forms::MakeLabel(block, Q(n + "_neg_label"), QRect(4, 112, 52, kLabelHeight), " -  cell");
  // The negative cell has no button of its own; its indicator follows the "+ cell" button.
  b.neg_cell = MakeIndicator(block, n + "_neg_cell", RowIndicator(110));
  b.fields = MakeFields(block, traits_.elements, n, kElecFields);
  elec_.push_back(b);
}

void ClampPanel::BuildHHBlock(int k) {
  const std::string n = HHName(k);
  QWidget* block = MakeBlockFrame(n, kHHBlockMinWidth, kHHBlockMinHeight);
  HHBlock b{};
  b.panel = forms::MakeTitlePanel(block, Q(n + "_panel"), kHHTitleRect, Q(HHCaption(k)));
  QPushButton* enable = forms::MakeButton(block, Q(HHEnableButtonName(k)), RowButton(32), "On/Off");
  forms::OnClick(enable, [this, k] { HHEnableClick(k); });
  b.status = MakeIndicator(block, n + "_status", RowIndicator(32));
  QPushButton* cell = forms::MakeButton(block, Q(n + "_Cell_number"), RowButton(56), "Cell #");
  forms::OnClick(cell, [this, k] { HHCellNumberClick(k); });
  b.cell = MakeIndicator(block, n + "_Cell_number_status", RowIndicator(56));
  b.fields = MakeFields(block, traits_.elements, n, kHHFields);
  MakeHeadings(block, n, kHHHeadings);
  hh_.push_back(b);
}

// ---------------------------------------------------------------------------------------
// Start-up: the board at 0x320, the clamp state's start values, the indicators.

void ClampPanel::ReportProbe(int identity) {
  // The status window shows either the good news (plus the demux line when the traits ask for it)
  // or the bad news.
  status_->Clear();
  if (identity == kBoardIdentity) {
    status_->Add(kGoodNews);
    if (traits_.demux_line) status_->Add(kDemuxLine);
  } else {
    status_->Add(kBadNews);
  }
}

void ClampPanel::StartUp() {
  *s_.is_clamping = false;
  *s_.is_disconnected = false;
  status_->Clear();

  // The address is set before the probe. The timer is programmed only when a board answers, unless
  // the traits program it without one.
  SetBaseAddress(0x320);
  const int identity = DetectAndReset(traits_.wiring);
  ReportProbe(identity);
  if (identity == kBoardIdentity || traits_.timer_without_board) ProgramTimer();

  *s_.scan_length = static_cast<std::int16_t>(s_.cells);
  // The scan list has one channel per cell, in cell order, each at ADC gain 8. It is loaded after
  // the board is probed.
  for (int c = 0; c < s_.cells; ++c) s_.scan_channels[c] = static_cast<std::int16_t>(c);
  for (int c = 0; c < s_.cells; ++c) s_.amp_gain[c] = 10.0;
  for (int c = 0; c < s_.cells; ++c) {
    s_.scan_gain_codes[c] = GainCode(8);
    s_.adc_volts_per_count[c] = VoltsPerCount(8);
  }
  LoadChannelList(*s_.scan_length, s_.scan_channels, s_.scan_gain_codes);
  // 100 mV/nA stored as 0.1 V/nA, the same conversion Start/Update applies.
  for (int c = 0; c < s_.cells; ++c) s_.out_gain[c] = 100 * 0.001;

  for (std::size_t i = 0; i < chem_.size(); ++i) {
    const ChemElement& e = traits_.elements.chem[i];
    // Reset comes before the pre- and post-cell are set, so the reset does not clear them.
    s_.chem[i].Reset();
    s_.chem[i].SetPreCell(e.pre);
    s_.chem[i].SetPostCell(e.post);
    s_.chem_enabled[i] = false;
    chem_[i].status->Write(kOff);
  }
  // The electrical synapse objects keep their all-zero start (off, standard) until the first
  // Start/Update that switches them on.
  for (std::size_t j = 0; j < elec_.size(); ++j) {
    const ElecElement& e = traits_.elements.elec[j];
    // The positive cell starts as the pair's first cell, shown with the second as negative.
    s_.elec_enabled[j] = false;
    s_.elec_positive_cell[j] = e.a;
    s_.elec_rectify[j] = false;
    elec_[j].pos_cell->Write(QString::number(e.a));
    elec_[j].neg_cell->Write(QString::number(e.b));
    elec_[j].status->Write(kOff);
    elec_[j].rectifier->Write("STD");
  }
  // hh_cell keeps its all-zero start, which the "0" indicators show.
  for (std::size_t k = 0; k < hh_.size(); ++k) {
    s_.hh[k].Reset();
    s_.hh_enabled[k] = false;
    hh_[k].cell->Write("0");
    hh_[k].status->Write(kOff);
  }
}

// ---------------------------------------------------------------------------------------
// Start/Update

void ClampPanel::VireoClick() {
  // Every loop is stopped first, so no loop reads the clamp state or the board while they are
  // rewritten. When a later field throws, the loops stay stopped until a press gets through.
  loops_.StopLoops();
  *s_.is_clamping = true;
  *s_.is_disconnected = false;

  for (int c = 0; c < s_.cells; ++c) s_.amp_gain[c] = forms::StrToFloat(Text(amp_gain_[c]));
  for (int c = 0; c < s_.cells; ++c) {
    // The ADC gain is parsed as an integer and turned into the board's gain code and the volts per
    // count used to scale readings.
    const int gain = forms::StrToInt(Text(adc_gain_[c]));
    s_.scan_gain_codes[c] = GainCode(gain);
    s_.adc_volts_per_count[c] = VoltsPerCount(gain);
  }
  // The board is reset and reprogrammed before the channel list is loaded with the new gain codes.
  DetectAndReset(traits_.wiring);  // whether a board answers is not our concern here
  ProgramTimer();
  LoadChannelList(*s_.scan_length, s_.scan_channels, s_.scan_gain_codes);
  for (int c = 0; c < s_.cells; ++c) {
    s_.out_gain[c] = forms::StrToFloat(Text(out_gain_[c])) * 0.001;  // mV/nA -> V/nA
  }

  for (std::size_t i = 0; i < chem_.size(); ++i) {
    ChemicalSynapse& synapse = s_.chem[i];
    // An enabled element is reset, given its fields, and only then enabled, so it goes on with
    // every field read. A disabled one keeps its parameters.
    if (s_.chem_enabled[i]) {
      synapse.Reset();
      Transfer(synapse, kChemFields, chem_[i].fields);
      synapse.Enable();
      chem_[i].panel->SetColour(forms::clYellow());
    } else {
      synapse.Disable();
      chem_[i].panel->SetColour(forms::clBtnFace());
    }
  }
  for (std::size_t j = 0; j < elec_.size(); ++j) {
    const ElecElement& e = traits_.elements.elec[j];
    ElectricalSynapse& synapse = s_.elec[j];
    if (s_.elec_enabled[j]) {
      synapse.Reset();
      // The stored positive cell is either a or b: when it is a, a is positive and b negative,
      // otherwise the two swap.
      const bool lower_positive = s_.elec_positive_cell[j] == e.a;
      synapse.SetPositiveCell(lower_positive ? e.a : e.b);
      synapse.SetNegativeCell(lower_positive ? e.b : e.a);
      Transfer(synapse, kElecFields, elec_[j].fields);
      if (s_.elec_rectify[j])
        synapse.SetRectifying();
      else
        synapse.SetStandard();
      synapse.Enable();
      elec_[j].panel->SetColour(forms::clYellow());
    } else {
      synapse.Disable();
      elec_[j].panel->SetColour(forms::clBtnFace());
    }
  }
  for (std::size_t k = 0; k < hh_.size(); ++k) {
    HHCurrent& current = s_.hh[k];
    if (s_.hh_enabled[k]) {
      current.Reset();
      // The cell is set before the fields, from the selector that HHCellNumberClick cycles.
      current.SetCell(s_.hh_cell[k]);
      Transfer(current, kHHFields, hh_[k].fields);
      current.Enable();
      hh_[k].panel->SetColour(forms::clYellow());
    } else {
      current.Disable();
      hh_[k].panel->SetColour(forms::clBtnFace());
    }
  }

  // After the old loop's last record, before the new loop's first: the flag counts of the
  // monitor start again here.
  if (events_ != nullptr) events_->Post(telemetry::EventKind::kStartUpdate);
  // The clamp loop starts last, after every element has been written.
  loops_.StartClampLoop();
  status_->SetColour(forms::clRed());
  WriteStatus({kClampingLine, kNewParametersLine});
}

// ---------------------------------------------------------------------------------------
// Stop/Reset Out, base address, About

void ClampPanel::SetAllPanels(const QColor& colour) {
  for (ElecBlock& b : elec_) b.panel->SetColour(colour);
  for (HHBlock& b : hh_) b.panel->SetColour(colour);
  for (ChemBlock& b : chem_) b.panel->SetColour(colour);
}

void ClampPanel::WriteStatus(std::initializer_list<const char*> lines) {
  // Both lines appear together.
  status_->setUpdatesEnabled(false);
  status_->Clear();
  for (const char* line : lines) status_->Add(line);
  status_->setUpdatesEnabled(true);
}

void ClampPanel::OUT_ONClick() {
  // The loops stop before the event is posted and the flags change. The traits then choose between
  // a hold loop and zeroing both DACs directly from this thread.
  loops_.StopLoops();
  if (events_ != nullptr) events_->Post(telemetry::EventKind::kStopResetOut);
  *s_.is_disconnected = true;
  *s_.is_clamping = false;
  if (traits_.stop_action == StopAction::kHoldLoop) {
    loops_.StartHoldLoop();
  } else {
    WriteOutput(cmd::kSelectDac1, 0x0000);
    WriteOutput(cmd::kSelectDac2, 0x0000);
  }
  // The colour after a stop comes from the traits.
  status_->SetColour(traits_.status_colour_after_stop());
  WriteStatus({kDisconnectedLine, kConfigureLine});
  SetAllPanels(forms::clBtnFace());
}

void ClampPanel::Change_Base_AddressClick() {
  // The base is parsed before Pause, so a bad field throws without holding the loop. Only the low
  // 16 bits are used: 0x10320 becomes 0x320.
  const std::int32_t base = forms::StrToInt(Text(base_address_));
  // A running loop must not reach the board while it is moved and re-programmed from this
  // thread: hold it between two passes, its models untouched, and let it go on afterwards.
  loops_.Pause();
  // Resume runs on every path: the catch resumes, then rethrows.
  try {
    SetBaseAddress(static_cast<std::uint16_t>(base & 0xFFFF));
    const int identity = DetectAndReset(traits_.wiring);
    if (events_ != nullptr) {
      char detail[64];
      std::snprintf(detail, sizeof detail, "base 0x%X, %s", static_cast<unsigned>(base & 0xFFFF),
                    identity == kBoardIdentity ? "board found" : "no board");
      events_->Post(telemetry::EventKind::kBaseAddressChange, detail);
    }
    ReportProbe(identity);
    // Without a board the timer and channel list are left as they were. With one, the list is
    // reloaded from the gain codes already in the state.
    if (identity == kBoardIdentity) {
      ProgramTimer();
      LoadChannelList(*s_.scan_length, s_.scan_channels, s_.scan_gain_codes);
    }
  } catch (...) {
    loops_.Resume();
    throw;
  }
  loops_.Resume();
}

void ClampPanel::AboutClick() {
  // Without an About box the click does nothing.
  if (about_ != nullptr) forms::ShowModal(*about_);
}

// ---------------------------------------------------------------------------------------
// Toggles and selectors: they change the flag tables and indicators only; Start/Update
// carries them into the loop.

void ClampPanel::ChemEnableClick(int i) {
  // Toggles change only the flag and the indicator; the loop sees them at the next Start/Update.
  bool& on = s_.chem_enabled[i];
  on = !on;
  chem_[static_cast<std::size_t>(i)].status->Write(on ? kOn : kOff);
}

void ClampPanel::ElecEnableClick(int j) {
  bool& on = s_.elec_enabled[j];
  on = !on;
  elec_[static_cast<std::size_t>(j)].status->Write(on ? kOn : kOff);
}

void ClampPanel::ElecRectNormClick(int j) {
  bool& rectify = s_.elec_rectify[j];
  rectify = !rectify;
  elec_[static_cast<std::size_t>(j)].rectifier->Write(rectify ? "RECT" : "STD");
}

void ClampPanel::ElecPositiveCellClick(int j) {
  const ElecElement& e = traits_.elements.elec[static_cast<std::size_t>(j)];
  int& positive = s_.elec_positive_cell[j];
  // Swaps between the pair's two cells. With a = 0 and b = 1, a positive cell of 0 becomes 1 and
  // the negative becomes 0.
  positive = positive == e.a ? e.b : e.a;
  const int negative = positive == e.a ? e.b : e.a;
  elec_[static_cast<std::size_t>(j)].pos_cell->Write(QString::number(positive));
  elec_[static_cast<std::size_t>(j)].neg_cell->Write(QString::number(negative));
}

void ClampPanel::HHEnableClick(int k) {
  bool& on = s_.hh_enabled[k];
  on = !on;
  hh_[static_cast<std::size_t>(k)].status->Write(on ? kOn : kOff);
}

void ClampPanel::HHCellNumberClick(int k) {
  int& cell = s_.hh_cell[k];
  // Cycles through 0 to cells-1. With 2 cells, 0 goes to 1 and 1 goes back to 0.
  cell = cell == s_.cells - 1 ? 0 : cell + 1;
  hh_[static_cast<std::size_t>(k)].cell->Write(QString::number(cell));
}

// ---------------------------------------------------------------------------------------
// The status window's warning: a click on any indicator flashes "use the buttons" with six
// tones, then shows again what belongs to the run state.

void ClampPanel::tryingtochangememoClick() {
  auto show = [this](bool warning) {
    status_->Clear();
    if (warning) status_->Add(kUseButtonsLine);
    status_->RepaintNow();  // visible before the tone that follows
  };
  // Three warnings, each followed by a tone: 330 Hz while the warning shows, 660 Hz while the
  // window is blank. The last two tones both play over the final warning.
  show(true);
  tone::Tone(330, 500);
  show(false);
  tone::Tone(660, 500);
  show(true);
  tone::Tone(330, 500);
  show(false);
  tone::Tone(660, 500);
  show(true);
  tone::Tone(330, 500);
  tone::Tone(660, 500);

  // The text shown afterwards follows the run state: clamping, then disconnected, then idle.
  if (*s_.is_clamping) {
    WriteStatus({kClampingLine, kNewParametersLine});
  } else if (*s_.is_disconnected) {
    WriteStatus({kDisconnectedLine, kConfigureLine});
  } else {
    // Idle: no loop runs, so the board may be probed again. Only the probe, no set-up.
    const int identity = DetectAndReset(traits_.wiring);
    status_->Clear();
    status_->Add(identity == kBoardIdentity ? kGoodNews : kBadNews);
    if (traits_.demux_line) status_->Add(kDemuxLine);
  }
}

}  // namespace vireo::panel
