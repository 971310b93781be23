/*
 * Owns a child process from launch to reaping, using its pidfd for waiting and killing so that a
 * reused pid number cannot be hit. spawn() checks the path, brings up the process layer and leaves
 * the launch to the spawner, which returns the Child. The first successful try_wait() or wait()
 * stores the exit status, and later calls answer from it. A Child destroyed or overwritten before
 * that gives its pidfd back to the spawner.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "platform/os_error.h"
#include "platform/spawner.h"
#include "platform/text.h"

// glibc 2.36 declares the pidfd calls without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace kestrava {

namespace {

// waitid puts the exit code or the signal number in the same si_status field, and si_code tells
// which: exit(3) gives code 3, a SIGKILL gives signal 9.
ExitStatus status_from(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return ExitStatus{.exited = true, .code = info.si_status};
    return ExitStatus{.exited = false, .signal = info.si_status};
}

// Without '=' find gives npos, so the whole entry is the name: "LANG" and "LANG=C" both give
// "LANG".
std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

Child::Child(pid_t pid, UniqueFd pidfd, UniqueFd in, UniqueFd out, UniqueFd err)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      in_(std::move(in)),
      out_(std::move(out)),
      err_(std::move(err)) {}

Child::~Child() { hand_to_spawner(); }

// The pid and the status are exchanged because moving them would leave the old values in the
// source.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far must be given up before its pidfd is overwritten, or nobody would
        // reap it.
        hand_to_spawner();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        in_ = std::move(other.in_);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

void Child::hand_to_spawner() {
    // A stored status means the child is already reaped, so the pidfd is only closed.
    if (pidfd_ && !status_) spawner::adopt(std::move(pidfd_));
    pidfd_.reset();
}

std::expected<std::optional<ExitStatus>, std::string> Child::try_wait() {
    // A Child that was never started gives none here, while wait() gives an error.
    if (status_ || !pidfd_) return status_;
    siginfo_t info{};
    while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info,
                  WEXITED | WNOHANG) != 0) {
        if (errno != EINTR) {
            return std::unexpected(fmt::format("Не удалось узнать состояние процесса {}: {}", pid_,
                                               os_error_text(errno)));
        }
    }
    // With WNOHANG, waitid also succeeds while the child runs; the zeroed si_pid shows that
    // nothing was reaped.
    if (info.si_pid == 0) return std::nullopt;
    status_ = status_from(info);
    return status_;
}

std::expected<ExitStatus, std::string> Child::wait() {
    if (status_) return *status_;
    if (!pidfd_) return std::unexpected(std::string("Процесс не запущен"));
    siginfo_t info{};
    while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info,
                  WEXITED) != 0) {
        if (errno != EINTR) {
            return std::unexpected(
                fmt::format("Не удалось дождаться процесса {}: {}", pid_, os_error_text(errno)));
        }
    }
    status_ = status_from(info);
    return *status_;
}

bool Child::kill() {
    if (status_ || !pidfd_) return true;
    if (pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0) == 0) return true;
    return errno == ESRCH;  // already ended, not yet reaped
}

std::expected<Child, std::string> spawn(const Command& command) {
    if (!command.program.is_absolute()) {
        return std::unexpected(
            fmt::format("Не удалось запустить «{}»: нужен полный путь к программе",
                        path_text(command.program)));
    }
    start_process_layer();
    return spawner::start(command);
}

std::vector<std::string> child_environment(std::span<const char* const> base,
                                           std::span<const std::string> extra) {
    std::vector<std::string> env;
    env.reserve(base.size() + extra.size());
    for (const char* entry : base) {
        if (entry != nullptr) env.emplace_back(entry);
    }
    for (const std::string& entry : extra) {
        const std::string_view name = entry_name(entry);
        // Erasing before adding lets a later entry of the same name win. Base A=1, B=2 with extra
        // A=3, B ends as just A=3.
        std::erase_if(env, [&](const std::string& e) { return entry_name(e) == name; });
        if (entry.find('=') != std::string::npos) env.push_back(entry);
    }
    return env;
}

}  // namespace kestrava
