// UploadBody: the reader a resumable upload's transfer pulls its body from. It reads
// with pread from one descriptor held for the whole upload, never past the size the
// upload announced, and stops at once on a cancel or on a file that ends early.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/guarded.h"

namespace kestrava {

// Why a body read stopped the transfer.
enum class BodyStop {
    None,
    Cancelled,    // the job's cancel flag was set
    FileChanged,  // the file ended before the announced size
    ReadError,    // pread failed; `error` holds the system's text
};

inline constexpr std::string_view kUploadCancelledText = "загрузка отменена";
inline constexpr std::string_view kFileChangedText = "файл: файл изменился во время загрузки";

class UploadBody {
   public:
    // `fd` stays owned by the caller; the body reads [start, total) of it.
    UploadBody(Guarded<float>& progress, const std::atomic<bool>& cancel, std::atomic<bool>& sent,
               int fd, std::uint64_t start, std::uint64_t total);

    // Fills up to `buffer.size()` bytes; 0 at the announced end. An error stops the
    // transfer; stop() then says why.
    std::expected<std::size_t, std::string> read(std::span<char> buffer);

    std::uint64_t position() const { return position_; }
    std::uint64_t total() const { return total_; }
    BodyStop stop() const { return stop_; }
    const std::string& error() const { return error_; }

   private:
    Guarded<float>& progress_;
    const std::atomic<bool>& cancel_;
    std::atomic<bool>& sent_;
    int fd_;
    std::uint64_t position_;
    std::uint64_t total_;
    BodyStop stop_ = BodyStop::None;
    std::string error_;
};

}  // namespace kestrava
