// A private PulseAudio daemon for one test: its own 0700 folder and socket, null
// sinks loaded with pactl, recordings of a sink's monitor with parec, and the
// measurements of a recording (ffmpeg silencedetect, sox stat). This process and
// its children reach only this daemon while it lives.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace kestrava::test {

// Starts a program (looked up on PATH) with its standard output and error going
// to `output` (or /dev/null when empty). Returns the pid, or -1.
pid_t start_program(const std::vector<std::string>& argv, const std::filesystem::path& output,
                    const std::vector<std::string>& extra_env = {});
// Sends the signal, then waits up to 5 s before SIGKILL. Returns the wait status.
int stop_program(pid_t pid, int signal);
// Runs a program to its end; its output (standard output and error) goes to *output.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

// The daemon's own files and socket are in a short private folder; its log goes
// to `folder`.
class PulseServer {
   public:
    explicit PulseServer(const std::filesystem::path& folder);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ready() const { return ready_; }
    const std::filesystem::path& folder() const { return folder_; }
    // The daemon's process (to stop and continue it).
    pid_t pid() const { return pid_; }
    // pactl with these arguments against this daemon; its output, or "" on failure.
    std::string pactl(const std::vector<std::string>& args, bool* ok = nullptr) const;
    // Loads a null sink (extra: e.g. "format=s16le", "channels=1") and makes it the default.
    bool add_default_sink(const std::string& name, const std::vector<std::string>& extra);

   private:
    SocketDir sockets_;
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string old_server_;
    bool had_old_server_ = false;
};

// parec from a sink's monitor into a raw float32le file at 48 kHz. An idle null
// sink renders nothing, so its monitor has gaps; with keep_running a pacat plays
// digital silence into the sink for the whole recording, which keeps one time line.
class MonitorRecorder {
   public:
    MonitorRecorder(const std::string& sink, unsigned channels, std::filesystem::path file,
                    bool keep_running = false);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Waits until the recording stream is up.
    bool wait_started(const PulseServer& server) const;
    void stop();
    const std::filesystem::path& file() const { return file_; }
    unsigned channels() const { return channels_; }

   private:
    std::filesystem::path file_;
    unsigned channels_;
    pid_t pid_ = -1;
    pid_t feeder_ = -1;
};

constexpr unsigned kRecordRate = 48000;

// One stretch of sound in a recording, in seconds from its start.
struct SoundSpan {
    double start = 0;
    double end = 0;
    double length() const { return end - start; }
};

// Sounds as ffmpeg's silencedetect (n=-45dB, d=0.02) splits them.
std::vector<SoundSpan> detect_sounds(const MonitorRecorder& rec);

struct SoxStat {
    double peak = 0;
    double frequency = 0;
    bool ok = false;
};
// sox stat of the first channel over [start, start + length) seconds.
SoxStat sox_stat(const MonitorRecorder& rec, double start, double length);

// The largest |sample| of each channel.
std::vector<float> channel_peaks(const MonitorRecorder& rec);

}  // namespace kestrava::test
