/*
 * Keeps the media clock of one open file and matches decoder output to it. Seeks, speed changes
 * and range edits first bring position up to date, then go through restart_playback, which plans
 * the start, launches the run and hands it to adopt_run. A playing run begins with its clock held;
 * advance releases the hold, jumps cuts, stops at the end and picks the newest due frame for
 * show_frame. The clock is derived from position, speed, playing_since and held_since_, so a
 * change to one has to keep the others in step.
 */
#include "player/player.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "player/playback_commands.h"

namespace kestrava {

namespace {

using Clock = std::chrono::steady_clock;

// How long a playing run may hold the clock without a frame.
constexpr std::chrono::seconds kHoldLimit{3};
// The next pass while playing with no frame pending, and while a paused run
// still decodes its frame.
constexpr std::chrono::milliseconds kPlayingPass{10};
constexpr std::chrono::milliseconds kStillPass{30};

// A start later than the time asked for counts as 0 s, which can occur when a restart reads now_()
// after the pass took its own `now`.
double seconds_between(Clock::time_point from, Clock::time_point to) {
    if (to <= from) return 0.0;
    return std::chrono::duration<double>(to - from).count();
}

// t within 0..duration; not-a-number counts as 0.
double clamp_to_file(double t, double duration) {
    // std::min(t, duration) gives back t when t is not a number, so without this test such a value
    // would end up in position.
    if (std::isnan(t) || t < 0.0) return 0.0;
    return std::min(t, duration);
}

// A frame is due when it is at most half a decoded-frame interval ahead of the
// clock (runs decode 30 / max(speed, 1) frames per second of media time).
double due_slack(double speed) { return 0.5 * std::max(speed, 1.0) / 30.0; }

// A shown frame this far behind the clock makes the run restart, at most once
// per spacing.
double lag_limit(double speed) { return speed > 1.0 ? 0.7 * speed : 2.0; }
std::chrono::seconds resync_spacing(double speed) {
    return speed > 1.0 ? std::chrono::seconds{1} : std::chrono::seconds{5};
}

}  // namespace

Player::Player(std::filesystem::path ffmpeg_path, std::filesystem::path file_path,
               ProbeInfo probe_info, MonotonicNow now)
    : ffmpeg(std::move(ffmpeg_path)), probe(probe_info), now_(std::move(now)) {
    std::error_code error;
    file = std::filesystem::absolute(file_path, error);
    if (error) file = std::move(file_path);
    const DecodeSize size = decode_size(probe.width, probe.height);
    scale_w = size.width;
    scale_h = size.height;
    waveform = WaveformJob::start(ffmpeg, file, probe.has_audio);
    // Counts as a resync, so at speed 1 lag can't restart the run in the first 5 s after opening.
    last_resync = now_();
    restart_playback(false);
}

Player::~Player() { discard(); }

void Player::discard() {
    // The run first (its decoders and sound), then the picture, then the waveform.
    playback.reset();
    texture_.reset();
    waveform.stop();
}

// Moving from an optional leaves it engaged, so the optionals are exchanged for nullopt: the
// source then reports no run, no texture and not playing. Fields are listed by hand here and in
// the assignment, so a new one has to be added to both.
Player::Player(Player&& other) noexcept
    : playback(std::exchange(other.playback, std::nullopt)),
      ffmpeg(std::move(other.ffmpeg)),
      file(std::move(other.file)),
      cuts(std::move(other.cuts)),
      mutes(std::move(other.mutes)),
      undo_stack(std::move(other.undo_stack)),
      last_resync(other.last_resync),
      playing_since(std::exchange(other.playing_since, std::nullopt)),
      probe(other.probe),
      waveform(std::move(other.waveform)),
      scale_w(other.scale_w),
      scale_h(other.scale_h),
      position(other.position),
      speed(other.speed),
      volume_game(other.volume_game),
      volume_voice(other.volume_voice),
      step(other.step),
      now_(std::move(other.now_)),
      held_since_(std::exchange(other.held_since_, std::nullopt)),
      texture_(std::exchange(other.texture_, std::nullopt)) {}

Player& Player::operator=(Player&& other) noexcept {
    // On self-assignment discard would destroy the run and texture that are about to be moved in.
    if (this == &other) return *this;
    discard();
    playback = std::exchange(other.playback, std::nullopt);
    ffmpeg = std::move(other.ffmpeg);
    file = std::move(other.file);
    cuts = std::move(other.cuts);
    mutes = std::move(other.mutes);
    undo_stack = std::move(other.undo_stack);
    last_resync = other.last_resync;
    playing_since = std::exchange(other.playing_since, std::nullopt);
    probe = other.probe;
    waveform = std::move(other.waveform);
    scale_w = other.scale_w;
    scale_h = other.scale_h;
    position = other.position;
    speed = other.speed;
    volume_game = other.volume_game;
    volume_voice = other.volume_voice;
    step = other.step;
    now_ = std::move(other.now_);
    held_since_ = std::exchange(other.held_since_, std::nullopt);
    texture_ = std::exchange(other.texture_, std::nullopt);
    return *this;
}

double Player::current_time() const { return time_at(now_()); }

double Player::time_at(Clock::time_point now) const {
    if (!playing_since || held_since_) return position;
    // position stays the base between restarts: with position 10, speed 2 and 3 s since the start
    // this gives 16.
    const double t = position + speed * seconds_between(*playing_since, now);
    return std::min(t, probe.duration);
}

void Player::restart_playback(bool playing) {
    playback.reset();
    // The plan may move the start past a cut, so its position is written back first: picture,
    // sound and clock share it as their base.
    const RunStart start = plan_run(position, step, playing, probe.duration, cuts);
    position = start.position;
    step = start.step;

    const PictureCommand picture{.start_text = start.start_text,
                                 .file = file,
                                 .probe_height = probe.height,
                                 .size = {scale_w, scale_h},
                                 .speed = speed,
                                 .playing = playing};
    std::optional<SoundStart> sound;
    if (playing && probe.has_audio) {
        sound = SoundStart{.command = {.start_text = start.start_text,
                                       .file = file,
                                       .split_tracks = probe.split_tracks,
                                       .volume_game = volume_game,
                                       .volume_voice = volume_voice,
                                       .speed = speed},
                           .mutes = mutes,
                           .base = position,
                           .speed = speed};
    }
    std::optional<Playback> run = Playback::start(ffmpeg, picture, position, std::move(sound));
    if (!run) {
        // Playing or paused stays as it was. The position was just set to the
        // clock, so a running clock counts on from now, not from its old start.
        held_since_.reset();
        if (playing_since) playing_since = now_();
        return;
    }
    adopt_run(std::move(*run), playing);
}

void Player::adopt_run(Playback run, bool playing) {
    playback = std::move(run);
    if (playing) {
        const auto t0 = now_();
        // With both stamps set the player counts as playing while time_at still returns position;
        // start_clock later replaces playing_since, so the wait isn't counted as played time.
        playing_since = t0;
        held_since_ = t0;
    } else {
        playing_since.reset();
        held_since_.reset();
    }
}

void Player::start_clock(Clock::time_point now) {
    held_since_.reset();
    playing_since = now;
    if (playback) playback->start_clock(now);
}

void Player::pause_at_clock() {
    // Read first: once playing_since is empty, current_time returns the old position and the time
    // played since is lost.
    position = clamp_to_file(current_time(), probe.duration);
    playing_since.reset();
    held_since_.reset();
    playback.reset();
}

void Player::toggle_playback() {
    if (is_playing()) {
        // The page keeps showing the last frame; no paused run is started.
        pause_at_clock();
        return;
    }
    // advance leaves position at the duration when playback ends, so playing again begins at 0.
    if (position >= probe.duration - 0.05) position = 0.0;
    restart_playback(true);
}

void Player::seek(double t) {
    position = clamp_to_file(t, probe.duration);
    step = 0;
    restart_playback(is_playing());
}

// Folds the elapsed time into position but leaves playing_since alone, so while playing a restart
// has to follow. Started at 0 and 20 s ago at speed 1, position becomes 20, and until the restart
// the clock would read 40.
void Player::settle_position() {
    position = clamp_to_file(current_time(), probe.duration);
    step = 0;
}

void Player::freeze_position() {
    settle_position();
    restart_playback(is_playing());
}

void Player::set_speed(double s) {
    // Comes before the new speed, because the clock applies speed to the whole time since the
    // start: 4 s played at speed 1 from 10 give 14, but 18 if speed were already 2.
    settle_position();
    speed = s;
    restart_playback(is_playing());
}

void Player::add_range(bool is_cut, double start, double end) {
    // Both lists are saved before the change, so one undo step restores cuts and mutes together.
    undo_stack.push_back(EditSnapshot{cuts, mutes});
    auto& list = is_cut ? cuts : mutes;
    list = with_range(std::move(list), EditRange{start, end});
    freeze_position();
}

void Player::undo() {
    if (undo_stack.empty()) return;
    EditSnapshot snapshot = std::move(undo_stack.back());
    undo_stack.pop_back();
    cuts = std::move(snapshot.cuts);
    mutes = std::move(snapshot.mutes);
    freeze_position();
}

void Player::release_file() {
    if (is_playing()) {
        pause_at_clock();
    } else {
        playback.reset();
    }
    waveform.stop();
}

void Player::reload_waveform() {
    waveform.stop();
    waveform = WaveformJob::start(ffmpeg, file, probe.has_audio);
}

PlaybackTick Player::advance(Clock::time_point now) {
    PlaybackTick tick;
    const double duration = probe.duration;

    // Done before the clock is read, so the rest of the pass sees it running.
    if (held_since_ && (!playback || now - *held_since_ >= kHoldLimit)) start_clock(now);

    if (is_playing()) {
        const double t = time_at(now);
        const EditRange* cut = range_at(cuts, t);
        // With a 60 s file and a cut from 55 to 60, this is 60 once t is inside the cut, so
        // playback stops and position becomes 60.
        const double after = cut != nullptr ? clamp_to_file(cut->end, duration) : t;
        // A cut that reaches the end of the file ends playback like the end
        // itself: a restart there would land inside the same cut again.
        if (after >= duration - 0.01) {
            position = duration;
            playing_since.reset();
            held_since_.reset();
            playback.reset();
            return tick;
        }
        if (cut != nullptr) {
            position = after;
            step = 0;
            restart_playback(true);
            tick.next_pass = kPlayingPass;
            return tick;
        }
    }

    if (!playback) return tick;

    if (!is_playing()) {
        // A paused run decodes exactly one frame.
        auto take = [&]() -> Received {
            if (playback->pending) return Received{std::exchange(playback->pending, std::nullopt)};
            return playback->frames.try_receive();
        };
        Received got = take();
        if (!got.frame && !got.closed) got = playback->frames.try_receive();
        if (got.frame) {
            playback.reset();
            tick.frame = std::move(got.frame);
        } else if (got.closed) {
            // The run ended without a frame: near the end, decode once more from a
            // second earlier.
            playback.reset();
            // A run that ends empty with step already set isn't retried. In a 60 s file the retry
            // applies to positions after 59 s.
            if (step == 0 && position > duration - 1.0) {
                step = 1;
                restart_playback(false);
                tick.next_pass = kStillPass;
            }
        } else {
            tick.next_pass = kStillPass;
        }
        return tick;
    }

    const double slack = due_slack(speed);
    for (;;) {
        std::optional<VideoFrame> frame = std::exchange(playback->pending, std::nullopt);
        if (!frame) {
            Received got = playback->frames.try_receive();
            // No first frame will come from a closed channel; without this the clock would stand
            // still until the 3 s limit.
            if (got.closed && held_since_) start_clock(now);
            if (!got.frame) break;
            frame = std::move(got.frame);
        }
        if (held_since_) start_clock(now);
        if (frame->pts > time_at(now) + slack) {
            // The frame has already left the channel, so the run keeps it and the next pass looks
            // at it first.
            playback->pending = std::move(frame);
            break;
        }
        tick.frame = std::move(frame);  // an older due frame goes unshown
    }

    const double t = time_at(now);
    // At speed 2 a frame at 10.0 with the clock at 11.5 is 1.5 s late, over the limit of 1.4, so
    // the run restarts at 11.5. The late frame stays in the tick.
    if (tick.frame && t - tick.frame->pts > lag_limit(speed) &&
        now - last_resync > resync_spacing(speed)) {
        last_resync = now;
        position = clamp_to_file(t, duration);
        step = 0;
        restart_playback(true);
    }

    tick.next_pass = kPlayingPass;
    if (playback && playback->pending && !held_since_) {
        // The gap is media time, so dividing by speed gives real time: a frame at 12.1 with slack
        // 0.033, clock 12.0 and speed 2 is due in about 33 ms.
        const double wait = (playback->pending->pts - slack - time_at(now)) / speed;
        tick.next_pass = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(std::max(wait, 0.0)));
    }
    return tick;
}

void Player::show_frame(VideoFrame&& frame) {
    // Takes over the pixels, so they are freed on return and not when the caller's frame goes.
    VideoFrame shown = std::move(frame);
    if (!texture_) texture_.emplace();
    texture_->upload(static_cast<int>(scale_w), static_cast<int>(scale_h), shown.pixels());
}

// The pointer leads into this player's own texture_, so it must not be kept across a move, an
// assignment or the player's end.
const Texture* Player::texture() const {
    if (!texture_ || texture_->empty()) return nullptr;
    return &*texture_;
}

}  // namespace kestrava
