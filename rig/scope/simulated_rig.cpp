// The simulated rig behind --simulate and its scope window.
#include "rig/scope/simulated_rig.h"

#include <cstdlib>
#include <utility>

namespace vireo::rig {

namespace {

RigOptions BoardAt0x320(Wiring wiring) {
  RigOptions options;
  options.wiring = wiring;
  options.base = 0x320;
  return options;
}

}  // namespace

SimulatedRig::SimulatedRig(Wiring wiring) : rig_(clock_, BoardAt0x320(wiring)) {}

std::unique_ptr<ScopeWindow> SimulatedRig::OpenScope(std::function<bool()> loop_running) {
  auto scope = std::make_unique<ScopeWindow>(rig_, std::move(loop_running));
  if (const char* path = std::getenv("VIREO_RIG_TRACE"); path != nullptr && *path != '\0') {
    scope->TraceTo(path);
  }
  // A window that names its own place is mapped there: a window manager that would otherwise
  // ask the operator to place it by hand (twm) leaves it to the start-up's arrangement.
  scope->move(scope->pos());
  scope->show();
  return scope;
}

}  // namespace vireo::rig
