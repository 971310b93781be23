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
    // elapsed, capped at the duration.
    double current_time() const;
    bool is_playing() const { return playing_since.has_value(); }
    bool has_run() const { return playback.has_value(); }

    void restart_playback(bool playing);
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

    // Clock, cut jump, end of file and frame pickup for this pass.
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
    void freeze_position();

    MonotonicNow now_;
    std::optional<Texture> texture_;
};

}  // namespace kestrava
