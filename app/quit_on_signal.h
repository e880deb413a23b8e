// SIGINT and SIGTERM (Ctrl+C in the terminal, a logout, a shutdown) end the program the way
// its window's close does: the handler only writes the signal's number into a pipe, and the
// window thread, woken by a socket notifier on the pipe's other end, runs the close. Nothing
// of Qt, no allocation and no lock inside the signal handler.
//
// The handlers are one-shot: a second Ctrl+C while the close is under way ends the process at
// once, as the operator would expect from a terminal.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace vireo::app {

class QuitOnSignal final : public QObject {
 public:
  // `on_signal` runs on the thread that owns this object (the window thread), once per signal
  // received. One instance at a time.
  explicit QuitOnSignal(std::function<void(int signo)> on_signal, QObject* parent = nullptr);
  ~QuitOnSignal() override;  // restores the default handlers
  QuitOnSignal(const QuitOnSignal&) = delete;
  QuitOnSignal& operator=(const QuitOnSignal&) = delete;

 private:
  void Drain();

  std::function<void(int)> on_signal_;
  int read_fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vireo::app
