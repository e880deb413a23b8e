// The Virtual rig window: the scope's envelope store, that the window drives the rig's cells
// only while no loop thread exists, the rig's knobs, and the trace aid.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "rig/clock.h"
#include "rig/rig.h"
#include "rig/scope/scope_window.h"
#include "rig/scope/trace_store.h"
#include "testing/test_app.h"

namespace vireo::rig {
namespace {

ScopeSample Sample(double t, float v0, float i0) {
  ScopeSample s{};
  s.t_s = t;
  s.v_mV = {v0, -70.0f, 0.0f, 0.0f};
  s.command_nA = {i0, 0.0f, 0.0f, 0.0f};
  return s;
}

// ---- envelope store ---------------------------------------------------------------------

TEST(TraceStoreTest, EachSliceKeepsTheExtremesSoNoSpikeIsLost) {
  TraceStore store(2, 1.0, 10);  // slices of 0.1 s
  EXPECT_TRUE(store.Empty());
  EXPECT_EQ(store.Slice(0, 0), nullptr);

  store.Add(Sample(0.01, -70.0f, 0.5f));
  store.Add(Sample(0.02, 35.0f, -2.0f));  // the spike, between two drawn columns
  store.Add(Sample(0.09, -65.0f, 0.0f));
  const TraceStore::Range* r = store.Slice(0, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(r->v_min_mV, -70.0f);
  EXPECT_FLOAT_EQ(r->v_max_mV, 35.0f);
  EXPECT_FLOAT_EQ(r->i_min_nA, -2.0f);
  EXPECT_FLOAT_EQ(r->i_max_nA, 0.5f);
  EXPECT_DOUBLE_EQ(store.PeakCommand_nA(0), 2.0);
  EXPECT_DOUBLE_EQ(store.Latest().t_s, 0.09);
}

TEST(TraceStoreTest, SkippedTimeLeavesGapsAndOldSlicesFallOffTheSpan) {
  TraceStore store(1, 1.0, 10);
  store.Add(Sample(0.05, -70.0f, 3.0f));
  store.Add(Sample(0.35, -60.0f, 0.0f));  // the cells skipped 0.1-0.3 s
  EXPECT_NE(store.Slice(0, 0), nullptr);
  EXPECT_EQ(store.Slice(0, 1), nullptr);
  EXPECT_EQ(store.Slice(0, 2), nullptr);
  EXPECT_NE(store.Slice(0, 3), nullptr);
  EXPECT_DOUBLE_EQ(store.PeakCommand_nA(0), 3.0);

  store.Add(Sample(1.25, -50.0f, 0.0f));  // slice 12: slices 0-2 are gone
  EXPECT_EQ(store.Slice(0, 12), nullptr);
  EXPECT_NE(store.Slice(0, 9), nullptr);  // slice 3, still within the span
  store.Add(Sample(1.5, -40.0f, 0.0f));   // slice 15: slice 3 is gone too
  EXPECT_EQ(store.Slice(0, 12), nullptr);
  EXPECT_DOUBLE_EQ(store.PeakCommand_nA(0), 0.0);

  store.Add(Sample(0.2, 0.0f, 9.0f));  // older than the span: ignored
  EXPECT_DOUBLE_EQ(store.PeakCommand_nA(0), 0.0);
  EXPECT_DOUBLE_EQ(store.Latest().t_s, 1.5);
  EXPECT_THROW(TraceStore(5, 1.0, 10), std::invalid_argument);
}

// ---- the window on a rig ----------------------------------------------------------------------

class ScopeWindowTest : public ::testing::Test {
 protected:
  ScopeWindowTest() : rig_(clock_, TwoCells()) { testing::TestApp(); }
  static RigOptions TwoCells() {
    RigOptions o;
    o.wiring = Wiring::kTwoCellDirect;
    return o;
  }
  ManualClock clock_;
  Rig rig_;
  bool loop_running_ = false;
};

TEST_F(ScopeWindowTest, DrivesTheCellsOnlyWhileNoLoopThreadExists) {
  ScopeWindow window(rig_, [this] { return loop_running_; });
  EXPECT_EQ(window.windowTitle(), "Virtual rig");

  clock_.Advance(100'000'000);  // 100 ms with no loop: the window is the bus's driver
  window.Tick();
  EXPECT_NEAR(rig_.CellTimeSeconds(), 0.1, 1e-9);
  ASSERT_FALSE(window.Store().Empty());
  EXPECT_NEAR(window.Store().Latest().t_s, 0.1, 1e-3);

  loop_running_ = true;  // a loop thread owns the bus now: hands off
  clock_.Advance(100'000'000);
  window.Tick();
  EXPECT_NEAR(rig_.CellTimeSeconds(), 0.1, 1e-9);

  loop_running_ = false;  // stopped (Stop/Reset Out in Vireo2, or a base change's pause)
  clock_.Advance(50'000'000);
  window.Tick();
  EXPECT_NEAR(rig_.CellTimeSeconds(), 0.25, 1e-9);
}

TEST_F(ScopeWindowTest, KnobsShowAndSetTheRigsSettingsPerCell) {
  ScopeWindow window(rig_, [] { return false; });
  EXPECT_EQ(window.findChildren<QDoubleSpinBox*>().size(), 6);  // three per cell
  struct Knob {
    const char* name;
    double before;
    double set;
    double (Rig::*get)(int) const;
  };
  const std::vector<Knob> knobs = {
      {"Cell1_bias_nA", kDefaultBias_nA[1], -0.25, &Rig::Bias_nA},
      {"Cell1_amp_gain", 10.0, 50.0, &Rig::AmpGain},
      {"Cell1_command_mV_per_nA", 100.0, 500.0, &Rig::CommandSensitivity},
  };
  for (const Knob& k : knobs) {
    auto* spin = window.findChild<QDoubleSpinBox*>(k.name);
    ASSERT_NE(spin, nullptr) << k.name;
    EXPECT_DOUBLE_EQ(spin->value(), k.before) << k.name;
    spin->setValue(k.set);
    EXPECT_DOUBLE_EQ((rig_.*k.get)(1), k.set) << k.name;
  }
  EXPECT_DOUBLE_EQ(rig_.Bias_nA(0), kDefaultBias_nA[0]);  // the other cell keeps its own
}

TEST_F(ScopeWindowTest, TraceAidWritesTheCellsAsJsonLines) {
  const std::string path = ::testing::TempDir() + "scope_trace.jsonl";
  std::remove(path.c_str());
  {
    ScopeWindow window(rig_, [this] { return loop_running_; });
    window.TraceTo(path);
    for (int k = 0; k < 3; ++k) {
      clock_.Advance(60'000'000);
      window.Tick();
    }
  }
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("{\"t\": 0.0600, \"loop\": 0, \"v\": [", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("\"i_max\": [0.0000, 0.0000]}"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace vireo::rig
