/*
 * Condenses a frame's draw data and target into one 64-bit value for comparing frames. The hasher
 * spreads input over four lanes and counts its length, and the result folds both together. The
 * fingerprint feeds it the target, the display and then each draw list in a fixed order, with
 * sizes ahead of contents.
 */
#include "main/frame_hash.h"

#include <bit>
#include <cstring>
#include <vector>

namespace kestrava {

namespace {

__extension__ using Wide = unsigned __int128;  // GCC's, with a single-instruction multiply

constexpr std::uint64_t kPrime = 0x9FB21C651E98DF25ull;
constexpr std::uint64_t kKeys[4] = {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
                                    0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull};

// Sixteen bytes into a lane with one 64 × 64 → 128 bit multiply, folded; four lanes
// run side by side (about 10 µs for the 200 KB of 10,000 vertices). The lane is
// folded back in, so a product of zero does not lose what came before.
inline std::uint64_t mix(std::uint64_t lane, std::uint64_t key, std::uint64_t w0,
                         std::uint64_t w1) {
    const Wide product = static_cast<Wide>(w0 ^ key) * (w1 ^ lane);
    return (static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64)) ^ lane;
}

// The copy allows any alignment; the word takes the machine's byte order, so hashes compare only
// between machines that share it.
inline std::uint64_t load(const unsigned char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Each shift-xor and each multiply by an odd constant can be undone, so two different inputs never
// give the same output here.
inline std::uint64_t finish(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

}  // namespace

// Takes 64-byte blocks, then 16-byte ones, then the rest: 100 bytes make one block, two of 16 and
// a tail of 4. How a run is split over calls changes the hash, so equal data must be fed through
// equal calls. Null data with size 0 is never read.
void FrameHasher::bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += size;
    std::uint64_t a = lanes_[0];
    std::uint64_t b = lanes_[1];
    std::uint64_t c = lanes_[2];
    std::uint64_t d = lanes_[3];
    for (; size >= 64; p += 64, size -= 64) {
        a = mix(a, kKeys[0], load(p), load(p + 8));
        b = mix(b, kKeys[1], load(p + 16), load(p + 24));
        c = mix(c, kKeys[2], load(p + 32), load(p + 40));
        d = mix(d, kKeys[3], load(p + 48), load(p + 56));
    }
    for (; size >= 16; p += 16, size -= 16) a = mix(a, kKeys[1], load(p), load(p + 8));
    if (size > 0) {
        std::uint64_t tail[2] = {0, 0};
        std::memcpy(tail, p, size);
        // The tail has at most 15 bytes, so the top byte of the second word is free for its size.
        // Without it, the byte 5 and the bytes 5, 0 would mix alike.
        b = mix(b, kKeys[2], tail[0], tail[1] ^ (static_cast<std::uint64_t>(size) << 56));
    }
    lanes_ = {a, b, c, d};
}

void FrameHasher::number(std::uint64_t value) { bytes(&value, sizeof value); }

void FrameHasher::number(float value) {
    // Hashes the bit pattern, so 0.0 and -0.0 differ; the explicit 64-bit type selects the integer
    // overload.
    number(std::uint64_t{std::bit_cast<std::uint32_t>(value)});
}

std::uint64_t FrameHasher::result() const {
    std::uint64_t h = length_ * kPrime;
    // Folding the lanes one after another makes their order count. The state stays as it was, so
    // feeding can go on.
    for (const std::uint64_t lane : lanes_) h = finish(h ^ lane);
    return h;
}

std::uint64_t frame_fingerprint(const ImDrawData& data, const FrameTarget& target) {
    // A command's fields, packed without padding so they can be hashed as one run.
    struct CommandFields {
        float clip[4];
        std::uint64_t texture;
        std::uint32_t vtx_offset;
        std::uint32_t idx_offset;
        std::uint64_t elements;
        std::uint64_t callback;
        std::uint64_t callback_data;
    };
    // 16 + 8 + 4 + 4 + 8 + 8 + 8 = 56. Padding bytes would hold undefined values and could give
    // equal frames different hashes.
    static_assert(sizeof(CommandFields) == 56);
    thread_local std::vector<CommandFields> commands;

    FrameHasher h;
    // Width fills the upper half and height the lower: 1920 × 1080 gives 0x0000078000000438. The
    // 32-bit casts keep a negative height from spreading into the width.
    h.number(static_cast<std::uint64_t>(static_cast<std::uint32_t>(target.width)) << 32 |
             static_cast<std::uint32_t>(target.height));
    const float frame[] = {target.clear[0],        target.clear[1],    target.clear[2],
                           target.clear[3],        data.DisplayPos.x,  data.DisplayPos.y,
                           data.DisplaySize.x,     data.DisplaySize.y, data.FramebufferScale.x,
                           data.FramebufferScale.y};
    h.bytes(frame, sizeof frame);
    // Invalid data hashes as all ones, distinct from a valid frame with 0 lists, and the loop is
    // then skipped.
    h.number(static_cast<std::uint64_t>(data.Valid ? data.CmdListsCount : -1));
    for (int i = 0; data.Valid && i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        const std::uint64_t sizes[] = {static_cast<std::uint64_t>(list.VtxBuffer.Size),
                                       static_cast<std::uint64_t>(list.IdxBuffer.Size),
                                       static_cast<std::uint64_t>(list.CmdBuffer.Size)};
        h.bytes(sizes, sizeof sizes);
        h.bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.size_in_bytes()));
        h.bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.size_in_bytes()));
        // Clearing keeps the capacity, so later lists and frames on this thread reuse the
        // allocation.
        commands.clear();
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            commands.push_back({{cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w},
                                reinterpret_cast<std::uintptr_t>(cmd.TextureId),
                                cmd.VtxOffset,
                                cmd.IdxOffset,
                                cmd.ElemCount,
                                reinterpret_cast<std::uintptr_t>(cmd.UserCallback),
                                reinterpret_cast<std::uintptr_t>(cmd.UserCallbackData)});
        }
        h.bytes(commands.data(), commands.size() * sizeof(CommandFields));
    }
    return h.result();
}

}  // namespace kestrava
