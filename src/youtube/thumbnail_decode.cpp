#include "youtube/thumbnail_decode.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

namespace kestrava {
namespace {

// A thumbnail's header may declare at most this much; anything larger is not decoded.
constexpr int kMaxSide = 8192;
constexpr long long kMaxPixels = 33'554'432;

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

bool has_jpeg_signature(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[2]) == 0xFF;
}

// The size a width × height picture gets when it is fitted into `fit` with its aspect
// kept; never larger than the picture.
ThumbnailSize fitted_size(int width, int height, ThumbnailSize fit) {
    const double scale = std::min(
        {1.0, static_cast<double>(fit.width) / width, static_cast<double>(fit.height) / height});
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

// The smallest of the decoder's scaling factors whose picture still covers `want`.
tjscalingfactor covering_factor(int width, int height, ThumbnailSize want) {
    tjscalingfactor best{1, 1};
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors != nullptr && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (TJSCALED(width, f) < want.width || TJSCALED(height, f) < want.height) continue;
        if (static_cast<long long>(f.num) * best.denom <
            static_cast<long long>(best.num) * f.denom) {
            best = f;
        }
    }
    return best;
}

// Each target pixel is the mean of the source pixels its box covers.
RgbaImage box_filter(const RgbaImage& source, ThumbnailSize size) {
    RgbaImage out{size.width, size.height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(size.width) *
                                            static_cast<std::size_t>(size.height) * 4)};
    const auto edge = [](int i, int source_length, int length) {
        return static_cast<int>(static_cast<long long>(i) * source_length / length);
    };
    for (int y = 0; y < size.height; ++y) {
        const int top = edge(y, source.height, size.height);
        const int bottom = std::max(top + 1, edge(y + 1, source.height, size.height));
        for (int x = 0; x < size.width; ++x) {
            const int left = edge(x, source.width, size.width);
            const int right = std::max(left + 1, edge(x + 1, source.width, size.width));
            std::uint64_t sum[3] = {0, 0, 0};
            for (int sy = top; sy < bottom; ++sy) {
                const std::uint8_t* p =
                    source.pixels.data() +
                    (static_cast<std::size_t>(sy) * static_cast<std::size_t>(source.width) +
                     static_cast<std::size_t>(left)) *
                        4;
                for (int sx = left; sx < right; ++sx, p += 4) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const auto area =
                static_cast<std::uint64_t>(bottom - top) * static_cast<std::uint64_t>(right - left);
            std::uint8_t* q = out.pixels.data() +
                              (static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                               static_cast<std::size_t>(x)) *
                                  4;
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<std::uint8_t>((sum[c] + area / 2) / area);
            q[3] = 255;
        }
    }
    return out;
}

}  // namespace

std::optional<RgbaImage> decode_thumbnail(std::string_view jpeg, ThumbnailSize fit) {
    if (!has_jpeg_signature(jpeg) || fit.width <= 0 || fit.height <= 0) return std::nullopt;
    const std::unique_ptr<void, HandleCloser> handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    const auto length = static_cast<unsigned long>(jpeg.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes, length, &width, &height, &subsampling,
                            &colorspace) != 0) {
        return std::nullopt;
    }
    // The header is checked before anything is allocated: a few hundred bytes can
    // declare gigabytes of pixels.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        static_cast<long long>(width) * height > kMaxPixels) {
        return std::nullopt;
    }
    const ThumbnailSize target = fitted_size(width, height, fit);
    const tjscalingfactor factor = covering_factor(width, height, target);
    RgbaImage decoded;
    decoded.width = TJSCALED(width, factor);
    decoded.height = TJSCALED(height, factor);
    decoded.pixels.resize(static_cast<std::size_t>(decoded.width) *
                          static_cast<std::size_t>(decoded.height) * 4);
    // A scan limit against progressive files built to decode for minutes, and any
    // warning (a truncated file is one) counts as a failure.
    if (tjDecompress2(handle.get(), bytes, length, decoded.pixels.data(), decoded.width, 0,
                      decoded.height, TJPF_RGBA, TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0) {
        return std::nullopt;
    }
    if (decoded.width == target.width && decoded.height == target.height) return decoded;
    return box_filter(decoded, target);
}

}  // namespace kestrava
