/*
 * Folds key events into a per-key state that begin_frame reads and resets once per frame. Entries
 * for keys that are up last only until that call.
 */
#include "main/key_latch.h"

namespace kestrava {

void KeyLatch::record(int key, KeyAction action) {
    KeyState& state = keys_[key];
    switch (action) {
        case KeyAction::Press:
            state.down = true;
            state.pressed_since_frame = true;
            break;
        case KeyAction::Repeat:
            state.down = true;
            break;
        case KeyAction::Release:
            state.down = false;
            break;
    }
}

KeyLatch::Frame KeyLatch::begin_frame() {
    Frame frame;
    for (auto it = keys_.begin(); it != keys_.end();) {
        KeyState& state = it->second;
        // Press then Release before a frame reports the key as held once; Press, Release, Press
        // does not, since it is physically down.
        if (state.pressed_since_frame && !state.down) {
            frame.held.push_back(it->first);
            frame.pass_again = true;
        }
        // Without this reset, releasing a long-held key would look like a new tap.
        state.pressed_since_frame = false;
        if (!state.down) {
            it = keys_.erase(it);
        } else {
            ++it;
        }
    }
    return frame;
}

bool KeyLatch::physically_down(int key) const {
    const auto it = keys_.find(key);
    return it != keys_.end() && it->second.down;
}

}  // namespace kestrava
