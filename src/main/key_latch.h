// Keeps a quick key tap visible to the interface. Key events arrive between frames;
// a key pressed and released before the next frame would otherwise never be seen
// down. The latch holds such a key down for exactly one frame and asks for another
// pass at once, in which the key is up.
#pragma once

#include <map>
#include <vector>

namespace kestrava {

enum class KeyAction { Press, Repeat, Release };

class KeyLatch {
   public:
    // From the key callback, in the order the events come.
    void record(int key, KeyAction action);

    struct Frame {
        std::vector<int> held;    // keys to report down in this frame although they are up
        bool pass_again = false;  // run the next pass at once
    };

    // At the start of a frame: what the frame must add to the physical key state.
    Frame begin_frame();

    // Whether the key is down now as the events left it.
    bool physically_down(int key) const;

   private:
    struct KeyState {
        bool down = false;
        bool pressed_since_frame = false;
    };
    std::map<int, KeyState> keys_;
};

}  // namespace kestrava
