// One start of the capture: the checks, a fresh ring folder under
// <out_dir>/.cache/buffer, the cleanup of ring folders nobody needs, the picture
// source, the sound sources, the FFmpeg process with the thread that keeps the last
// line of its error output and the sound pump. Also the ring-folder rules and the
// background deletion that the lifecycle shares.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/capture_session.h"
#include "engine/engine.h"
#include "platform/file_time.h"
#include "platform/unique_fd.h"

namespace kestrava {

// The text of a start refused outside an X11 session.
inline constexpr std::string_view kNeedsX11Text = "Запись работает только в сеансе X11 (Xorg)";

// Whether capture can work in this session: $DISPLAY set and not empty, and the
// session type (XDG_SESSION_TYPE) not "wayland". Arguments are the variables'
// values, none when unset.
bool x11_session(std::optional<std::string_view> display,
                 std::optional<std::string_view> session_type);

// The ring root of an output folder: <out_dir>/.cache/buffer (the cache folder is
// created, the buffer folder is not).
std::filesystem::path ring_root(const std::filesystem::path& out_dir);

// Milliseconds since 1970-01-01 UTC of a wall-clock time; 0 before 1970.
std::uint64_t unix_millis(FileTime time);

// Path equality component by component: "a/./b" and "a/b/" are "a/b"; ".." is a
// component like any other.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A ring folder's name: ASCII digits only.
bool is_ring_folder_name(std::string_view name);
// What a ring folder holds: "seg" and four or more digits with ".ts" or ".mkv", or
// a list file ending in ".txt".
bool is_ring_file_name(std::string_view name);

// The ring folders under `root` left by earlier captures: real folders (not links)
// with ring names that hold only regular files with ring file names (empty ones
// too), and whose path is not in `keep` (compared component by component). Anything
// else under the root stays. An unreadable root or entry gives nothing.
std::vector<std::filesystem::path> list_stale_rings(const std::filesystem::path& root,
                                                    const std::vector<std::filesystem::path>& keep);

// Whether one ring name (decimal digits) is a smaller number than another.
bool ring_name_before(std::string_view name, std::string_view newest);

// The rings whose names come before `newest`, in order.
std::vector<std::filesystem::path> rings_named_before(std::vector<std::filesystem::path> rings,
                                                      std::string_view newest);

// Removes each path: a folder (not a link to one) with everything in it, anything
// else as a file. Every failure is ignored.
void delete_paths(const std::vector<std::filesystem::path>& paths);

// delete_paths on a thread of its own, not waited for; an empty list does nothing.
void delete_in_background(std::vector<std::filesystem::path> paths);

// Splits FFmpeg's error output into lines: "\n" ends a line and goes with a "\r"
// right before it; a line is cut at kMaxLine bytes (the rest up to its "\n" is
// dropped); lines are converted to UTF-8 lossily. Valid lines are handed over without
// a copy, so a steady stream of lines allocates nothing.
class ErrorLineSplitter {
   public:
    static constexpr std::size_t kMaxLine = 8192;
    using LineSink = std::function<void(std::string_view)>;

    // Calls `line` with every line completed by these bytes; the text lives until
    // the call returns.
    void feed(std::string_view bytes, const LineSink& line);
    // The end of the stream: an unfinished line that holds anything is the last one.
    void finish(const LineSink& line);

   private:
    void deliver(const LineSink& line);

    std::string current_;
    bool cut_ = false;  // the current line is over kMaxLine; dropping up to "\n"
};

// Reads FFmpeg's error output to its end, keeping the last line in `out`; then
// closes the pipe and marks the output ended. The body of the reader thread.
void ffmpeg_stderr_reader(UniqueFd pipe, const std::shared_ptr<ErrorOutput>& out);

// "Не удалось запустить ffmpeg: {system text}" from the process layer's start
// failure for `program`.
std::string ffmpeg_start_failure(const std::filesystem::path& program, std::string_view failure);

// One start of the capture with the engine's settings; the new live capture or the
// Russian text of why it did not start. Called by the capture restart only, under
// the lifecycle lock.
std::expected<CaptureSession, std::string> spawn_capture(Engine& engine, bool hdr_allowed);

}  // namespace kestrava
