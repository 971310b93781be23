/*
 * Picks the folder for the program's own files and finds the FFmpeg executable. The folder choice
 * works on a set of inputs, read from the process or handed in by the caller, and is made afresh
 * on each call together with its effects on disk: a rename, a creation, a change of mode. When it
 * can't be carried out, the program's own folder comes back instead of an error. The FFmpeg search
 * only reads the disk.
 */
#include "engine/data_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/program_paths.h"

namespace kestrava {

namespace {

constexpr const char* kDataFolderName = "Kestrava";
constexpr const char* kEarlierFolderName = "Lanternal";
constexpr const char* kPortableMarker = "portable";
constexpr const char* kFfmpegName = "ffmpeg";

bool is_absolute_text(std::string_view text) { return !text.empty() && text.front() == '/'; }

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// $XDG_CONFIG_HOME when absolute, else $HOME/.config when HOME is absolute.
std::optional<std::filesystem::path> config_home(const DataDirInputs& inputs) {
    // A relative or empty value is passed over and HOME is tried next: "cfg" here and "/home/u"
    // there give "/home/u/.config".
    if (inputs.xdg_config_home && is_absolute_text(*inputs.xdg_config_home))
        return std::filesystem::path(*inputs.xdg_config_home);
    if (inputs.home && is_absolute_text(*inputs.home))
        return std::filesystem::path(*inputs.home) / ".config";
    return std::nullopt;
}

bool exists_followed(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_folder_followed(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives the earlier product's folder the new name, never replacing anything.
void take_over_earlier_folder(const std::filesystem::path& earlier,
                              const std::filesystem::path& current) {
    // RENAME_NOREPLACE makes the check and the rename one step in the kernel, so a folder created
    // by another process at that moment is not replaced.
    if (::renameat2(AT_FDCWD, earlier.c_str(), AT_FDCWD, current.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS) return;
    // A file system that refuses the flag: the name was just seen free.
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 && errno == ENOENT)
        (void)::rename(earlier.c_str(), current.c_str());
}

// Creates the folder and its missing parents with mode 0700; true when the
// folder exists afterwards (links followed).
bool make_private_folders(const std::filesystem::path& folder) {
    if (is_folder_followed(folder)) return true;
    const std::filesystem::path parent = folder.parent_path();
    // The recursion ends at a parent that exists, at "/" (its own parent) or at the empty parent
    // of a relative path.
    if (!parent.empty() && parent != folder && !make_private_folders(parent)) return false;
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    // Another process may create the folder between the check and mkdir, which counts as success;
    // a plain file of that name does not.
    return errno == EEXIST && is_folder_followed(folder);
}

// Our folder holds settings and account state: nobody else may look in.
void drop_group_and_other_bits(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // The mask keeps the owner's bits and the special ones: 0755 becomes 0700.
    if ((st.st_mode & 077) != 0) (void)::chmod(folder.c_str(), st.st_mode & 07700);
}

// The S_ISREG test is needed because X_OK also succeeds on a folder that may be searched.
bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Blanks go before quotes, so a blank inside the quotes stays part of the folder's name.
std::string_view trim_path_piece(std::string_view piece) {
    while (!piece.empty() && is_blank(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_blank(piece.back())) piece.remove_suffix(1);
    while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
    return piece;
}

}  // namespace

DataDirInputs data_dir_inputs_from_process() {
    DataDirInputs inputs;
    inputs.xdg_config_home = env_value("XDG_CONFIG_HOME");
    inputs.home = env_value("HOME");
    inputs.exe_dir = exe_dir();
    return inputs;
}

std::filesystem::path data_dir(const DataDirInputs& inputs) {
    const std::filesystem::path& fallback = inputs.exe_dir;
    const std::optional<std::filesystem::path> home = config_home(inputs);
    if (!home) return fallback;
    // The marker is looked for before the config home is touched, so a portable copy leaves
    // nothing there.
    if (exists_followed(fallback / kPortableMarker)) return fallback;

    const std::filesystem::path folder = *home / kDataFolderName;
    const std::filesystem::path earlier = *home / kEarlierFolderName;
    struct stat st {};
    // This has to come before make_private_folders, which would create the new name and so block
    // the rename from then on.
    if (::stat(folder.c_str(), &st) != 0 && is_folder_followed(earlier))
        take_over_earlier_folder(earlier, folder);

    if (!make_private_folders(folder)) return fallback;
    // The mode given to mkdir applies only to a folder made just now; one that was already there
    // or was taken over may be open to others.
    drop_group_and_other_bits(folder);
    return folder;
}

std::filesystem::path data_dir() { return data_dir(data_dir_inputs_from_process()); }

std::optional<std::filesystem::path> ffmpeg_in_dir(const std::filesystem::path& dir) {
    // A relative folder would mean the current one, wherever the program was
    // started: never run a program found there.
    if (!dir.is_absolute()) return std::nullopt;
    std::filesystem::path candidate = dir / kFfmpegName;
    if (!is_executable_file(candidate)) return std::nullopt;
    return candidate;
}

std::optional<std::filesystem::path> find_ffmpeg(const std::filesystem::path& exe_dir,
                                                 std::string_view path_text) {
    if (auto beside = ffmpeg_in_dir(exe_dir)) return beside;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t colon = path_text.find(':', pos);
        const std::size_t stop = colon == std::string_view::npos ? path_text.size() : colon;
        // "/a:/b:" gives "/a", "/b" and an empty piece: after the last colon pos equals the text's
        // size, which substr still accepts.
        const std::string_view piece = trim_path_piece(path_text.substr(pos, stop - pos));
        if (is_absolute_text(piece)) {
            if (auto hit = ffmpeg_in_dir(std::filesystem::path(std::string(piece)))) return hit;
        }
        if (colon == std::string_view::npos) break;
        pos = colon + 1;
    }
    return std::nullopt;
}

}  // namespace kestrava
