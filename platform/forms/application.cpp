// The application object, the exception guard's error display and the standard error box.
#include "platform/forms/application.h"

#include <QMessageBox>

namespace vireo::forms {

namespace {

class ErrorBox final : public ErrorDisplay {
 public:
  void Show(const std::string& message) override {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
  }
};

ErrorBox standard_box;
ErrorDisplay* current_display = nullptr;

}  // namespace

void SetErrorDisplay(ErrorDisplay* display) {
  current_display = display;
}

void ShowError(const std::string& what) {
  ErrorDisplay& display = current_display != nullptr ? *current_display : standard_box;
  try {
    display.Show(what + ".");
  } catch (...) {
    // The error box itself failed; there is nowhere left to report it.
  }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  Guard([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

}  // namespace vireo::forms
