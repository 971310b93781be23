/*
 * Converts between RGBA bytes and JPEG with a TurboJPEG handle made for the single call, so
 * concurrent calls share no state. Bad arguments, a failed handle and a codec error end in
 * nullopt. Handles and the encoder's output buffer sit in unique_ptrs, which covers the early
 * returns.
 */
#include "platform/jpeg.h"

#include <turbojpeg.h>

#include <memory>

namespace kestrava {
namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct BufferFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

std::optional<std::string> encode_jpeg(std::span<const std::uint8_t> rgba, int width, int height,
                                       int quality) {
    // Widening before the product keeps large sizes from overflowing int; a 2 × 3 picture must
    // bring exactly 24 bytes.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return std::nullopt;
    }
    const Handle handle(tjInitCompress());
    if (!handle) return std::nullopt;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), rgba.data(), width, 0, height, TJPF_RGBA, &out,
                                   &size, TJSAMP_420, quality, 0);
    // Ownership is taken before the status check, so a buffer left by a failed encode is freed
    // too.
    const std::unique_ptr<unsigned char, BufferFree> owned(out);
    if (status != 0 || out == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), size);
}

std::optional<std::vector<std::uint8_t>> decode_jpeg(std::span<const std::uint8_t> bytes, int width,
                                                     int height) {
    if (bytes.empty() || width <= 0 || height <= 0) return std::nullopt;
    const Handle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    int w = 0;
    int h = 0;
    int subsampling = 0;
    int colorspace = 0;
    // The size is compared before the pixel buffer is allocated, so the file's own header never
    // decides how much memory is taken.
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &w, &h, &subsampling,
                            &colorspace) != 0 ||
        w != width || h != height) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), rgba.data(), width, 0, height,
                      TJPF_RGBA, 0) != 0) {
        return std::nullopt;
    }
    return rgba;
}

}  // namespace kestrava
