// The toast thread's CPU over one Success toast on a composited desktop: starts a
// private Xvfb (-displayfd) and `xcompmgr -n`, shows one toast to load the fonts,
// then one Success toast, and reads the kestrava-toast thread's utime + stime
// (/proc/self/task/<tid>/stat) from the call until the window is gone. Prints
//   toast_thread_cpu: 0.30 % of a core over 3.31 s (limit 1 %) ok
// or "not measured" when Xvfb or xcompmgr cannot be started; exits 0 either way.
// Beside it, not checked: the first toast (thread start, fonts) and a thread that
// only wakes every 15 ms, the least a ticking thread costs on the machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "notify/notify.h"
#include "support/ratio.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kLimitPercent = 1.0;

// A helper program, stopped by pid (SIGTERM, then SIGKILL) when dropped.
class Helper {
   public:
    Helper() = default;
    // Starts argv[0] from PATH with stdin/stdout/stderr on /dev/null; `pass_fd`, when
    // not negative, is handed over as descriptor `as_fd`.
    bool start(const std::vector<std::string>& argv, int pass_fd = -1, int as_fd = -1) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, as_fd);
        const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }
    // True once it has ended by itself.
    bool exited() {
        if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    ~Helper() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(10ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

   private:
    pid_t pid_ = -1;
};

// Starts Xvfb on a free display; its name (":N"), or nothing.
std::optional<std::string> start_x_server(Helper& server) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    constexpr int kChildFd = 97;
    const bool started = server.start({"Xvfb", "-displayfd", std::to_string(kChildFd), "-screen",
                                       "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                                      fds[1], kChildFd);
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + 20s;
    while (started && Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return std::nullopt;
    return ":" + number.substr(0, number.find('\n'));
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// A connection to the private display that watches the compositor and the toasts.
class Watcher {
   public:
    explicit Watcher(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        constexpr std::string_view kSelection = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, kSelection.size(), kSelection.data()), nullptr);
        if (reply) selection_ = reply->atom;
        std::free(reply);
    }
    ~Watcher() { xcb_disconnect(c_); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool ok() const { return !xcb_connection_has_error(c_) && selection_ != XCB_ATOM_NONE; }
    bool compositor_running() {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }
    // Mapped root children whose WM_CLASS is the toasts' class.
    int toasts() {
        int n = 0;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_property_reply_t* cls = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 16),
                nullptr);
            if (cls) {
                const std::string_view value(
                    static_cast<const char*>(xcb_get_property_value(cls)),
                    static_cast<std::size_t>(xcb_get_property_value_length(cls)));
                if (value.starts_with("KestravaOverlay")) ++n;
            }
            std::free(cls);
        }
        std::free(tree);
        return n;
    }

   private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
};

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<std::filesystem::path> toast_task() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (read_text(task.path() / "comm") == "kestrava-toast\n") return task.path();
    }
    return std::nullopt;
}

// utime + stime of a task, in clock ticks.
std::optional<long> task_ticks(const std::filesystem::path& task) {
    const std::string text = read_text(task / "stat");
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    for (int i = 3; fields >> field; ++i) {
        long value = 0;
        if (i < 14) continue;
        auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (ec != std::errc{}) return std::nullopt;
        if (i == 14) utime = value;
        if (i == 15) return utime + value;
    }
    return std::nullopt;
}

