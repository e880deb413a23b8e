/*
 * Turns SIGINT and SIGTERM into calls on the window thread through a self-pipe. OnSignal writes
 * the signal number as one byte into the pipe, the QSocketNotifier on the read end wakes the event
 * loop, and Drain reads every pending byte and calls the callback. The handler and the object
 * share only the global write end.
 */
#include "app/quit_on_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <utility>

namespace vireo::app {
namespace {

// This is -1 whenever no QuitOnSignal exists, so a late signal writes nothing.
volatile std::sig_atomic_t g_write_fd = -1;

void OnSignal(int signo) {
  const int saved = errno;  // the interrupted code may be about to read errno
  const auto byte = static_cast<unsigned char>(signo);
  if (g_write_fd >= 0) {
    [[maybe_unused]] const auto n = ::write(g_write_fd, &byte, 1);
  }
  errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

}  // namespace

QuitOnSignal::QuitOnSignal(std::function<void(int)> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("cannot create the pipe for SIGINT and SIGTERM");
  }
  read_fd_ = fds[0];
  g_write_fd = fds[1];
  notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitOnSignal::Drain);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
  for (int s : kSignals) std::signal(s, SIG_DFL);
  notifier_.reset();
  const int w = g_write_fd;
  g_write_fd = -1;
  ::close(w);
  ::close(read_fd_);
}

void QuitOnSignal::Drain() {
  unsigned char byte = 0;
  // Reads until the non-blocking pipe is empty, so signals that arrive together are each passed
  // on.
  while (::read(read_fd_, &byte, 1) == 1) {
    if (on_signal_) on_signal_(byte);
  }
}

}  // namespace vireo::app
