// The application object of the panels: initialise, create the forms, run the event loop,
// and one exception guard around every handler and around start-up. What the guard catches
// is shown in the standard error box: stop icon, OK button, the message and a full stop.
// Tests replace the error display so messages are captured instead of blocking.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <exception>
#include <string>
#include <utility>

namespace vireo::forms {

class ErrorDisplay {
 public:
  virtual ~ErrorDisplay() = default;
  // `message` is complete, final full stop included.
  virtual void Show(const std::string& message) = 0;
};

// nullptr restores the standard error box. The caller keeps the display alive.
void SetErrorDisplay(ErrorDisplay* display);
// Shows `what` followed by a full stop through the current display.
void ShowError(const std::string& what);

// Runs `work`; an exception that escapes it is shown and goes no further.
template <class Work>
void Guard(Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Unknown error");
  }
}

// Binds a signal of `sender` to a handler that runs under the guard.
template <class Sender, class Signal, class Handler>
void OnSignal(Sender* sender, Signal signal, Handler handler) {
  QObject::connect(sender, signal, sender, [handler = std::move(handler)] { Guard(handler); });
}

// Binds a button's click to a handler that runs under the guard.
template <class Handler>
void OnClick(QPushButton* button, Handler handler) {
  OnSignal(button, &QPushButton::clicked, std::move(handler));
}

// The application: a QApplication whose event delivery runs under the same guard, so no
// exception ever reaches Qt's event loop.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  // Runs the event loop until the main window is closed.
  int Run() { return exec(); }
};

}  // namespace vireo::forms
