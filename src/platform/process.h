// Child processes. A Command names an absolute program with its arguments, folder, extra
// environment and standard streams; spawn() starts it on the long-lived spawner thread and
// returns a Child, which waits for it and kills it through its pidfd. A Child dropped
// unwaited goes back to the spawner, which reaps it once it ends.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace kestrava {

// Starts the spawner thread and ignores SIGPIPE process-wide, so a write to a dead child
// fails with EPIPE. Idempotent; main calls it first, before any other thread exists.
// spawn() calls it too, for programs (tests) that do not.
void start_process_layer();

// What a standard stream of the child is connected to.
enum class Stdio {
    Null,  // /dev/null
    Pipe,  // a pipe whose other end the Child holds
};

struct Command {
    std::filesystem::path program{};      // absolute; also the child's argv[0]
    std::vector<std::string> args{};      // argv[1...], passed as they are (no shell)
    std::filesystem::path working_dir{};  // empty: the current folder of this process
    std::vector<std::string> env{};       // NAME=VALUE added to or replacing inherited ones
    Stdio in = Stdio::Null;
    Stdio out = Stdio::Null;
    Stdio err = Stdio::Null;
    // The child keeps running after this program ends: no parent-death signal, and a
    // session of its own.
    bool outlive_program = false;
};

// How a child ended: by exit with a code, or by a signal.
struct ExitStatus {
    bool exited = false;  // true: `code` holds the exit code; false: `signal` ended it
    int code = 0;
    int signal = 0;

    bool success() const { return exited && code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class Child {
   public:
    Child() = default;
    Child(pid_t pid, UniqueFd pidfd, UniqueFd in, UniqueFd out, UniqueFd err);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_.get(); }

    // The parent's pipe ends (close-on-exec); empty when that stream is not a pipe or
    // was taken. Writing stdin of a dead child fails with EPIPE.
    int stdin_fd() const { return in_.get(); }
    int stdout_fd() const { return out_.get(); }
    int stderr_fd() const { return err_.get(); }
    UniqueFd take_stdin() { return std::move(in_); }
    UniqueFd take_stdout() { return std::move(out_); }
    UniqueFd take_stderr() { return std::move(err_); }

    // The exit status once the child has ended (reaping it), none while it runs.
    std::expected<std::optional<ExitStatus>, std::string> try_wait();
    // Blocks until the child ends, reaping it.
    std::expected<ExitStatus, std::string> wait();
    // Sends SIGKILL through the pidfd. False only when the signal could not be sent to a
    // child that is still there.
    bool kill();

   private:
    void hand_to_spawner();

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    UniqueFd in_;
    UniqueFd out_;
    UniqueFd err_;
    std::optional<ExitStatus> status_;
};

// Starts the command. A relative program is refused; a program that cannot be executed
// fails at once with "Не удалось запустить {program}: {system error text}".
std::expected<Child, std::string> spawn(const Command& command);

// The child's environment: `base` (NAME=VALUE entries, as in environ) where each entry of
// `extra` replaces every entry of the same name or, if new, is added at the end. An `extra`
// entry without '=' removes that name.
std::vector<std::string> child_environment(std::span<const char* const> base,
                                           std::span<const std::string> extra);

}  // namespace kestrava
