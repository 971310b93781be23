/*
 * Runs real programs through the process layer and checks what they receive and how they end. A
 * spawner thread is started once, during static initialisation, and the children asked for by the
 * tests come from it, so its signal state matters to them. The helpers read /proc to see a child's
 * descriptors, signal sets and state from outside. The tests go from refused commands, arguments
 * and environment through pipes and waiting to reaping, many threads at once, and the tie between
 * a child's life and that of the program.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

// glibc 2.36 declares the pidfd calls without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace kestrava {

// GoogleTest finds this through the namespace of ExitStatus, so it has to stay outside the unnamed
// namespace; otherwise failures would print raw bytes.
void PrintTo(const ExitStatus& status, std::ostream* out) {
    if (status.exited) {
        *out << "exit code " << status.code;
    } else {
        *out << "signal " << status.signal;
    }
}

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;

// As main does, the layer starts before any other thread, here while SIGTERM is blocked:
// the spawner thread keeps that mask, which its children must not inherit.
const bool layer_started = [] {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // A new thread copies the mask of the thread that creates it, so SIGTERM is blocked just
    // before the layer starts and unblocked right after for this thread.
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    start_process_layer();
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    return true;
}();

// Returns at end of file, which comes only when every write end is closed, so it blocks while a
// child still holds its output open. An error other than EINTR also ends it, with the text read so
// far.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

// Files in /proc report a size of zero, so the text is streamed to its end and not read by size. A
// file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A hexadecimal signal-set line of /proc/.../status ("SigIgn:\t0000000000001000").
std::uint64_t signal_set(const std::string& status, const std::string& field) {
    const std::size_t at = status.find("\n" + field + ":\t");
    // A missing field yields all bits set, which makes the checks for clean signals in a child
    // fail instead of passing by accident.
    if (at == std::string::npos) return ~std::uint64_t{0};
    // The 3 skips the newline, the colon and the tab around the field name; 16 hexadecimal digits
    // follow.
    return std::stoull(status.substr(at + field.size() + 3, 16), nullptr, 16);
}

// Signals count from 1 and bits from 0: SIGPIPE is 13, so its bit is 12, or 0x1000.
constexpr std::uint64_t bit(int sig) { return std::uint64_t{1} << (sig - 1); }

// The condition is tested before the clock, so it is tried at least once, and once more after the
// last sleep.
bool wait_until(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// True once the process sits in its sleep call, past its start-up.
bool blocked_in_sleep(pid_t pid) {
    // The file starts with the number of the system call the process is blocked in. A running
    // process shows a word there, which matches neither sleep call.
    std::istringstream line(read_file(fs::path("/proc") / std::to_string(pid) / "syscall"));
    long number = -1;
    line >> number;
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

std::set<std::string> open_fds(pid_t pid) {
    std::set<std::string> names;
    // The iterator throws when the pid has no /proc folder, so the process must not have been
    // reaped yet.
    for (const auto& entry :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A zombie keeps its /proc folder, so this turns true only once the process has been reaped.
bool process_gone(pid_t pid) { return !fs::exists(fs::path("/proc") / std::to_string(pid)); }

// /proc status text of this program's spawner thread.
std::optional<std::string> spawner_status() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // The kernel ends comm with a newline, which is part of the comparison.
        if (read_file(task.path() / "comm") == "kestrava-spawn\n") {
            return read_file(task.path() / "status");
        }
    }
    return std::nullopt;
}

// Runs its function when the scope ends, also when a failed ASSERT returns early. Several of them
// run in reverse order of declaration.
struct AtExit {
    std::function<void()> run;
    ~AtExit() { run(); }
};

Command sleeper(std::string seconds_text = "30") {
    return Command{.program = "/bin/sleep", .args = {std::move(seconds_text)}};
}

TEST(Spawn, RefusesRelativeProgram) {
    // "true" would be found through PATH and "bin/true" from the root folder, yet both are
    // refused, as is an empty program.
    for (const char* program : {"true", "bin/true", "./true", ""}) {
        SCOPED_TRACE(program);
        auto child = spawn(Command{.program = program});
        ASSERT_FALSE(child.has_value());
        EXPECT_THAT(child.error(), HasSubstr("нужен полный путь"));
    }
}

TEST(Spawn, FailsAtOnceWhenProgramCannotRun) {
    test::ScratchDir scratch;
    const fs::path missing = scratch / "missing";
    const fs::path folder = scratch / "folder";
    fs::create_directory(folder);
    const fs::path not_executable = scratch / "plain";
    test::write_bytes(not_executable, "#!/bin/sh\n");
    ::chmod(not_executable.c_str(), 0644);
    // The script exists and is executable; the kernel reports "No such file" because its
    // interpreter is missing.
    const fs::path no_interpreter = scratch / "script";
    test::write_bytes(no_interpreter, "#!/nonexistent/interpreter\n");
    ::chmod(no_interpreter.c_str(), 0755);

    struct Case {
        Command command;
        std::string message;
    };
    // Each failure has to come back from spawn itself with the system's reason, not later as an
    // exit status. A bad working folder is named in the message beside the program, so the two
    // causes can be told apart.
    const std::vector<Case> cases{
        {{.program = missing},
         "Не удалось запустить " + missing.string() + ": No such file or directory (os error 2)"},
        {{.program = folder},
         "Не удалось запустить " + folder.string() + ": Permission denied (os error 13)"},
        {{.program = not_executable},
         "Не удалось запустить " + not_executable.string() + ": Permission denied (os error 13)"},
        {{.program = no_interpreter},
         "Не удалось запустить " + no_interpreter.string() +
             ": No such file or directory (os error 2)"},
        {{.program = "/bin/true", .working_dir = not_executable},
         "Не удалось запустить /bin/true в папке " + not_executable.string() +
             ": Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto child = spawn(c.command);
        ASSERT_FALSE(child.has_value());
        EXPECT_EQ(child.error(), c.message);
    }
}

TEST(Spawn, ArgumentsArriveByteForByte) {
    const std::vector<std::string> args{"two words",
                                        "\"double\" 'single'",
                                        "$(id)",
                                        "`id`",
                                        "line\nfeed",
                                        "",
                                        "*",
                                        "%s %d",
                                        "back\\slash",
                                        "Видео",
                                        std::string("\xff\xfe", 2),
                                        ";&|<>"};
    // printf repeats its format for every further argument and writes a NUL after each, so
    // arguments that are empty or hold newlines can still be told apart in the output.
    Command command{.program = "/usr/bin/printf", .args = {"%s\\0"}, .out = Stdio::Pipe};
    command.args.insert(command.args.end(), args.begin(), args.end());
    auto child = spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error();
    const std::string out = read_all(child->stdout_fd());
    EXPECT_EQ(child->wait(), (ExitStatus{.exited = true, .code = 0}));

    std::string expected;
    for (const std::string& arg : args) expected += arg + '\0';
    EXPECT_EQ(out, expected);
}

TEST(Spawn, EnvironmentGetsExtraEntries) {
    auto child = spawn(Command{.program = "/usr/bin/env",
                               .env = {"KESTRAVA_ONE=a b=c", "HOME=/nowhere", "PATH"},
                               .out = Stdio::Pipe});
    ASSERT_TRUE(child.has_value()) << child.error();
    // The added newline lets the searches below match a variable on the first line as well.
    const std::string out = "\n" + read_all(child->stdout_fd());
    ASSERT_TRUE(child->wait().has_value());
    EXPECT_THAT(out, HasSubstr("\nKESTRAVA_ONE=a b=c\n"));
    EXPECT_THAT(out, HasSubstr("\nHOME=/nowhere\n"));
    // Looks for a second HOME line: the inherited value must be replaced, not merely joined by the
    // new one.
    EXPECT_EQ(out.find("\nHOME=", out.find("\nHOME=") + 1), std::string::npos);
    // An entry without "=" removes the variable.
    EXPECT_EQ(out.find("\nPATH="), std::string::npos);
}

TEST(Spawn, RunsInTheWorkingFolder) {
    test::ScratchDir scratch;
    const fs::path folder = scratch / "папка с пробелом";
    fs::create_directory(folder);
    auto child = spawn(Command{.program = "/bin/pwd", .working_dir = folder, .out = Stdio::Pipe});
    ASSERT_TRUE(child.has_value()) << child.error();
    // pwd prints the folder with links resolved, so the expected path is resolved too in case the
    // scratch folder lies behind a link.
    EXPECT_EQ(read_all(child->stdout_fd()), fs::canonical(folder).string() + "\n");
    EXPECT_TRUE(child->wait().has_value());
}

TEST(ChildEnvironment, ExtraEntriesReplaceAddAndRemove) {
    // The base holds A twice and D without a value, both of which an environment may contain.
    const std::vector<const char*> base{"A=1", "B=2", "A=3", "C=", "D"};
    struct Case {
        std::vector<std::string> extra;
        std::vector<std::string> expected;
    };
    // A named variable loses all its old entries and the new one goes to the end: A=9 drops A=1
    // and A=3. A bare B removes it, while C= keeps it with an empty value. Of E=1 and E=2 the last
    // wins, and AB leaves A alone because whole names are compared.
    const std::vector<Case> cases{
        {{}, {"A=1", "B=2", "A=3", "C=", "D"}},
        {{"A=9"}, {"B=2", "C=", "D", "A=9"}},
        {{"E=x=y"}, {"A=1", "B=2", "A=3", "C=", "D", "E=x=y"}},
        {{"B"}, {"A=1", "A=3", "C=", "D"}},
        {{"C=", "D=4"}, {"A=1", "B=2", "A=3", "C=", "D=4"}},
        {{"E=1", "E=2"}, {"A=1", "B=2", "A=3", "C=", "D", "E=2"}},
        {{"AB=1"}, {"A=1", "B=2", "A=3", "C=", "D", "AB=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        EXPECT_EQ(child_environment(base, c.extra), c.expected);
    }
}

TEST(Child, PipesCarryInputAndBothOutputs) {
    auto cat = spawn(Command{.program = "/bin/cat", .in = Stdio::Pipe, .out = Stdio::Pipe});
    ASSERT_TRUE(cat.has_value()) << cat.error();
    ASSERT_EQ(write(cat->stdin_fd(), "hello\n", 6), 6);
    // cat ends only when its input is closed; without this the read below would wait forever.
    cat->take_stdin().reset();
    EXPECT_EQ(read_all(cat->stdout_fd()), "hello\n");
    EXPECT_EQ(cat->wait(), (ExitStatus{.exited = true, .code = 0}));

    auto shell = spawn(Command{.program = "/bin/sh",
                               .args = {"-c", "echo out; echo oops >&2; exit 3"},
                               .out = Stdio::Pipe,
                               .err = Stdio::Pipe});
    ASSERT_TRUE(shell.has_value()) << shell.error();
    // Reading one pipe to its end before the other works because the shell writes so little; a
    // child that filled the error pipe meanwhile would block, and this read with it.
    EXPECT_EQ(read_all(shell->stdout_fd()), "out\n");
    EXPECT_EQ(read_all(shell->stderr_fd()), "oops\n");
    EXPECT_EQ(shell->wait(), (ExitStatus{.exited = true, .code = 3}));
}

TEST(Child, WriteToEndedChildFailsWithEpipe) {
    auto child = spawn(Command{.program = "/bin/true", .in = Stdio::Pipe});
    ASSERT_TRUE(child.has_value()) << child.error();
    // After the wait the only reader of the pipe is gone, so the write below cannot succeed by
    // chance.
    ASSERT_TRUE(child->wait().has_value());
    errno = 0;
    EXPECT_EQ(write(child->stdin_fd(), "x", 1), -1);
    // Getting an error back also shows that SIGPIPE does not end this program.
    EXPECT_EQ(errno, EPIPE);
}

TEST(Child, TryWaitKillAndWait) {
    auto child = spawn(sleeper());
    ASSERT_TRUE(child.has_value()) << child.error();
    // The outer result tells whether the query worked; the optional inside stays empty while the
    // child runs.
    auto running = child->try_wait();
    ASSERT_TRUE(running.has_value()) << running.error();
    EXPECT_FALSE(running->has_value());

    EXPECT_TRUE(child->kill());
    const ExitStatus killed{.exited = false, .signal = SIGKILL};
    EXPECT_EQ(child->wait(), killed);
    // The process can be reaped only once, so later calls have to answer from the stored status.
    auto again = child->try_wait();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, killed);
    EXPECT_TRUE(child->kill());  // already reaped: nothing to signal
    EXPECT_TRUE(process_gone(child->pid()));
}

TEST(Child, DroppedUnwaitedChildrenAreReaped) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 8; ++i) {
        auto child = spawn(Command{.program = "/bin/true"});
        ASSERT_TRUE(child.has_value()) << child.error();
        pids.push_back(child->pid());
    }
    {
        // After the assignment below, replaced holds the 0.3-second process and the 0.2-second one
        // has no owner left. Both have to be reaped though nobody waits for them.
        auto slow = spawn(sleeper("0.3"));
        ASSERT_TRUE(slow.has_value()) << slow.error();
        pids.push_back(slow->pid());
        auto replaced = spawn(sleeper("0.2"));
        ASSERT_TRUE(replaced.has_value()) << replaced.error();
        pids.push_back(replaced->pid());
        *replaced = std::move(*slow);  // the replaced child goes to the spawner too
    }
    for (pid_t pid : pids) {
        EXPECT_TRUE(wait_until([pid] { return process_gone(pid); }, seconds(20)))
            << "pid " << pid
            << " still there: " << read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    }
}

TEST(Spawner, ChildrenFromEightThreadsGetOnlyStdioAndCleanSignals) {
    ASSERT_TRUE(layer_started);
    const std::optional<std::string> spawner = spawner_status();
    ASSERT_TRUE(spawner.has_value()) << "no thread named kestrava-spawn";
    // These two make the later checks meaningful: the spawner must really ignore SIGPIPE and block
    // SIGTERM, or clean children would prove nothing about resetting them.
    ASSERT_NE(signal_set(*spawner, "SigIgn") & bit(SIGPIPE), 0u);
    ASSERT_NE(signal_set(*spawner, "SigBlk") & bit(SIGTERM), 0u);

    int inheritable[2];
    ASSERT_EQ(pipe(inheritable), 0);  // no O_CLOEXEC: a child would keep it open

    struct Seen {
        std::string error;
        std::set<std::string> fds;
        std::uint64_t ignored = 0;
        std::uint64_t blocked = 0;
        std::optional<ExitStatus> status;
    };
    constexpr int kThreads = 8;
    constexpr int kPerThread = 3;
    // Sized in advance, so that each thread writes only to its own slots and needs no lock: thread
    // 2 with k = 1 uses slot 2 * 3 + 1 = 7.
    std::vector<Seen> seen(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int k = 0; k < kPerThread; ++k) {
                Seen& slot = seen[t * kPerThread + k];
                Command command = sleeper();
                // Mixes pipes and null devices across threads, so that a pipe end made for one
                // child could leak into another started at the same moment.
                command.in = (t + k) % 2 ? Stdio::Pipe : Stdio::Null;
                command.out = t % 2 ? Stdio::Pipe : Stdio::Null;
                command.err = k % 2 ? Stdio::Pipe : Stdio::Null;
                auto child = spawn(command);
                if (!child) {
                    slot.error = child.error();
                    continue;
                }
                const pid_t pid = child->pid();
                // Before it sleeps, the program is still loading and may have extra files open,
                // which would spoil the descriptor check.
                if (!wait_until([pid] { return blocked_in_sleep(pid); }, seconds(20))) {
                    slot.error = "never reached its sleep";
                }
                slot.fds = open_fds(pid);
                const std::string status =
                    read_file(fs::path("/proc") / std::to_string(pid) / "status");
                slot.ignored = signal_set(status, "SigIgn");
                slot.blocked = signal_set(status, "SigBlk");
                child->kill();
                if (auto ended = child->wait()) slot.status = *ended;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Closed only after all threads have finished, so the inheritable pipe was open during every
    // spawn.
    close(inheritable[0]);
    close(inheritable[1]);

    const std::set<std::string> stdio{"0", "1", "2"};
    for (const Seen& s : seen) {
        EXPECT_EQ(s.error, "");
        // The whole set is compared, so both a leaked descriptor and a missing standard one fail.
        EXPECT_EQ(s.fds, stdio);
        EXPECT_EQ(s.ignored & bit(SIGPIPE), 0u);
        EXPECT_EQ(s.blocked, 0u);
        EXPECT_EQ(s.status, (ExitStatus{.exited = false, .signal = SIGKILL}));
    }
}

// A child asked for by a short-lived thread lives on after that thread ends, and is
// killed when the program ends, even by SIGKILL.
TEST(Spawner, ChildOutlivesAskingThreadAndEndsWithProgram) {
    // As a subreaper this process becomes the parent of the sleeper once the fixture dies, which
    // the waitid at the end needs.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    AtExit subreaper_off{[] { prctl(PR_SET_CHILD_SUBREAPER, 0); }};

    const char* bin = std::getenv("KESTRAVA_TEST_BIN");
    ASSERT_NE(bin, nullptr);
    auto program = spawn(Command{.program = fs::path(bin) / "fixtures" / "spawn_from_ended_thread",
                                 .out = Stdio::Pipe});
    ASSERT_TRUE(program.has_value()) << program.error();
    AtExit kill_program{[&] { program->kill(); }};  // a failed check leaves nothing behind
    std::string line;
    // Reads byte by byte up to the newline, because the fixture keeps running and waiting for end
    // of file would hang.
    char c = 0;
    while (read(program->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
    ASSERT_FALSE(line.empty()) << "the fixture printed no pid";
    const pid_t sleep_pid = std::stoi(line);
    // The descriptor stays tied to this one process, so neither the polls nor the final kill can
    // hit another that got the same pid later.
    UniqueFd sleep_fd(pidfd_open(sleep_pid, 0));
    ASSERT_TRUE(sleep_fd) << "pidfd_open: " << errno;
    AtExit kill_sleep{[&] { pidfd_send_signal(sleep_fd.get(), SIGKILL, nullptr, 0); }};

    // A parent-death signal in Linux fires when the thread that created the child ends, not the
    // whole process. The pause gives such a death time to show, and a pidfd polls as readable once
    // its process has ended.
    std::this_thread::sleep_for(seconds(1));
    pollfd alive{sleep_fd.get(), POLLIN, 0};
    EXPECT_EQ(poll(&alive, 1, 0), 0) << "the child died with the thread that asked for it";

    ASSERT_TRUE(program->kill());
    EXPECT_EQ(program->wait(), (ExitStatus{.exited = false, .signal = SIGKILL}));

    pollfd ended{sleep_fd.get(), POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, 20'000), 1) << "the child outlived the program";
    siginfo_t info{};
    ASSERT_EQ(
        waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(sleep_fd.get()), &info, WEXITED),
        0);
    // Tells a death by SIGKILL from a sleep that simply ran out.
    EXPECT_EQ(info.si_code, CLD_KILLED);
    EXPECT_EQ(info.si_status, SIGKILL);
}

}  // namespace
}  // namespace kestrava
