/*
 * Uploads one video file in a resumable session and returns its watch link. run() gets a token,
 * opens the file, records its size and time, and has start() obtain the session address. It then
 * alternates between transfer(), which sends the file from offset_, and retry(), which asks the
 * service how much it holds and moves offset_ there. Either can deliver the final answer, which
 * finish() turns into the link. The steps share the token, descriptor, file facts and retry
 * counters as members, so one object serves one upload.
 */
#include "youtube/resumable_upload.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/https_client.h"
#include "platform/unique_fd.h"
#include "youtube/api.h"
#include "youtube/upload_body.h"
#include "youtube/upload_counters.h"
#include "youtube/upload_protocol.h"

namespace kestrava {

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// What a transfer relies on staying the same: the size announced at the start and
// the last-write time.
struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;

    bool operator==(const FileFacts&) const = default;
};

// Looks at the open descriptor, so renaming or replacing the path later has no effect. fstat
// succeeds on folders and devices and sets no errno for them, hence the codes chosen by hand.
std::expected<FileFacts, std::string> file_facts(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(append_file_note(errno));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(append_file_note(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    return FileFacts{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::expected<UniqueFd, std::string> open_upload_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; file_facts() then refuses
    // it as not a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(append_file_note(errno));
    return fd;
}

// The answer's body as JSON; the null value when it is not JSON.
Json body_json(const HttpAnswer& answer) {
    // The false turns off exceptions, so bad JSON comes back as a discarded value instead of a
    // throw.
    Json value = Json::parse(answer.body, nullptr, false);
    return value.is_discarded() ? Json() : value;
}

// The video id of a final answer, when it names one.
std::optional<std::string> answer_video_id(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("id");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

bool success_status(long status) { return status >= 200 && status <= 299; }

// One upload's clock and sleep: the service's, or the real ones.
struct Timing {
    std::function<Clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;

    explicit Timing(const YouTubeService& service) : now(service.now), sleep(service.sleep) {
        // Calling an empty std::function throws, so a service without a clock or sleep gets the
        // real one.
        if (!now) now = [] { return Clock::now(); };
        if (!sleep)
            sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    }
};

// Keeps references to the service, account and signals, which must outlive it.
class ResumableUpload {
   public:
    ResumableUpload(const YouTubeService& service, const Account& account,
                    const UploadSignals& signals)
        : service_(service),
          account_(account),
          signals_(signals),
          timing_(service),
          agent_(new_api_agent(service)) {}

    std::expected<std::string, std::string> run(const std::filesystem::path& path,
                                                std::string_view title);

   private:
    std::expected<std::string, std::string> start(std::string_view title);
    // The link from a final answer; reports a privacy the service changed.
    std::string finish(const Json& answer);
    // One body transfer from offset_: the final answer's JSON, or the failure's text
    // and whether a retry may follow.
    struct TransferFailure {
        std::string text;
        bool retryable = false;
    };
    std::expected<Json, TransferFailure> transfer();
    // Retries after a failed transfer until a resume (true), a final answer (its
    // JSON) or giving up (the last transfer's text).
    std::expected<std::optional<Json>, std::string> retry();

    // exchange() makes the counter drop once per set flag, however often this is called.
    void unmark_sent() {
        if (signals_.sent.exchange(false)) uploads_awaiting_answer.fetch_sub(1);
    }

    const YouTubeService& service_;
    const Account& account_;
    const UploadSignals& signals_;
    Timing timing_;
    HttpAgent agent_;
    // Used as the whole Authorization header value and renewed before each status query.
    std::string token_;
    UniqueFd fd_;
    FileFacts facts_;
    std::string upload_url_;
    // The first byte the next transfer sends. After a failure it comes from the service's reply,
    // not from what was read locally.
    std::uint64_t offset_ = 0;
    // How far the last transfer's body got; retry() uses it to tell a cancel in mid-file from one
    // after the last byte.
    std::uint64_t body_position_ = 0;
    // Failed rounds since the service last gained bytes; zero makes the next retry() restart
    // streak_start_.
    int attempts_ = 0;
    Clock::time_point streak_start_{};
    std::string last_error_;
};

std::expected<std::string, std::string> ResumableUpload::run(const std::filesystem::path& path,
                                                             std::string_view title) {
    auto token = fetch_access_token(agent_, service_, account_);
    if (!token) return std::unexpected(token.error());
    token_ = std::move(*token);

    auto fd = open_upload_file(path);
    if (!fd) return std::unexpected(fd.error());
    fd_ = std::move(*fd);
    auto facts = file_facts(fd_.get());
    if (!facts) return std::unexpected(facts.error());
    facts_ = *facts;

    // On success start() gives an empty string, since the link is not known yet. A failure here
    // ends the upload without a retry.
    if (auto started = start(title); !started) return started;

    for (;;) {
        auto answer = transfer();
        if (answer) return finish(*answer);
        if (!answer.error().retryable) return std::unexpected(answer.error().text);
        last_error_ = answer.error().text;
        auto next = retry();
        if (!next) return std::unexpected(next.error());
        // An empty optional means resume, so the loop transfers again from the new offset_.
        if (*next) return finish(**next);
    }
}

std::expected<std::string, std::string> ResumableUpload::start(std::string_view title) {
    HttpRequest request;
    request.method = "POST";
    request.url =
        service_.api_base + "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status";
    request.headers = {{"Authorization", token_},
                       {"X-Upload-Content-Length", fmt::format("{}", facts_.size)},
                       {"X-Upload-Content-Type", "video/mp4"},
                       {"Content-Type", "application/json; charset=utf-8"}};
    request.body = upload_metadata(title, account_.privacy);
    auto answer = agent_.request(request);
    if (!answer) return std::unexpected("нет связи с YouTube: " + answer.error());
    if (!success_status(answer->status))
        return std::unexpected(api_error_text(body_json(*answer), answer->status));
    // The transfers and status queries go to this address, so a missing, empty or malformed one
    // ends the upload here.
    const std::string* location = answer->header("location");
    if (location == nullptr || location->empty() || !is_header_text(*location))
        return std::unexpected(std::string("YouTube не принял загрузку"));
    upload_url_ = *location;
    return std::string();
}

std::expected<Json, ResumableUpload::TransferFailure> ResumableUpload::transfer() {
    // The file must still be the one whose size was announced: a changed file would
    // splice two versions into one video or leave the service waiting for bytes.
    auto facts = file_facts(fd_.get());
    if (!facts) return std::unexpected(TransferFailure{facts.error(), false});
    if (*facts != facts_)
        return std::unexpected(TransferFailure{std::string(kFileChangedText), false});

    UploadBody body(signals_.progress, signals_.cancel, signals_.sent, fd_.get(), offset_,
                    facts_.size);
    HttpRequest request;
    request.method = "PUT";
    request.url = upload_url_;
    // Only the remainder is sent: with 1000 bytes and offset_ at 400, Content-Length is 600.
    // reader_length below must agree with it.
    request.headers = {{"Authorization", token_},
                       {"Content-Type", "video/mp4"},
                       {"Content-Length", fmt::format("{}", facts_.size - offset_)}};
    if (auto range = body_content_range(offset_, facts_.size))
        request.headers.emplace_back("Content-Range", std::move(*range));
    request.reader = [&body](std::span<char> buffer) { return body.read(buffer); };
    request.reader_length = facts_.size - offset_;
    auto answer = agent_.request(request);
    // Recorded before any return below, because retry() needs it after a failure too.
    body_position_ = body.position();

    // The body's own reason comes before the answer: when reading stopped early, a failed request
    // is merely its consequence and its text would mislead.
    switch (body.stop()) {
        case BodyStop::FileChanged:
        case BodyStop::ReadError:
            return std::unexpected(TransferFailure{body.error(), false});
        case BodyStop::Cancelled:
            // Marked retryable so that retry() weighs the cancel against body_position_ and ends
            // with this text if it gives up.
            return std::unexpected(TransferFailure{body.error(), true});
        case BodyStop::None:
            break;
    }
    auto value = read_api_json(answer);
    if (value) {
        if (answer_video_id(*value)) return *value;
        // A success without an id may still have stored the video, so the status query gets a
        // chance to find it.
        return std::unexpected(TransferFailure{"YouTube не вернул ссылку на видео", true});
    }
    const bool server_error = answer && answer->status >= 500 && answer->status <= 599;
    // Depends on the opening words of the message from read_api_json(); rewording them would stop
    // retries after a lost connection.
    const bool retryable = server_error || value.error().starts_with("нет связи");
    return std::unexpected(TransferFailure{value.error(), retryable});
}

// Each round checks the limits, pauses, renews the token and queries the session. A round that
// brings no usable reply continues and costs an attempt, so the limits also cover a failing token
// request.
std::expected<std::optional<Json>, std::string> ResumableUpload::retry() {
    if (attempts_ == 0) streak_start_ = timing_.now();
    for (;;) {
        // Once the whole file has been read for sending, a cancel no longer counts, since the
        // service may already have the video.
        const bool cancelled_mid_body = signals_.cancel.load() && body_position_ < facts_.size;
        if (retry_gives_up(attempts_, cancelled_mid_body, timing_.now() - streak_start_))
            return std::unexpected(last_error_);
        ++attempts_;
        timing_.sleep(retry_delay(attempts_));

        auto token = fetch_access_token(agent_, service_, account_);
        if (!token) continue;
        token_ = std::move(*token);

        HttpRequest query;
        query.method = "PUT";
        query.url = upload_url_;
        query.headers = {{"Authorization", token_},
                         {"Content-Length", "0"},
                         {"Content-Range", fmt::format("bytes */{}", facts_.size)}};
        auto answer = agent_.request(query);
        if (!answer) continue;
        if (answer->status == 200 || answer->status == 201) {
            Json value = body_json(*answer);
            if (answer_video_id(value)) return std::optional<Json>(std::move(value));
            continue;
        }
        if (answer->status != 308) continue;
        const std::string* range = answer->header("range");
        const std::uint64_t next =
            next_offset_from_range(range ? std::optional<std::string_view>(*range) : std::nullopt);
        // The service holds every byte but has not answered yet: keep asking.
        if (next >= facts_.size) continue;
        // Only progress clears the count. A service that keeps reporting the same offset therefore
        // uses up the attempts instead of restarting them.
        if (next > offset_) attempts_ = 0;
        // Bytes are missing again, so this upload no longer waits for a final answer and must
        // leave the shared count before the next transfer.
        unmark_sent();
        offset_ = next;
        return std::optional<Json>();
    }
}

// Needs an answer with a video id, which transfer() and retry() check before returning one. A
// changed privacy is reported but does not fail the upload.
std::string ResumableUpload::finish(const Json& answer) {
    const std::string link = watch_link(*answer_video_id(answer));
    const auto status = answer.find("status");
    if (status != answer.end() && status->is_object()) {
        const auto privacy = status->find("privacyStatus");
        if (privacy != status->end() && privacy->is_string() &&
            privacy->get_ref<const std::string&>() != account_.privacy) {
            report_youtube_problem(
                fmt::format("Ролик {} загружен, но YouTube сделал его доступ «{}» вместо "
                            "выбранного «{}»: поменяйте доступ в YouTube Studio.",
                            link, privacy_label(privacy->get_ref<const std::string&>()),
                            privacy_label(account_.privacy)),
                "YouTube сменил доступ к ролику");
        }
    }
    return link;
}

}  // namespace

std::expected<std::string, std::string> upload_video(const YouTubeService& service,
                                                     const Account& account,
                                                     const std::filesystem::path& path,
                                                     std::string_view title,
                                                     const UploadSignals& signals) {
    ResumableUpload upload(service, account, signals);
    return upload.run(path, title);
}

}  // namespace kestrava
