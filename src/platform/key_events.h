// KeyEvents: the keys and mouse buttons as XInput 2 raw events on a connection of its
// own. Raw events are selected on the root window for every master device, so the
// server sends them whatever window has the focus, during another client's grab and
// over a full-screen game. Each connection starts with a fresh reading of the held set,
// and a device or mapping change (after which events may be missing) brings another.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/held_inputs.h"

namespace kestrava {

class KeyEvents {
   public:
    enum class Opened {
        Events,       // connected; raw events follow
        NoRawEvents,  // the server lacks XInput 2.1 raw events
        NoDisplay,    // $DISPLAY unset or unreachable
    };

    KeyEvents() = default;
    ~KeyEvents();
    KeyEvents(const KeyEvents&) = delete;
    KeyEvents& operator=(const KeyEvents&) = delete;

    // Connects to $DISPLAY (closing an earlier connection) and selects the raw events;
    // the first read() then starts with a reading of the held set.
    Opened open();
    void close();
    bool is_open() const { return connection_ != nullptr; }

    // The connection's descriptor to sleep on (POLLIN); -1 while closed. May be read
    // from any thread.
    int fd() const { return fd_.load(std::memory_order_relaxed); }
    // Successful open() calls so far; may be read from any thread.
    unsigned opens() const { return opens_.load(std::memory_order_relaxed); }

    // Appends what has arrived, in order, without waiting. False when the connection
    // has failed; it is closed then.
    bool read(std::vector<InputEvent>& out);

   private:
    // Appends a fresh reading of the held set; false when it could not be made.
    bool reread(std::vector<InputEvent>& out);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t opcode_ = 0;    // XInput's major opcode on this connection
    std::uint16_t pointer_ = 0;  // master pointer whose buttons are read
    bool has_pointer_ = false;
    bool reread_due_ = false;
    std::vector<std::uint8_t> button_map_;  // physical button - 1 -> logical button
    std::atomic<int> fd_{-1};
    std::atomic<unsigned> opens_{0};
};

}  // namespace kestrava
