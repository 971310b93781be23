// A fresh folder per test under KESTRAVA_TEST_SCRATCH (set by CTest; a real disk
// folder, so user extended attributes work), removed with everything in it; and a
// short private folder for sockets, whose paths must fit a socket address however
// deep the build folder lies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrava::test {

class ScratchDir {
   public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

   protected:
    // A folder made from `pattern` (ending in XXXXXX) under `root`.
    ScratchDir(const std::filesystem::path& root, std::string_view pattern);

   private:
    std::filesystem::path path_;
};

// A fresh private folder /tmp/kestrava-test.XXXXXX for sockets (a PulseAudio, a
// message bus, a listener), removed with everything in it.
class SocketDir : public ScratchDir {
   public:
    SocketDir();
};

// Writes bytes to a file, creating its parent folders; aborts the test on failure.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes; empty when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);

}  // namespace kestrava::test
