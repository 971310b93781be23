#include "main/frame_hash.h"

#include <bit>
#include <cstring>

namespace kestrava {

namespace {

constexpr std::uint64_t kPrime = 0x9FB21C651E98DF25ull;

// One multiply a word: the lanes run side by side, so the hash keeps up with
// memory on the few hundred kilobytes of a frame.
inline std::uint64_t mix(std::uint64_t lane, std::uint64_t word) {
    return std::rotl((lane ^ word) * kPrime, 29);
}

inline std::uint64_t load(const unsigned char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline std::uint64_t finish(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

}  // namespace

void FrameHasher::bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += size;
    std::uint64_t a = lanes_[0];
    std::uint64_t b = lanes_[1];
    std::uint64_t c = lanes_[2];
    std::uint64_t d = lanes_[3];
    for (; size >= 32; p += 32, size -= 32) {
        a = mix(a, load(p));
        b = mix(b, load(p + 8));
        c = mix(c, load(p + 16));
        d = mix(d, load(p + 24));
    }
    for (; size >= 8; p += 8, size -= 8) a = mix(a, load(p));
    if (size > 0) {
        std::uint64_t tail = 0;
        std::memcpy(&tail, p, size);
        b = mix(b, tail ^ (static_cast<std::uint64_t>(size) << 56));
    }
    lanes_ = {a, b, c, d};
}

void FrameHasher::number(std::uint64_t value) { bytes(&value, sizeof value); }

void FrameHasher::number(float value) {
    number(std::uint64_t{std::bit_cast<std::uint32_t>(value)});
}

std::uint64_t FrameHasher::result() const {
    std::uint64_t h = length_ * kPrime;
    for (const std::uint64_t lane : lanes_) h = finish(h ^ lane);
    return h;
}

std::uint64_t frame_fingerprint(const ImDrawData& data, const FrameTarget& target) {
    FrameHasher h;
    h.number(static_cast<std::uint64_t>(static_cast<std::uint32_t>(target.width)) << 32 |
             static_cast<std::uint32_t>(target.height));
    for (const float c : target.clear) h.number(c);
    for (const float v : {data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x,
                          data.DisplaySize.y, data.FramebufferScale.x, data.FramebufferScale.y}) {
        h.number(v);
    }
    h.number(static_cast<std::uint64_t>(data.Valid ? data.CmdListsCount : -1));
    for (int i = 0; data.Valid && i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        h.number(static_cast<std::uint64_t>(list.VtxBuffer.Size));
        h.bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.size_in_bytes()));
        h.number(static_cast<std::uint64_t>(list.IdxBuffer.Size));
        h.bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.size_in_bytes()));
        h.number(static_cast<std::uint64_t>(list.CmdBuffer.Size));
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            for (const float v : {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w}) {
                h.number(v);
            }
            h.number(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
            h.number(static_cast<std::uint64_t>(cmd.VtxOffset) << 32 | cmd.IdxOffset);
            h.number(std::uint64_t{cmd.ElemCount});
            h.number(reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
            h.number(reinterpret_cast<std::uintptr_t>(cmd.UserCallbackData));
        }
    }
    return h.result();
}

}  // namespace kestrava
