// Helpers for the sound benchmarks: shell commands, child programs with their CPU
// time, and null devices with tones made the running server's defaults for a run.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace kestrava::bench {

// Output of a shell command, trailing newlines removed; none when it fails.
inline std::optional<std::string> run(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[512];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Starts argv with `in` as its standard input (-1: inherited) and its output
// discarded; 0 on failure.
inline pid_t spawn(const std::vector<std::string>& argv, int in) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// CPU seconds a finished child used.
inline double reap_cpu(pid_t pid) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 0;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double process_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Null devices with tones on the running server, made the defaults for the run and
// removed afterwards.
class NullDevices {
   public:
    NullDevices() {
        old_sink_ = run("pactl get-default-sink 2>/dev/null").value_or("");
        old_source_ = run("pactl get-default-source 2>/dev/null").value_or("");
        for (const char* m : {"module-null-sink sink_name=kbench_game rate=48000 channels=2",
                              "module-sine sink=kbench_game frequency=440",
                              "module-null-sink sink_name=kbench_voice rate=48000 channels=1",
                              "module-sine sink=kbench_voice frequency=1000",
                              "module-remap-source source_name=kbench_mic "
                              "master=kbench_voice.monitor channels=1"}) {
            auto index = run(std::string("pactl load-module ") + m + " 2>/dev/null");
            if (!index) return;
            modules_.push_back(*index);
        }
        ok_ = run("pactl set-default-sink kbench_game").has_value() &&
              run("pactl set-default-source kbench_mic").has_value();
    }
    ~NullDevices() {
        if (!old_sink_.empty()) run("pactl set-default-sink '" + old_sink_ + "' 2>/dev/null");
        if (!old_source_.empty()) {
            run("pactl set-default-source '" + old_source_ + "' 2>/dev/null");
        }
        for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
            run("pactl unload-module " + *it);
        }
    }
    NullDevices(const NullDevices&) = delete;
    NullDevices& operator=(const NullDevices&) = delete;
    bool ok() const { return ok_; }

   private:
    bool ok_ = false;
    std::string old_sink_, old_source_;
    std::vector<std::string> modules_;
};

}  // namespace kestrava::bench
