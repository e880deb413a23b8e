// Settings files on the clamp panel: the window's current texts as a file, a checked file put
// into the window as the operator would have typed and clicked it, and the Save/Load actions
// (Ctrl+S and Ctrl+O on the main window, and the buttons of the Loop monitor).
//
// Loading never starts, stops or changes a running loop and leaves the status window alone:
// edit fields get their texts, indicators are clicked to their states through their own
// buttons, and everything takes effect at the next Start/Update, with the usual conversion
// messages for a text that is not a number.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "panel/settings.h"

namespace vireo::panel {

class ClampPanel;
struct ProgramTraits;

// The controls of the program these traits describe; needs no window.
Catalogue CatalogueOf(const ProgramTraits& traits);

// The text of every catalogue control as the window holds it now, applied or not: edit fields
// as typed, indicators as their flag-table entries (what the next Start/Update will use).
std::vector<std::string> CurrentTexts(const ClampPanel& panel, const Catalogue& catalogue);

// The panel's current settings as the text of a settings file, saved_utc now. Window thread.
std::string CurrentSettingsJson(const ClampPanel& panel);

// Puts checked settings into the window: texts into the edit fields, and each indicator's
// button clicked until the flag behind it has the file's state. Names the settings do not
// mention keep their text. Window thread.
void ApplySettings(ClampPanel& panel, const Settings& settings);

// Writes the panel's current settings to `path` through a temporary file in the same folder
// and a rename: a crash or a full disk leaves the old file, or none, never half a file.
// Throws SettingsError.
void SaveSettingsFile(const ClampPanel& panel, const std::string& path);

// "Save settings…" and "Load settings…" of one panel, with their file dialogs and their
// results. Owned by the panel; Ctrl+S and Ctrl+O on the main window run them.
class SettingsActions : public QObject {
 public:
  enum class Outcome { kSaved, kLoaded, kRefused, kNotSaved };
  // Where results go: the Loop monitor's message line. Without one (nullptr), a message box
  // tells the operator what was loaded or refused; a successful save is not announced.
  using MessageSink = std::function<void(Outcome outcome, const QString& message)>;
  // Asks for a file; an empty result means cancelled. The standard dialogs unless replaced
  // (tests).
  enum class Dialog { kSave, kLoad };
  using FileChooser = std::function<QString(Dialog dialog)>;

  explicit SettingsActions(ClampPanel& panel);

  const Catalogue& Controls() const { return catalogue_; }
  // `owner`, if given, is what shows the messages (the Loop monitor): once it is destroyed,
  // results go to the message box again.
  void SetMessageSink(MessageSink sink, QObject* owner = nullptr);
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

  // The dialog, then SaveTo / LoadFrom. The save dialog asks before replacing a file.
  void SaveWithDialog();
  void LoadWithDialog();
  // Save or load without a dialog; the result goes to the message sink. True on success.
  bool SaveTo(const QString& path);
  bool LoadFrom(const QString& path);

 private:
  QString Choose(Dialog dialog);
  void Report(Outcome outcome, const QString& message);

  ClampPanel& panel_;
  Catalogue catalogue_;
  MessageSink sink_;
  FileChooser chooser_;
  QString folder_;  // where the last dialog ended
  QMetaObject::Connection owner_gone_;
};

// The "Save settings…" and "Load settings…" buttons, in a row in `group` (the Loop monitor's
// settings group), each running its action with its dialog.
void AddSettingsButtons(QWidget& group, SettingsActions& actions);

}  // namespace vireo::panel
