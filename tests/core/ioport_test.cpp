// The port seam: the free functions reach the chosen bus with the right width, the recorder
// answers from scripts then defaults and tags each access with its thread, and the hardware
// bus on a machine that refuses port access reads as an empty bus and says why only once.
#include "platform/ioport/ioport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/ioport/hardware_bus.h"
#include "platform/ioport/recording_bus.h"

namespace vireo::io {
namespace {

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PortSeamTest, FreeFunctionsGoThroughTheChosenBusWithTheirWidth) {
  RecordingBus bus;
  bus.Script(0x322, {0x1203});
  bus.Script(0x320, {0xBEEF});
  SetPortBus(&bus);
  EXPECT_EQ(ReadByte(0x322), 0x03);  // a byte read takes the low eight bits
  EXPECT_EQ(ReadWord(0x320), 0xBEEF);
  WriteByte(0x336, 0xDE);
  WriteWord(0x328, 0x0040);
  SetPortBus(nullptr);
  const std::vector<Access> expected = {R8(0x322, 0x03), R16(0x320, 0xBEEF), W8(0x336, 0xDE),
                                        W16(0x328, 0x0040)};
  EXPECT_EQ(bus.Log(), expected);

  // Without a bus the seam is an empty one.
  EXPECT_EQ(ReadByte(0x322), 0xFF);
  EXPECT_EQ(ReadWord(0x320), 0xFFFF);
  WriteWord(0x328, 0x40);
  EXPECT_EQ(bus.LogSize(), expected.size());
}

TEST(RecordingBusTest, AnswersFromScriptsThenPortDefaultThenBusDefault) {
  RecordingBus bus;
  bus.Script(0x330, {1, 2});
  bus.Push(0x330, 3);
  bus.SetDefault(0x330, 0x55);
  EXPECT_EQ(bus.In16(0x330), 1);
  EXPECT_EQ(bus.In16(0x330), 2);
  EXPECT_EQ(bus.In8(0x330), 3);
  EXPECT_EQ(bus.In16(0x330), 0x55);
  EXPECT_EQ(bus.In16(0x330), 0x55);
  EXPECT_EQ(bus.In16(0x334), 0xFFFF);  // untouched ports read as an empty bus
  bus.SetBusDefault(0x0000);
  EXPECT_EQ(bus.In8(0x334), 0x00);

  bus.Clear();
  EXPECT_EQ(bus.LogSize(), 0u);
  EXPECT_EQ(bus.In16(0x330), 0xFFFF);  // scripts and defaults forgotten
}

TEST(RecordingBusTest, TagsEachAccessWithItsThread) {
  RecordingBus bus;
  bus.Out16(0x328, 1);
  std::thread::id loop_id;
  std::thread loop([&] {
    loop_id = std::this_thread::get_id();
    bus.Out16(0x320, 2);
  });
  loop.join();
  const std::vector<Access> log = bus.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].thread, std::this_thread::get_id());
  EXPECT_EQ(log[1].thread, loop_id);
  EXPECT_NE(log[0].thread, log[1].thread);
}

int refusals = 0;
int Refuse(std::uint16_t, unsigned) {
  ++refusals;
  return EPERM;
}

TEST(HardwareBusTest, RefusedAccessReadsAsEmptyBusAndExplainsOnce) {
  refusals = 0;
  HardwareBus bus(&Refuse);
  ::testing::internal::CaptureStderr();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(bus.In8(0x322), 0xFF);
    EXPECT_EQ(bus.In16(0x320), 0xFFFF);
    bus.Out8(0x336, 0x34);
    bus.Out16(0x328, 0x40);
  }
  EXPECT_EQ(bus.In8(0x2F8), 0xFF);  // another window, also refused
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(refusals, 2);  // once per window: no system call on every access
  EXPECT_EQ(Occurrences(err, "no access to the board's I/O ports"), 1u) << err;
  EXPECT_NE(err.find("setcap cap_sys_rawio+ep"), std::string::npos) << err;
  EXPECT_NE(bus.Refusal().find("0x2e0-0x2ff"), std::string::npos) << bus.Refusal();
}

TEST(HardwareBusTest, ThisMachinesKernelEitherGrantsOrReadsAsEmptyBus) {
  HardwareBus bus;
  ::testing::internal::CaptureStderr();
  const bool reachable = bus.Reachable(0x320);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (reachable) {
    // Granted (root with port I/O): the test touches no real port.
    EXPECT_TRUE(bus.Refusal().empty());
    EXPECT_TRUE(err.empty()) << err;
    GTEST_SKIP() << "the kernel granted the ports; real port accesses are not exercised";
  }
  EXPECT_FALSE(bus.Refusal().empty());
  EXPECT_EQ(Occurrences(err, "no access to the board's I/O ports"), 1u) << err;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(bus.In8(0x322), 0xFF);
  EXPECT_EQ(bus.In16(0x320), 0xFFFF);
  bus.Out16(0x328, 0x40);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vireo::io
