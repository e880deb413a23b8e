// SIGINT and SIGTERM reach the window thread through the self-pipe, once each: the handler is
// one-shot, so a second Ctrl+C during a slow close ends the process as a terminal user
// expects; and the handlers are gone with the object.
#include "app/quit_on_signal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <vector>

namespace vireo::app {
namespace {

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "quit_on_signal_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

void (*Disposition(int signo))(int) {
  struct sigaction now {};
  sigaction(signo, nullptr, &now);
  return now.sa_handler;
}

TEST(QuitOnSignalTest, EachSignalReachesTheWindowThreadOnceThenTheDefaultHolds) {
  App();
  std::vector<int> heard;
  {
    QuitOnSignal quit([&heard](int signo) { heard.push_back(signo); });
    EXPECT_NE(Disposition(SIGINT), SIG_DFL);
    EXPECT_NE(Disposition(SIGTERM), SIG_DFL);
    std::raise(SIGTERM);
    std::raise(SIGINT);
    QElapsedTimer waited;
    waited.start();
    while (heard.size() < 2 && waited.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(heard, (std::vector<int>{SIGTERM, SIGINT}));
    // One-shot: the next one would end the process.
    EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
    EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
  }
  EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
}

}  // namespace
}  // namespace vireo::app
