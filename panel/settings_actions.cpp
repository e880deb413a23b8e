// Settings files on the clamp panel. See settings_actions.h.
#include "panel/settings_actions.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <stdexcept>

#include "panel/clamp_panel.h"
#include "platform/forms/application.h"

namespace vireo::panel {

namespace {

// Converts through QString::fromStdString, which reads the std::string as UTF-8.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The flag-table entry behind a slot, as the panel's buttons keep it.
int FlagValue(const StateView& s, const SettingsSlot& slot) {
  const int i = slot.index;
  switch (slot.table) {
    case FlagTable::kChemEnabled:
      return s.chem_enabled[i] ? 1 : 0;
    case FlagTable::kElecEnabled:
      return s.elec_enabled[i] ? 1 : 0;
    case FlagTable::kElecRectify:
      return s.elec_rectify[i] ? 1 : 0;
    case FlagTable::kElecPositiveCell:
      return s.elec_positive_cell[i];
    case FlagTable::kHHEnabled:
      return s.hh_enabled[i] ? 1 : 0;
    case FlagTable::kHHCell:
      return s.hh_cell[i];
  }
  return 0;
}

// findChild searches all descendants of the panel, not only its direct children. It returns the
// first match by object name. A control that is not found is a programming error, so this throws
// logic_error rather than SettingsError.
template <class T>
T& Child(const ClampPanel& panel, const std::string& name) {
  T* found = panel.findChild<T*>(Q(name));
  if (found == nullptr) throw std::logic_error("the window has no control " + name);
  return *found;
}

// QHash::insert replaces an earlier entry, so if two edits share an object name, the one found
// later wins. Building the map once spares a tree search per control.
QHash<QString, QLineEdit*> EditsByName(const ClampPanel& panel) {
  QHash<QString, QLineEdit*> edits;
  for (QLineEdit* edit : panel.findChildren<QLineEdit*>()) edits.insert(edit->objectName(), edit);
  return edits;
}

}  // namespace

// Needs only the traits, so a catalogue can be built before any window exists.
Catalogue CatalogueOf(const ProgramTraits& traits) {
  return Catalogue({traits.program, traits.version}, traits.cells, traits.elements);
}

// Returns one text per catalogue control, in the catalogue's order. control.slot is an index into
// Slots().
std::vector<std::string> CurrentTexts(const ClampPanel& panel, const Catalogue& catalogue) {
  const QHash<QString, QLineEdit*> edits = EditsByName(panel);
  std::vector<std::string> texts;
  texts.reserve(catalogue.Controls().size());
  for (const SettingsControl& control : catalogue.Controls()) {
    const SettingsSlot& slot = catalogue.Slots()[control.slot];
    if (slot.is_edit) {
      QLineEdit* edit = edits.value(Q(control.name));
      if (edit == nullptr) throw std::logic_error("the window has no edit field " + control.name);
      texts.push_back(edit->text().toStdString());
      continue;
    }
    // The flag, not the indicator's display: an indicator takes keystrokes that change only
    // what it shows, and the file must hold what the next Start/Update will use.
    const std::string* text = Catalogue::TextOf(control, FlagValue(panel.State(), slot));
    texts.push_back(text != nullptr
                        ? *text
                        : Child<forms::Memo>(panel, control.name).toPlainText().toStdString());
  }
  return texts;
}

std::string CurrentSettingsJson(const ClampPanel& panel) {
  const Catalogue catalogue = CatalogueOf(panel.Traits());
  // A fresh catalogue is built on every call. UtcNow stamps the moment of saving.
  return SettingsJson(catalogue, CurrentTexts(panel, catalogue), UtcNow());
}

// Edits are written directly. Indicators are reached only by clicking their buttons, so whatever
// the button's own handler does on a click also happens here.
void ApplySettings(ClampPanel& panel, const Settings& settings) {
  const Catalogue& catalogue = settings.Controls();
  const QHash<QString, QLineEdit*> edits = EditsByName(panel);
  for (std::size_t s = 0; s < catalogue.Slots().size(); ++s) {
    const SettingsSlot& slot = catalogue.Slots()[s];
    if (slot.is_edit) {
      // A slot the file leaves without a text keeps what the window already shows.
      if (const std::string* text = settings.Text(s)) {
        QLineEdit* edit = edits.value(Q(slot.edit));
        if (edit == nullptr) throw std::logic_error("the window has no edit field " + slot.edit);
        edit->setText(Q(*text));
      }
      continue;
    }
    const std::optional<int> wanted = settings.Value(s);
    if (!wanted) continue;
    // Every button steps through at most `cells` states before it comes round again.
    QPushButton& button = Child<QPushButton>(panel, slot.button);
    // Worked example: with 3 cells, the button is clicked at most 4 times, at presses 0 to 3. If
    // the flag still differs at presses 4, the call throws. Slots applied before the throw keep
    // their new state.
    for (int presses = 0; FlagValue(panel.State(), slot) != *wanted; ++presses) {
      if (presses > catalogue.Cells()) {
        throw std::logic_error(slot.button + " never reaches the state of the settings");
      }
      button.click();
    }
  }
}

void SaveSettingsFile(const ClampPanel& panel, const std::string& path) {
  // QSaveFile writes to a temporary file and only replaces `path` at commit().
  const QByteArray text = QByteArray::fromStdString(CurrentSettingsJson(panel));
  QSaveFile file(Q(path));
  auto fail = [&](const QString& why) {
    return SettingsError("Settings not saved to " + path + ": " + why.toStdString());
  };
  if (!file.open(QIODevice::WriteOnly)) throw fail(file.errorString());
  // A short write counts as a failure, just like an error return of -1.
  if (file.write(text) != text.size()) {
    // The reason is read before cancelWriting, so the message reports the failed write itself.
    // cancelWriting then discards the temporary file.
    const QString why = file.errorString();
    file.cancelWriting();
    throw fail(why);
  }
  if (!file.commit()) throw fail(file.errorString());
}

// ---------------------------------------------------------------------------------------

SettingsActions::SettingsActions(ClampPanel& panel)
    : QObject(&panel), panel_(panel), catalogue_(CatalogueOf(panel.Traits())) {
  setObjectName("Settings_actions");
  // Shortcuts only: the window itself shows nothing new.
  auto bind = [this](const char* name, QKeyCombination keys, void (SettingsActions::*action)()) {
    // Each shortcut is parented to the panel and fires while the panel's window is active. Guard
    // shows any escaping exception in the error box instead of letting it reach Qt.
    auto* shortcut = new QShortcut(QKeySequence(keys), &panel_);
    shortcut->setObjectName(name);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this,
                     [this, action] { forms::Guard([this, action] { (this->*action)(); }); });
  };
  bind("Save_settings_shortcut", Qt::CTRL | Qt::Key_S, &SettingsActions::SaveWithDialog);
  bind("Load_settings_shortcut", Qt::CTRL | Qt::Key_O, &SettingsActions::LoadWithDialog);
}

