/*
 * Compares each frame's key with the last presented one and lets equal frames be skipped.
 */
#include "main/redraw_gate.h"

#include <utility>

namespace kestrava {

bool RedrawGate::should_draw(const FrameKey& key) {
    // The exchange comes first so that any call uses up a pending force. Before the first frame
    // presented_ is empty and equals no key.
    if (!std::exchange(forced_, false) && presented_ == key) return false;
    presented_ = key;
    return true;
}

}  // namespace kestrava
