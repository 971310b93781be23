#include "platform/spawner.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os_error.h"
#include "platform/text.h"

extern char** environ;

namespace kestrava {

namespace {

// The kernel's struct sigaction for rt_sigaction; the handler comes first on every
// architecture, and the spare words cover the longest layout.
struct KernelSigaction {
    unsigned long words[8];
};

enum class FailedStep : int {
    None,
    ParentDeathSignal,
    Session,
    Signals,
    Streams,
    Descriptors,
    Folder,
    Exec
};

// Everything the child needs, prepared by the spawner before the clone: the child shares
// the spawner's memory until it executes the program and allocates nothing.
struct ChildPlan {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* folder = nullptr;  // null: stay in the current folder
    int stdio[3] = {-1, -1, -1};   // descriptors (all >= 3) that become 0, 1, 2
    pid_t parent = 0;
    bool outlive_parent = false;  // no death signal; a session of its own
    KernelSigaction default_action{};
    // Written by the child before it gives up; read by the spawner after the clone returns.
    FailedStep failed = FailedStep::None;
    int error = 0;
};

constexpr std::size_t kChildStackSize = 64 * 1024;

// The child between clone and execve. It runs on the spawner's memory with the spawner
// suspended (CLONE_VFORK), so it makes raw system calls only: no allocation, no locks, no
// sanitizer hooks. All signals are blocked on entry.
[[gnu::no_sanitize("address", "undefined")]] int fail(ChildPlan* plan, FailedStep step) {
    plan->error = errno;
    plan->failed = step;
    return 127;
}

[[gnu::no_sanitize("address", "undefined")]] int child_main(void* arg) {
    ChildPlan* plan = static_cast<ChildPlan*>(arg);
    if (plan->outlive_parent) {
        if (syscall(SYS_setsid) < 0) return fail(plan, FailedStep::Session);
    } else {
        if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
            return fail(plan, FailedStep::ParentDeathSignal);
        }
        // The spawner's process ended before the death signal was armed.
        if (syscall(SYS_getppid) != plan->parent) return 127;
    }

    // Handlers of this program must not run in the child; ignored SIGPIPE is not inherited.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        KernelSigaction old;
        if (syscall(SYS_rt_sigaction, sig, nullptr, &old, sizeof(std::uint64_t)) != 0) continue;
        const unsigned long handler = old.words[0];
        const bool caught = handler != reinterpret_cast<unsigned long>(SIG_DFL) &&
                            handler != reinterpret_cast<unsigned long>(SIG_IGN);
        // Ignored stop signals would survive exec too, and FFmpeg would not stop on them.
        const bool reset = sig == SIGPIPE || sig == SIGTERM || sig == SIGINT || sig == SIGHUP;
        if (caught || reset) {
            if (syscall(SYS_rt_sigaction, sig, &plan->default_action, nullptr,
                        sizeof(std::uint64_t)) != 0) {
                return fail(plan, FailedStep::Signals);
            }
        }
    }
    const std::uint64_t empty_mask = 0;
    if (syscall(SYS_rt_sigprocmask, SIG_SETMASK, &empty_mask, nullptr, sizeof empty_mask) != 0) {
        return fail(plan, FailedStep::Signals);
    }

    for (int target = 0; target < 3; ++target) {
        if (syscall(SYS_dup3, plan->stdio[target], target, 0) < 0) {
            return fail(plan, FailedStep::Streams);
        }
    }
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        return fail(plan, FailedStep::Descriptors);
    }
    if (plan->folder != nullptr && syscall(SYS_chdir, plan->folder) != 0) {
        return fail(plan, FailedStep::Folder);
    }
    syscall(SYS_execve, plan->program, plan->argv, plan->envp);
    return fail(plan, FailedStep::Exec);
}

