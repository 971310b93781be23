// The Cloud list's fetch against a running stand-in for Google (bench/cloud_list.sh
// starts it and times the floor with curl):
//
//   bench_cloud_list fetch BASE CA COUNT   fetch_cloud_videos of COUNT ids v00000, ...
//   bench_cloud_list decode FILE COUNT     a bare TurboJPEG decode of FILE, COUNT times
//
// Each prints "seconds=S" (and for fetch rows, images and the resident memory the
// rows added, "rss_growth_bytes=N"), one figure per line.
#include "youtube/cloud_list.h"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "youtube/uploaded_videos.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the VmRSS line of /proc/self/status, which Linux gives in kB: stoll skips the padding and
// stops at the unit, so "VmRSS:   5120 kB" becomes 5120 * 1024 = 5242880. Without such a line the
// result is 0.
long long resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int fetch(const std::string& base, const std::string& ca, int count) {
    kestrava::start_https_layer();
    kestrava::YouTubeService service;
    service.api_base = base;
    service.token_url = base + "/token";
    service.revoke_url = base + "/revoke";
    service.ca_file = ca;
    kestrava::Account account;
    account.client_id = "client";
    account.client_secret = "secret";
    account.refresh_token = "rt-0";
    account.channel = "Канал";
    account.channel_id = "UC1";
    kestrava::CloudPairs pairs;
    // The padding gives at least five digits: 7 becomes v00007. All pairs share the account's
    // channel id.
    for (int i = 0; i < count; ++i) pairs.emplace_back(fmt::format("v{:05}", i), "UC1");
    kestrava::UploadedVideos list;

    // Read after the account, pairs and list are built, so their memory stays out of the growth.
    const long long before = resident_bytes();
    const auto start = Clock::now();
    const kestrava::CloudListOutcome outcome =
        kestrava::fetch_cloud_videos(service, account, pairs, list, std::nullopt, {});
    // The time is taken before the second memory reading, which keeps the /proc read out of it.
    // The outcome is still alive at that reading, so its rows and pictures count.
    const double seconds = seconds_since(start);
    const long long after = resident_bytes();
    if (!outcome) {
        std::fprintf(stderr, "fetch failed: %s\n", outcome.error().c_str());
        return 1;
    }
    std::size_t images = 0;
    for (const kestrava::CloudVideo& video : *outcome) images += video.thumbnail ? 1 : 0;
    fmt::print("seconds={:.4f}\nrows={}\nimages={}\nrss_growth_bytes={}\n", seconds,
               outcome->size(), images, after - before);
    return 0;
}

int decode(const std::string& file, int count) {
    std::ifstream in(file, std::ios::binary);
    // The stream-buffer iterators keep whitespace bytes. A file that cannot be opened gives an
    // empty vector, which the header check below rejects.
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    // The header is parsed once, before the clock starts, because the pixel buffer needs its width
    // and height.
    if (handle == nullptr || tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width,
                                                 &height, &subsampling, &colorspace) != 0) {
        std::fprintf(stderr, "not a JPEG: %s\n", file.c_str());
        return 1;
    }
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        // A fresh zero-filled buffer per round puts allocation into the timed floor. A 192x108
        // picture takes 192 * 108 * 4 = 82944 bytes; the cast comes first so the product is not
        // computed in int.
        std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
        // Pitch 0 means rows are packed without padding, matching the buffer's size.
        if (tjDecompress2(handle, bytes.data(), bytes.size(), rgba.data(), width, 0, height,
                          TJPF_RGBA, 0) != 0) {
            std::fprintf(stderr, "decoding failed\n");
            return 1;
        }
    }
    fmt::print("seconds={:.4f}\n", seconds_since(start));
    tjDestroy(handle);
    return 0;
}

}  // namespace

// The argument count includes the mode word; anything that matches neither form prints the usage
// and returns 2, apart from the 1 of a failed run.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "fetch") return fetch(args[1], args[2], std::stoi(args[3]));
    if (args.size() == 3 && args[0] == "decode") return decode(args[1], std::stoi(args[2]));
    std::fprintf(stderr, "usage: bench_cloud_list fetch BASE CA COUNT | decode FILE COUNT\n");
    return 2;
}
