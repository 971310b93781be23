/*
 * Downloads one installer into the private folder and hands back its path or a message.
 * download_update opens a fresh partial file, and a callback writes, hashes and counts each
 * arriving piece; size and checksum are compared before the file becomes executable and gets its
 * final name. PartFile deletes the partial file on each early return or exception once it exists.
 * The thread body turns exceptions into messages, so the job's slot receives a result either way.
 */
#include "update/update_download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <limits>
#include <thread>

#include "platform/https_client.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "update/release.h"
#include "update/sha256.h"
#include "update/update_folder.h"

namespace kestrava {

namespace {

constexpr std::string_view kCorrupt =
    "Скачанный файл повреждён: размер или контрольная сумма не совпали";

std::string save_failure(int err) { return "Не удалось сохранить: " + os_error_text(err); }

// The partial file while it is being written; removed unless it was given its final name.
class PartFile {
   public:
    // Borrows the folder descriptor, so it must be destroyed before the folder is closed; in
    // download_update it is declared after the folder and therefore goes first.
    PartFile(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~PartFile() {
        if (!kept_) unlinkat(folder_, name_.c_str(), 0);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    void keep() { kept_ = true; }

   private:
    int folder_;
    std::string name_;
    bool kept_ = false;
};

// Writes the whole piece; the errno of a failure.
int write_all(const DownloadOptions& options, int fd, std::string_view piece) {
    // A write may take only part of the piece: if 4 of 10 bytes are taken, the loop goes round
    // again with the other 6.
    while (!piece.empty()) {
        const ssize_t n = options.write ? options.write(fd, piece.data(), piece.size())
                                        : ::write(fd, piece.data(), piece.size());
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            return errno;
        }
        // Without progress and without an errno the loop would never end, so this counts as an I/O
        // error.
        if (n == 0) return EIO;
        piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

UpdateJob new_job_slot() {
    // Both parts are shared, so the download thread can still store into them after the other
    // holder has dropped the job.
    return UpdateJob{std::make_shared<std::atomic<std::uint64_t>>(0),
                     std::make_shared<HandoverSlot<DownloadResult>>()};
}

DownloadResult download_update(const UpdateInfo& info, std::atomic<std::uint64_t>& progress,
                               const DownloadOptions& options) {
    // The version becomes part of a file name.
    if (info.version.empty() || !version_text_safe(info.version)) {
        return std::unexpected("Не удалось сохранить: недопустимая версия");
    }
    auto folder = open_private_folder(
        update_folder_candidates(options.xdg_cache_home, options.home, options.data_folder));
    if (!folder) return std::unexpected(folder.error());
    const int dir = folder->fd.get();
    const std::string final_name = fmt::format("Kestrava-Setup-{}.run", info.version);
    const std::string part_name = final_name + ".part";

    // A partial file left by an earlier run would make O_EXCL below fail. Usually there is none,
    // so the result is ignored.
    unlinkat(dir, part_name.c_str(), 0);
    // The name is resolved against the already checked folder descriptor, and O_EXCL insists on a
    // newly created file instead of opening whatever stands there.
    UniqueFd file(
        openat(dir, part_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(save_failure(errno));
    PartFile part(dir, part_name);

    Sha256 hash;
    std::uint64_t received = 0;
    int write_error = 0;
    HttpsRequest request;
    request.url = info.download_url;
    request.ca_file = options.endpoint.ca_file;
    request.connect_timeout = options.connect_timeout;
    request.low_speed_bytes = 1;
    request.low_speed_time = options.stall_time;
    // One byte more than announced still arrives, so that it shows as a mismatch.
    request.max_body =
        info.size == std::numeric_limits<std::uint64_t>::max() ? info.size : info.size + 1;
    // Returning false stops the transfer, and write_error keeps the reason for the Refused case
    // below. Writing comes first, so the hash and the progress counter cover only bytes that
    // reached the file.
    const HttpsResult result = https_get(request, [&](std::string_view piece) {
        write_error = write_all(options, file.get(), piece);
        if (write_error != 0) return false;
        hash.update(piece);
        received += piece.size();
        progress.store(received);
        return true;
    });
    switch (result.failure) {
        case HttpsFailure::None:
            break;
        case HttpsFailure::Refused:
            return std::unexpected(save_failure(write_error));
        case HttpsFailure::BodyTooLong:
            return std::unexpected("Связь прервалась: ответ длиннее объявленного размера");
        case HttpsFailure::Transfer:
            // The wording depends on whether any of the body had arrived: zero bytes means the
            // download never got going, more means it broke off.
            return std::unexpected(fmt::format(
                "{}: {}", result.body_bytes == 0 ? "Не удалось скачать" : "Связь прервалась",
                result.error));
    }
    // A wrong size settles the matter before finish is called, which may happen only once per
    // hash.
    if (received != info.size || to_hex(hash.finish()) != info.sha256) {
        return std::unexpected(std::string(kCorrupt));
    }

    // Works on the open descriptor, and only after the comparison, so unverified bytes never carry
    // the execute bit.
    if (fchmod(file.get(), 0700) != 0) return std::unexpected(save_failure(errno));
    // Closed by hand because some file systems report a failed write only here; release keeps
    // UniqueFd from closing the descriptor a second time.
    if (close(file.release()) != 0) return std::unexpected(save_failure(errno));
    // Within one folder the rename is a single step that replaces an older file of that name, so
    // the final name never shows a half-written installer.
    if (renameat(dir, part_name.c_str(), dir, final_name.c_str()) != 0) {
        return std::unexpected(save_failure(errno));
    }
    part.keep();
    return folder->path / final_name;
}

void update_download_thread(UpdateInfo info, UpdateJob job, DownloadOptions options) {
    // Only a placeholder: the try block or one of the handlers overwrites it. A
    // default-constructed result would count as success with an empty path.
    DownloadResult result = std::unexpected(std::string());
    try {
        result = download_update(info, *job.progress, options);
    } catch (const std::exception& e) {
        result = std::unexpected(fmt::format("Не удалось скачать: {}", e.what()));
    } catch (...) {
        result = std::unexpected(std::string("Не удалось скачать: неизвестная ошибка"));
    }
    job.result->put(std::move(result));
}

void start_update_download(UpdateInfo info, UpdateJob job, DownloadOptions options) {
    // The thread gets its own copies or moved values, so nothing refers to the caller's variables
    // after this returns.
    std::thread(update_download_thread, std::move(info), std::move(job), std::move(options))
        .detach();
}

}  // namespace kestrava
