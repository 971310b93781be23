/*
 * Reads a folder and its direct sub-folders into one flat vector through descriptor-based system
 * calls. The outer walk stores each non-folder at once and opens each sub-folder for an inner
 * walk, which appends its files at that point. Both walks share one loop over readdir and fstatat,
 * and a failed system call there only leaves entries out.
 */
#include "gallery/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrava {
namespace {

class DirHandle {
   public:
    // On success fdopendir takes over the descriptor and closedir releases it; on failure it is
    // still owned here and must be closed. A negative fd gives a null handle.
    explicit DirHandle(int fd) : dir_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
        if (fd >= 0 && dir_ == nullptr) ::close(fd);
    }
    ~DirHandle() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return dir_; }

   private:
    DIR* dir_;
};

int open_folder(int at, const char* name, int extra_flags) {
    int fd = -1;
    do {
        // A signal can interrupt the open, so EINTR retries; other failures return -1, which
        // DirHandle accepts.
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

EntryType type_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::Regular;
    if (S_ISDIR(mode)) return EntryType::Directory;
    if (S_ISLNK(mode)) return EntryType::Symlink;
    return EntryType::Other;
}

// Calls `take(name, stat)` for each entry of the open folder other than "." and
// "..", in the folder's order; entries that fstatat cannot read are skipped.
template <typename Take>
void for_each_entry(DIR* dir, Take&& take) {
    const int fd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* ent = ::readdir(dir);
        if (ent == nullptr) return;  // the end, or a read error: what was read stays
        const char* name = ent->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        take(name, st);
    }
}

DirEntry make_entry(const std::filesystem::path& folder, const char* name, const struct stat& st) {
    DirEntry entry;
    entry.name = name;
    entry.path = folder / entry.name;
    entry.type = type_of(st.st_mode);
    entry.last_write = file_time_from_timespec(st.st_mtim);
    // st_size is signed, and a negative value cast directly would become a huge unsigned size.
    entry.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return entry;
}

}  // namespace

std::vector<DirEntry> list_files_two_levels(const std::filesystem::path& folder) {
    std::vector<DirEntry> entries;
    // Must outlive the walk below, because sub-folders are opened relative to its descriptor and
    // not by their full path.
    const DirHandle top(open_folder(AT_FDCWD, folder.c_str(), 0));
    if (top.get() == nullptr) return entries;
    for_each_entry(top.get(), [&](const char* name, const struct stat& st) {
        if (!S_ISDIR(st.st_mode)) {
            entries.push_back(make_entry(folder, name, st));
            return;
        }
        // O_NOFOLLOW: a sub-folder swapped for a link since the fstatat is not entered.
        const DirHandle sub(open_folder(::dirfd(top.get()), name, O_NOFOLLOW));
        if (sub.get() == nullptr) return;
        const std::filesystem::path sub_path = folder / name;
        for_each_entry(sub.get(), [&](const char* sub_name, const struct stat& sub_st) {
            if (S_ISDIR(sub_st.st_mode) || S_ISLNK(sub_st.st_mode)) return;
            entries.push_back(make_entry(sub_path, sub_name, sub_st));
        });
    });
    return entries;
}

}  // namespace kestrava
