// The one holder of GL textures: RGBA8 pictures with linear filtering, updated in
// place while their size stays, freed with the holder. The backend can be
// replaced, so tests record uploads without GL. A generation count tells the
// frame whether any texture's pixels changed since it last drew.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>

namespace kestrava {

class TextureBackend {
   public:
    virtual ~TextureBackend() = default;
    // A new texture of w × h with the pixels (rows top to bottom); 0 on failure.
    virtual std::uintptr_t create(int width, int height, std::span<const std::uint8_t> rgba) = 0;
    // New pixels of the same size.
    virtual void update(std::uintptr_t texture, int width, int height,
                        std::span<const std::uint8_t> rgba) = 0;
    virtual void destroy(std::uintptr_t texture) = 0;
};

// The backend textures use from now on; null puts OpenGL back. Textures made
// before keep the backend they were made with.
void set_texture_backend(TextureBackend* backend);

// Counts every texture made, updated or freed through a holder: a frame whose draw
// data is unchanged still looks different when this moved since it was drawn.
std::uint64_t texture_generation();

class Texture {
   public:
    Texture() = default;
    ~Texture();
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Uploads w × h RGBA pixels (w × h × 4 bytes, else nothing happens): in place
    // when the size is unchanged, else into a new texture.
    void upload(int width, int height, std::span<const std::uint8_t> rgba);

    bool empty() const { return handle_ == 0; }
    ImTextureID id() const;
    int width() const { return width_; }
    int height() const { return height_; }

   private:
    void release();

    TextureBackend* backend_ = nullptr;
    std::uintptr_t handle_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace kestrava
