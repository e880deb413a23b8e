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

std::unique_ptr<ScopeWindow> SimulatedRig::OpenScope(QWidget& main_window,
                                                     std::function<bool()> loop_running) {
  auto scope = std::make_unique<ScopeWindow>(rig_, std::move(loop_running));
  if (const char* path = std::getenv("VIREO_RIG_TRACE"); path != nullptr && *path != '\0') {
    scope->TraceTo(path);
  }
  scope->PlaceBeside(main_window);
  scope->show();
  // On a screen too small for both side by side the scope overlaps the panel's edge:
  // keep the panel on top and in charge of the keyboard; a click brings the scope up.
  main_window.raise();
  main_window.activateWindow();
  return scope;
}

}  // namespace vireo::rig
