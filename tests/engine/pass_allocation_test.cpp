// The real-time passes allocate nothing: this binary counts every call of the global
// allocation functions while passes run with every element switched on. (A binary of its
// own, so the replaced operator new does not change any other suite.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "four_cell/engine/engine.h"
#include "platform/ioport/ioport.h"
#include "tests/engine/engine_test_support.h"
#include "two_cell/engine/engine.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Plain malloc/free underneath, so new and delete match by construction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (counting.load()) allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace vireo {
namespace {

using namespace vireo::test;

template <class State>
void SwitchEverythingOn(State& s) {
  SetUpLikeTheWindow(s);
  for (int k = 0; k < State::kChem; ++k) {
    MakeOpenSynapse(s.chem_synapses[static_cast<std::size_t>(k)], k % State::kCells,
                    (k + 1) % State::kCells);
    s.chem_synapses[static_cast<std::size_t>(k)].Set_a_h(1.0);
  }
  for (auto& e : s.elec_synapses) {
    e.Set_G_e(1e-9);
    e.SetNegativeCell(1);
    e.Enable();
  }
  for (int k = 0; k < State::kHH; ++k) {
    MakeCurrentSource(s.hh_currents[static_cast<std::size_t>(k)], k % State::kCells, 1e-9);
    s.hh_currents[static_cast<std::size_t>(k)].Set_p(3);
    s.hh_currents[static_cast<std::size_t>(k)].Set_q(1);
  }
}

TEST(PassAllocationTest, NoPassAllocates) {
  static FourCellState four;
  static TwoCellState two;
  SwitchEverythingOn(four);
  SwitchEverythingOn(two);
  io::EmptyBus bus;
  io::SetPortBus(&bus);
  SetBaseAddress(kBase);
  double t_four = 0.0;
  double t_two = 0.0;

  counting.store(true);
  for (int n = 0; n < 100; ++n) {
    four_cell::ClampPass(four, t_four);
    four_cell::HoldPass(four);
    two_cell::TwoCellClampPass(two, t_two);
  }
  counting.store(false);
  io::SetPortBus(nullptr);
  EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace vireo
