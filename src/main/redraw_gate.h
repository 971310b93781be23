// Whether a frame has to be drawn at all. Between inputs most frames are pixel for
// pixel the one on the screen (a settings page, the picker's stills): such a frame
// is neither rendered nor swapped, and the window keeps showing the last one
// presented. A frame is drawn when its fingerprint differs, when a texture changed
// since, the first time, and whenever a redraw was forced (the window exposed,
// resized or shown again, a picture of it wanted).
#pragma once

#include <cstdint>
#include <optional>

namespace kestrava {

struct FrameKey {
    std::uint64_t fingerprint = 0;  // frame_fingerprint
    std::uint64_t textures = 0;     // texture_generation
    friend bool operator==(const FrameKey&, const FrameKey&) = default;
};

class RedrawGate {
   public:
    // The next frame is drawn whatever it holds.
    void force() { forced_ = true; }

    // True when a frame with this key must be drawn and presented; it then counts
    // as the presented one.
    bool should_draw(const FrameKey& key);

   private:
    std::optional<FrameKey> presented_;
    bool forced_ = false;
};

}  // namespace kestrava