// Moves a descriptor above the standard streams (a program started with 0-2 closed
// could be handed a pipe there), keeping close-on-exec.
UniqueFd above_stdio(UniqueFd fd) {
    if (!fd || fd.get() > 2) return fd;
    return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

std::string start_failure(const Command& command, int err) {
    return fmt::format("Не удалось запустить {}: {}", path_text(command.program),
                       os_error_text(err));
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

class Spawner {
   public:
    Spawner() {
        wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
        void* stack = mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
        stack_top_ = static_cast<char*>(stack) + kChildStackSize;
    }

    std::expected<Child, std::string> submit(const Command& command) {
        Request request{&command, {}};
        std::future<std::expected<Child, std::string>> result = request.result.get_future();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(&request);
        }
        wake();
        return result.get();
    }

    void adopt(UniqueFd pidfd) noexcept {
        try {
            std::lock_guard lock(mutex_);
            adopted_.push_back(std::move(pidfd));
        } catch (...) {
            return;  // out of memory: the child stays a zombie rather than end the program
        }
        wake();
    }

    void run() noexcept {
        try {
            loop();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrava: процесс-запускатель остановился: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "kestrava: процесс-запускатель остановился\n");
        }
        // Nobody could start or reap children any more.
        std::abort();
    }

   private:
    struct Request {
        const Command* command;
        std::promise<std::expected<Child, std::string>> result;
    };

    void wake() {
        const std::uint64_t one = 1;
        while (write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    void loop() {
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({wake_.get(), POLLIN, 0});
            for (const UniqueFd& orphan : orphans_) fds.push_back({orphan.get(), POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "poll");
            }
            // Reap first: the indices of fds match orphans_ only before new ones arrive.
            for (std::size_t i = fds.size() - 1; i >= 1; --i) {
                if (fds[i].revents != 0 && reaped(orphans_[i - 1])) {
                    orphans_.erase(orphans_.begin() + static_cast<std::ptrdiff_t>(i - 1));
                }
            }
            if (fds[0].revents != 0) serve();
        }
    }

    // True when the child is gone (reaped now, or not ours to reap).
    static bool reaped(const UniqueFd& pidfd) {
        siginfo_t info{};
        while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.get()), &info,
                      WEXITED | WNOHANG) != 0) {
            if (errno != EINTR) return true;
        }
        return info.si_pid != 0;
    }

    void serve() {
        std::uint64_t count = 0;
        while (read(wake_.get(), &count, sizeof count) < 0 && errno == EINTR) {
        }
        std::vector<Request*> requests;
        {
            std::lock_guard lock(mutex_);
            requests.swap(requests_);
            for (UniqueFd& pidfd : adopted_) orphans_.push_back(std::move(pidfd));
            adopted_.clear();
        }
        for (Request* request : requests) {
            std::expected<Child, std::string> child = std::unexpected(std::string());
            try {
                child = start_child(*request->command);
            } catch (const std::exception& e) {
                child = std::unexpected(fmt::format(
                    "Не удалось запустить {}: {}", path_text(request->command->program), e.what()));
            }
            request->result.set_value(std::move(child));
        }
    }

    std::expected<Child, std::string> start_child(const Command& command) {
        std::string program = command.program.native();
        std::vector<std::string> arg_texts;
        arg_texts.reserve(command.args.size() + 1);
        arg_texts.push_back(program);
        arg_texts.insert(arg_texts.end(), command.args.begin(), command.args.end());
        std::vector<char*> argv = pointers(arg_texts);

        std::size_t env_count = 0;
        while (environ != nullptr && environ[env_count] != nullptr) ++env_count;
        std::vector<std::string> env_texts = child_environment(
            std::span<const char* const>(const_cast<const char* const*>(environ), env_count),
            command.env);
        std::vector<char*> envp = pointers(env_texts);
        const std::string folder = command.working_dir.native();

        // The parent's ends and the child's ends (which become 0, 1, 2).
        std::array<UniqueFd, 3> parent_ends;
        std::array<UniqueFd, 3> child_ends;
        UniqueFd null_device;
        const std::array<Stdio, 3> modes{command.in, command.out, command.err};
        for (std::size_t i = 0; i < 3; ++i) {
            if (modes[i] == Stdio::Null) {
                if (!null_device) {
                    null_device = above_stdio(UniqueFd(open("/dev/null", O_RDWR | O_CLOEXEC)));
                    if (!null_device) return std::unexpected(start_failure(command, errno));
                }
                continue;
            }
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(start_failure(command, errno));
            UniqueFd read_end(ends[0]);
            UniqueFd write_end(ends[1]);
            parent_ends[i] = i == 0 ? std::move(write_end) : std::move(read_end);
            child_ends[i] = above_stdio(i == 0 ? std::move(read_end) : std::move(write_end));
            if (!child_ends[i]) return std::unexpected(start_failure(command, errno));
        }

        ChildPlan plan;
        plan.program = program.c_str();
        plan.argv = argv.data();
        plan.envp = envp.data();
        plan.folder = folder.empty() ? nullptr : folder.c_str();
        for (std::size_t i = 0; i < 3; ++i) {
            plan.stdio[i] = child_ends[i] ? child_ends[i].get() : null_device.get();
        }
        plan.parent = getpid();
        plan.outlive_parent = command.outlive_program;

        // Signals stay blocked while the child shares this thread's memory and stack-free
        // state; it clears its own mask before executing.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        int pidfd = -1;
        const pid_t pid = clone(child_main, stack_top_,
                                CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
        const int clone_error = errno;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (pid < 0) return std::unexpected(start_failure(command, clone_error));
        UniqueFd owned_pidfd(pidfd);

        if (plan.failed != FailedStep::None) {
            siginfo_t info{};
            while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                          WEXITED) != 0 &&
                   errno == EINTR) {
            }
            if (plan.failed == FailedStep::Folder) {
                return std::unexpected(fmt::format(
                    "Не удалось запустить {} в папке {}: {}", path_text(command.program),
                    path_text(command.working_dir), os_error_text(plan.error)));
            }
            return std::unexpected(start_failure(command, plan.error));
        }
        return Child(pid, std::move(owned_pidfd), std::move(parent_ends[0]),
                     std::move(parent_ends[1]), std::move(parent_ends[2]));
    }

    std::mutex mutex_;
    std::vector<Request*> requests_;  // guarded by mutex_
    std::vector<UniqueFd> adopted_;   // guarded by mutex_
    UniqueFd wake_;
    // Spawner thread only.
    std::vector<UniqueFd> orphans_;
    char* stack_top_ = nullptr;
};

// Never destroyed: the thread outlives main, and detached threads must not race static
// destructors.
Spawner* the_spawner = nullptr;
std::once_flag started;

Spawner& spawner_instance() {
    start_process_layer();
    return *the_spawner;
}

}  // namespace

void start_process_layer() {
    std::call_once(started, [] {
        std::signal(SIGPIPE, SIG_IGN);
        auto* spawner = new Spawner();
        std::thread thread([spawner] { spawner->run(); });
        pthread_setname_np(thread.native_handle(), "kestrava-spawn");
        thread.detach();
        the_spawner = spawner;
    });
}

namespace spawner {

std::expected<Child, std::string> start(const Command& command) {
    return spawner_instance().submit(command);
}

void adopt(UniqueFd pidfd) noexcept {
    if (the_spawner == nullptr) return;  // no spawner, so no child either
    the_spawner->adopt(std::move(pidfd));
}

}  // namespace spawner

}  // namespace kestrava
