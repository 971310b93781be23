/*
 * Creates uniquely named folders for tests and removes them with their contents when the owning
 * object goes. Both public ways of making one pass a root and a name pattern to the same
 * constructor, which creates the folder and keeps its path for the destructor. Two helpers write
 * and read whole files as raw bytes.
 */
#include "support/scratch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kestrava::test {

namespace {

std::filesystem::path scratch_root() {
    const char* base = std::getenv("KESTRAVA_TEST_SCRATCH");
    // An empty variable counts as unset, and the system's temporary folder is used.
    return base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                            : std::filesystem::temp_directory_path();
}

}  // namespace

ScratchDir::ScratchDir() : ScratchDir(scratch_root(), "t.XXXXXX") {}

ScratchDir::ScratchDir(const std::filesystem::path& root, std::string_view pattern) {
    std::filesystem::create_directories(root);
    std::string templ = (root / pattern).string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so the string must be writable and holds
    // the real path only afterwards.
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
}

SocketDir::SocketDir() : ScratchDir("/tmp", "kestrava-test.XXXXXX") {}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Permissions may have been taken away by a test; give them back first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symbolic links are skipped because changing permissions follows them and would alter a
        // target outside the folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The error code overload is used because a destructor must not throw.
    std::filesystem::remove_all(path_, ec);
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kestrava::test
