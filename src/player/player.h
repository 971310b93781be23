// The model of the one file open in the player: where playback stands and how
// fast it runs, the picture size, cut and mute ranges with undo, the track
// volumes, the waveform job and the current decoding run. Also the picture side
// of playback that the page calls every pass: `advance` (clock, cut jump, end of
// file, frame pickup with lag recovery) and `show_frame` (texture upload).
// Everything here runs on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "player/edit_ranges.h"
#include "player/frame_channel.h"
#include "player/media_probe.h"
#include "player/playback.h"
#include "player/waveform.h"
#include "theme/texture.h"

namespace kestrava {

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// What one pass of frame pickup gives the page: the frame to show, and when the
// next pass is due while playing.
struct PlaybackTick {
    std::optional<VideoFrame> frame;
    std::optional<std::chrono::nanoseconds> next_pass;
};

class Player {
   public:
    // Starts the waveform and a paused run for the first frame. `file` is made
    // absolute.
    Player(std::filesystem::path ffmpeg, std::filesystem::path file, ProbeInfo probe,
           MonotonicNow now = std::chrono::steady_clock::now);
    ~Player();  // run, texture, waveform, in that order
    Player(Player&&) noexcept;
    Player& operator=(Player&&) noexcept;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The media clock: position while paused or held, else position + speed *
    // elapsed, capped at the duration. A playing run holds the clock until its
    // first frame is taken, its channel closes or 3 s have passed, so playback
    // starts at the picture the user sees.
    double current_time() const;
    // The same clock read at `now`.
    double time_at(std::chrono::steady_clock::time_point now) const;
    bool clock_held() const { return held_since_.has_value(); }
    bool is_playing() const { return playing_since.has_value(); }
    bool has_run() const { return playback.has_value(); }

    // Discards the run and starts a new one at the position (after the cut
    // skip); paused, it decodes one frame. When the decoder does not start the
    // player has no run and `playing_since` keeps its value.
    void restart_playback(bool playing);
    // Makes an already started run the player's run, as restart_playback does
    // with the one it starts: playing, its clock is held from now on.
    void adopt_run(Playback run, bool playing);
    void toggle_playback();
    // Position = t clamped to 0..duration, step 0, restart keeping play/pause.
    void seek(double t);
    // Freezes the position, sets the speed, restarts keeping play/pause.
    void set_speed(double s);
    void add_range(bool is_cut, double start, double end);
    void undo();
    // Stops both decoders and the waveform FFmpeg; paused afterwards.
    void release_file();
    void reload_waveform();

    // Clock, cut jump, end of file, frame pickup and lag recovery for this pass.
    // `next_pass`: while playing, the time until the pending frame is due (10 ms
    // when none is pending); while a paused run still decodes its frame, 30 ms.
    PlaybackTick advance(std::chrono::steady_clock::time_point now);
    // Uploads the frame into the player's texture and releases its pixels.
    void show_frame(VideoFrame&& frame);
    // None before the first shown frame.
    const Texture* texture() const;

    // Fields, readable by the page; the volumes are also written by it.
    std::optional<Playback> playback;
    std::filesystem::path ffmpeg;
    std::filesystem::path file;
    std::vector<EditRange> cuts;
    std::vector<EditRange> mutes;
    std::vector<EditSnapshot> undo_stack;
    std::chrono::steady_clock::time_point last_resync;
    std::optional<std::chrono::steady_clock::time_point> playing_since;
    ProbeInfo probe;
    WaveformJob waveform;
    std::uint64_t scale_w = 0;
    std::uint64_t scale_h = 0;
    double position = 0.0;
    double speed = 1.0;
    float volume_game = 1.0f;
    float volume_voice = 1.0f;
    std::uint8_t step = 0;

   private:
    // position = the clock clamped to 0..duration, step 0.
    void settle_position();
    // settle_position, then a restart keeping play/pause.
    void freeze_position();
    void start_clock(std::chrono::steady_clock::time_point now);
    void pause_at_clock();
    void discard();

    MonotonicNow now_;
    std::optional<std::chrono::steady_clock::time_point> held_since_;
    std::optional<Texture> texture_;
};

}  // namespace kestrava
