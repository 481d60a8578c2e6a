// The thread "zuvo-trayface" that owns the tray face's animation.
//
// It sleeps on the state's condition variable until the generation changes, copies the
// state under the lock, draws without it (tray_face_animation.h) and hands each new image
// to its output. While the live face is shown (mode `face` with liveIcon on) it ignores
// the generation and steps every 100 ms by itself. The first cycle always draws (the idle
// face, at start). The thread ends when the state's `stop` is set or when the output
// says the application is going away; nobody joins it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tray/tray_face_state.h"

namespace zuvo::app {

// Where finished images go; called on the tray face thread only.
class TrayFaceOutput {
 public:
  virtual ~TrayFaceOutput() = default;
  // One image of size x size RGBA pixels. False ends the thread.
  virtual bool apply(std::vector<std::uint8_t> rgba, std::uint32_t size) = 0;
};

// The loop itself, on the calling thread, until it ends. Catches everything.
void tray_face_loop(TrayFaceState& state, TrayFaceOutput& output);

// Starts the thread, named "zuvo-trayface", detached. False when it cannot be started
// (the icon then keeps its setup image).
bool start_tray_face_thread(std::shared_ptr<TrayFaceState> state, std::shared_ptr<TrayFaceOutput> output);

}  // namespace zuvo::app
