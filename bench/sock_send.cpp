// The second-start floor for bench/program.sh: connect to a Unix socket and write one
// message, nothing else.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

// Sends "show" and a newline to the socket path in argv[1]; exits 0 once all five bytes are
// accepted, 1 on a failure.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::puts("not measured (run by bench/program.sh)");
        return 0;
    }
    const std::string_view path = argv[1];
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path that fills sun_path exactly is refused, since addr{} must supply the closing zero.
    if (path.size() >= sizeof addr.sun_path) return 1;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return 1;
    }
    static constexpr char kMessage[] = "show\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = send(fd, kMessage, sizeof kMessage - 1, MSG_NOSIGNAL);
    close(fd);
    return n == static_cast<ssize_t>(sizeof kMessage - 1) ? 0 : 1;
}
