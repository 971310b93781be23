// The private desktop of the shell tests, made once for the whole test program: a
// session bus of its own, XDG folders of its own (with /usr/share kept for the MIME
// database) in which a recording handler is the default application for https
// addresses, folders and mp4 files, and an mp4 made by FFmpeg.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrava::test {

struct ShellDesktop {
    std::filesystem::path sockets;  // under /tmp: the bus, the handler and its log
    std::filesystem::path files;    // under the scratch disk: XDG data home and test files
    std::filesystem::path data_home;
    std::filesystem::path handler_log;
    std::filesystem::path handler_fds;  // the descriptors of the handler's last run
    std::filesystem::path video;        // a real mp4
    std::string bus_address;
};

// The desktop, set up by the test program's environment.
const ShellDesktop& shell_desktop();

// The lines the recording handler has written so far.
std::vector<std::string> handled_targets();
void forget_handled_targets();
// The descriptors the handler's last run was started with, in order (the one its
// shell reads the script from left out).
std::vector<int> handler_descriptors();
// Waits until the handler has written at least `count` lines; the lines then.
std::vector<std::string> wait_for_handled_targets(std::size_t count);

}  // namespace kestrava::test
