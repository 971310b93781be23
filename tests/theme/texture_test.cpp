// The texture holder against a recording backend: what reaches the GPU and when.
#include "theme/texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrava {
namespace {

// Stands in for the GPU: each call becomes one line of text with the handle and, where given, the
// size, so a test can compare the whole sequence at once. The pixels are ignored.
class RecordingBackend final : public TextureBackend {
   public:
    std::vector<std::string> calls;
    // Handles count up and are not reused, so the log tells a replaced texture from one updated in
    // place.
    std::uintptr_t next = 1;

    std::uintptr_t create(int w, int h, std::span<const std::uint8_t>) override {
        calls.push_back("create " + std::to_string(next) + " " + std::to_string(w) + "x" +
                        std::to_string(h));
        return next++;
    }
    void update(std::uintptr_t t, int w, int h, std::span<const std::uint8_t>) override {
        calls.push_back("update " + std::to_string(t) + " " + std::to_string(w) + "x" +
                        std::to_string(h));
    }
    void destroy(std::uintptr_t t) override { calls.push_back("destroy " + std::to_string(t)); }
};

class TextureTest : public testing::Test {
   protected:
    // The backend is registered for the whole program, so the destructor must unregister it. Its
    // body runs before the member is destroyed, which leaves no moment with a dangling pointer.
    TextureTest() { set_texture_backend(&backend); }
    ~TextureTest() override { set_texture_backend(nullptr); }
    RecordingBackend backend;
};

// Four bytes per pixel; the value 7 has no meaning, since the backend does not look at it.
std::vector<std::uint8_t> pixels(int w, int h) { return std::vector<std::uint8_t>(w * h * 4, 7); }

TEST_F(TextureTest, SameSizeUpdatesInPlaceAnotherSizeReplaces) {
    {
        // The inner scope ends the texture's life before the log is compared, so its final release
        // is in the list.
        Texture t;
        EXPECT_TRUE(t.empty());
        t.upload(4, 2, pixels(4, 2));
        t.upload(4, 2, pixels(4, 2));
        t.upload(3, 3, pixels(3, 3));
        EXPECT_EQ(t.width(), 3);
        EXPECT_EQ(t.height(), 3);
        EXPECT_FALSE(t.empty());
    }
    // On a change of size the old texture is destroyed before the new one is created, so the two
    // do not exist together.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"create 1 4x2", "update 1 4x2", "destroy 1",
                                                       "create 2 3x3", "destroy 2"}));
}

TEST_F(TextureTest, WrongByteCountUploadsNothing) {
    Texture t;
    // 4 by 3 pixels are 48 bytes where 4 by 4 need 64.
    t.upload(4, 4, pixels(4, 3));
    // The byte count matches here, as zero pixels need zero bytes, but an empty size is refused as
    // well.
    t.upload(0, 4, {});
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(backend.calls.empty());
}

TEST_F(TextureTest, MovedTextureIsFreedOnce) {
    {
        Texture a;
        a.upload(1, 1, pixels(1, 1));
        Texture b(std::move(a));
        Texture c;
        c.upload(2, 1, pixels(2, 1));
        // The assignment first releases the texture `c` held, number 2, then takes over number 1.
        // The emptied `a` and `b` release nothing at the end of the scope.
        c = std::move(b);
        EXPECT_EQ(c.width(), 1);
    }
    EXPECT_EQ(backend.calls,
              (std::vector<std::string>{"create 1 1x1", "create 2 2x1", "destroy 2", "destroy 1"}));
}

// The frame draws again whenever a texture's pixels may have changed: every
// creation, update and release moves the count; a refused upload does not.
TEST_F(TextureTest, GenerationMovesWithEveryChangeOfPixels) {
    // The count is shared by the program and moved by other tests, so the checks are relative to
    // its value here.
    const std::uint64_t start = texture_generation();
    {
        Texture t;
        t.upload(4, 2, pixels(4, 2));
        EXPECT_EQ(texture_generation(), start + 1);
        t.upload(4, 2, pixels(4, 2));
        EXPECT_EQ(texture_generation(), start + 2);
        t.upload(4, 4, pixels(4, 3));
        EXPECT_EQ(texture_generation(), start + 2);
        t.upload(3, 3, pixels(3, 3));  // released, then made anew
        EXPECT_EQ(texture_generation(), start + 4);
    }
    EXPECT_EQ(texture_generation(), start + 5);
}

}  // namespace
}  // namespace kestrava