// Time on the CPU in nanoseconds from schedstat, finer than the ticks.
std::optional<double> task_run_ns(const std::filesystem::path& task) {
    const std::string text = read_text(task / "schedstat");
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

struct Figure {
    std::string failure;  // empty when measured
    double percent = 0;
    double fine_percent = -1;
    double seconds = 0;
    double cold_percent = -1;
    double idle_loop_percent = -1;
};

Figure figure;

struct ToastCost {
    double seconds = 0;
    double percent = 0;
    double fine_percent = -1;
};

// One toast from the call until its window is gone, with the thread's CPU over it.
std::optional<ToastCost> measure_toast(Watcher& watcher, kestrava::ToastKind kind,
                                       const std::string& text, std::string& failure) {
    const std::optional<std::filesystem::path> task_before = toast_task();
    const std::optional<long> ticks_before =
        task_before ? task_ticks(*task_before) : std::optional<long>(0);
    const std::optional<double> ns_before =
        task_before ? task_run_ns(*task_before) : std::optional<double>(0);
    const auto start = Clock::now();
    kestrava::show_toast(kind, text);
    if (!wait_until([&] { return watcher.toasts() == 1; }, 10s)) {
        failure = "the toast did not appear";
        return std::nullopt;
    }
    if (!wait_until([&] { return watcher.toasts() == 0; }, 10s)) {
        failure = "the toast did not go";
        return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::optional<std::filesystem::path> task = toast_task();
    if (!task || (task_before && *task != *task_before)) {
        failure = "no toast thread";
        return std::nullopt;
    }
    const std::optional<long> ticks_after = task_ticks(*task);
    if (!ticks_before || !ticks_after) {
        failure = "the thread's stat is unreadable";
        return std::nullopt;
    }
    ToastCost cost;
    cost.seconds = seconds;
    cost.percent = 100.0 * static_cast<double>(*ticks_after - *ticks_before) /
                   static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    const std::optional<double> ns_after = task_run_ns(*task);
    if (ns_before && ns_after) cost.fine_percent = 100.0 * (*ns_after - *ns_before) / 1e9 / seconds;
    return cost;
}

// Sends stderr to /dev/null while it lives: the toasts' lines are not the report.
class QuietStderr {
   public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

   private:
    int saved_;
};

// For reading the figure: the CPU of a thread that only wakes every 15 ms (poll on
// an eventfd, one read) for the same time, the least any ticking thread costs here.
double idle_loop_percent(double seconds) {
    double percent = -1;
    std::thread([&] {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) return;
        const std::filesystem::path task =
            "/proc/self/task/" + std::to_string(static_cast<long>(gettid()));
        const std::optional<double> before = task_run_ns(task);
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 15);
            std::uint64_t count = 0;
            benchmark::DoNotOptimize(read(fd, &count, sizeof count));
        }
        const std::optional<double> after = task_run_ns(task);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (before && after) percent = 100.0 * (*after - *before) / 1e9 / took;
        close(fd);
    }).join();
    return percent;
}

void BM_toast_thread_cpu(benchmark::State& state) {
    figure = Figure{};
    QuietStderr quiet;
    Helper server;
    const std::optional<std::string> display = start_x_server(server);
    if (!display) {
        figure.failure = "Xvfb could not be started";
        state.SkipWithError(figure.failure.c_str());
        return;
    }
    // The toast thread starts with the first toast below and connects to this display.
    setenv("DISPLAY", display->c_str(), 1);
    Watcher watcher(*display);
    Helper compositor;
    if (!watcher.ok() || !compositor.start({"xcompmgr", "-n"}) ||
        !wait_until([&] { return watcher.compositor_running() || compositor.exited(); }, 10s) ||
        !watcher.compositor_running()) {
        figure.failure = "xcompmgr could not be started";
        state.SkipWithError(figure.failure.c_str());
        return;
    }
    for (auto _ : state) {
        // The first toast also starts the thread and loads the fonts.
        auto cold = measure_toast(watcher, kestrava::ToastKind::Info, "Разминка", figure.failure);
        auto warm = cold ? measure_toast(watcher, kestrava::ToastKind::Success,
                                         "Повтор сохранён\nДлительность: 1:05", figure.failure)
                         : std::nullopt;
        if (!warm) {
            state.SkipWithError(figure.failure.c_str());
            return;
        }
        figure.cold_percent = cold->percent;
        figure.percent = warm->percent;
        figure.fine_percent = warm->fine_percent;
        figure.seconds = warm->seconds;
        figure.idle_loop_percent = idle_loop_percent(warm->seconds);
        state.SetIterationTime(warm->seconds);
        state.counters["cpu_percent_of_a_core"] = warm->percent;
    }
}
BENCHMARK(BM_toast_thread_cpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    figure.failure = "not run";
    kestrava::bench::run_with_ratios(argc, argv, {});
    if (!figure.failure.empty()) {
        fmt::print("toast_thread_cpu: not measured ({})\n", figure.failure);
        return 0;
    }
    std::string fine;
    if (figure.fine_percent >= 0)
        fine = fmt::format(", {:.2f} % by schedstat", figure.fine_percent);
    fmt::print("toast_thread_cpu: {:.2f} % of a core over {:.2f} s{} (limit {:.0f} %) {}\n",
               figure.percent, figure.seconds, fine, kLimitPercent,
               figure.percent <= kLimitPercent ? "ok" : "OVER");
    if (figure.idle_loop_percent >= 0) {
        fmt::print(
            "toast_thread_cpu_idle_15ms_loop: {:.2f} % (a thread that only wakes every "
            "15 ms, on this machine; not checked)\n",
            figure.idle_loop_percent);
    }
    fmt::print(
        "toast_thread_cpu_first_toast: {:.2f} % (the first one, which starts the thread; "
        "not checked)\n",
        figure.cold_percent);
    return 0;
}