void SettingsActions::SetMessageSink(MessageSink sink, QObject* owner) {
  // The link to the previous owner is dropped first. Otherwise that owner's destruction would
  // later wipe this new sink. Using `this` as context ends the link if these actions go first.
  QObject::disconnect(owner_gone_);
  sink_ = std::move(sink);
  if (owner != nullptr) {
    owner_gone_ = QObject::connect(owner, &QObject::destroyed, this, [this] { sink_ = nullptr; });
  }
}

QString SettingsActions::Choose(Dialog dialog) {
  // A replacement chooser bypasses both standard dialogs and the folder memory.
  if (chooser_) return chooser_(dialog);
  const QString filter = "Vireo settings (*.json);;All files (*)";
  if (dialog == Dialog::kLoad) {
    return QFileDialog::getOpenFileName(&panel_, "Load settings", folder_, filter);
  }
  QFileDialog box(&panel_, "Save settings", folder_, filter);
  box.setAcceptMode(QFileDialog::AcceptSave);  // asks before it replaces a file
  box.setDefaultSuffix("json");
  // Suggests the file name "<program>-settings.json" in the last folder used.
  box.selectFile(Q(catalogue_.Program().name) + "-settings.json");
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return {};
  return box.selectedFiles().constFirst();
}

void SettingsActions::SaveWithDialog() {
  const QString path = Choose(Dialog::kSave);
  if (path.isEmpty()) return;
  // The next dialog, save or load, opens in the folder just chosen.
  folder_ = QFileInfo(path).absolutePath();
  SaveTo(path);
}

void SettingsActions::LoadWithDialog() {
  const QString path = Choose(Dialog::kLoad);
  if (path.isEmpty()) return;
  folder_ = QFileInfo(path).absolutePath();
  LoadFrom(path);
}

bool SettingsActions::SaveTo(const QString& path) {
  // Only SettingsError is reported here. A logic_error from a missing control passes to the
  // caller, and Guard shows it when the action came from a shortcut or button.
  try {
    SaveSettingsFile(panel_, path.toStdString());
  } catch (const SettingsError& e) {
    Report(Outcome::kNotSaved, e.what());
    return false;
  }
  Report(Outcome::kSaved, "Settings saved to " + path + ".");
  return true;
}

bool SettingsActions::LoadFrom(const QString& path) {
  try {
    // The file is read and checked in full before ApplySettings touches any control.
    const Settings settings = ReadSettingsFile(catalogue_, path.toStdString());
    ApplySettings(panel_, settings);
    Report(Outcome::kLoaded, QString("Loaded %1 settings from %2; press Start/Update to use them.")
                                 .arg(settings.EntryCount())
                                 .arg(path));
  } catch (const SettingsError& e) {
    Report(Outcome::kRefused, QString::fromStdString(e.what()) + ".");
    return false;
  }
  return true;
}

void SettingsActions::Report(Outcome outcome, const QString& message) {
  // A sink gets every outcome, including a successful save, which the message-box path keeps
  // silent.
  if (sink_) {
    sink_(outcome, message);
    return;
  }
  const QString title = QApplication::applicationName();
  switch (outcome) {
    case Outcome::kSaved:
      return;
    case Outcome::kLoaded:
      QMessageBox::information(&panel_, title, message);
      return;
    case Outcome::kRefused:
    case Outcome::kNotSaved:
      QMessageBox::warning(&panel_, title, message);
      return;
  }
}

void AddSettingsButtons(QWidget& group, SettingsActions& actions) {
  // The layout becomes `group`'s own layout, so `group` must not already have one.
  auto* row = new QHBoxLayout(&group);
  auto add = [&](const char* name, const char* caption, void (SettingsActions::*action)()) {
    auto* button = new QPushButton(QString::fromUtf8(caption), &group);
    button->setObjectName(name);
    // The lambda holds `actions` by reference, so the actions object must outlive these buttons.
    // OnClick runs the handler under Guard.
    forms::OnClick(button, [&actions, action] { (actions.*action)(); });
    row->addWidget(button);
  };
  add("Save_settings", "Save settings\u2026", &SettingsActions::SaveWithDialog);
  add("Load_settings", "Load settings\u2026", &SettingsActions::LoadWithDialog);
  row->addStretch();
}

}  // namespace vireo::panel
