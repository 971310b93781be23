/*
 * Keeps one picture per holder and sends its pixels through an exchangeable backend, OpenGL by
 * default. A holder remembers the backend that made its handle and uses it for updates and for
 * freeing, even after the current backend is replaced. Uploads and releases raise a shared
 * counter, which lets a caller notice changed pixels behind an unchanged texture id. The OpenGL
 * calls need a current context, also when a holder is destroyed.
 */
#include "theme/texture.h"

#include <GL/gl.h>

#include <atomic>
#include <utility>

namespace kestrava {

namespace {

class GlTextures final : public TextureBackend {
   public:
    std::uintptr_t create(int width, int height, std::span<const std::uint8_t> rgba) override {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        // The name stays 0 when GL could not make one; 0 is reported as failure and is also the
        // holder's mark for empty.
        if (texture == 0) return 0;
        // The binding is GL state shared with other drawing code, so it is saved here and put back
        // after the upload.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture);
        // GL's default minifying filter expects mipmaps. With level 0 alone the texture would be
        // incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Rows of 4-byte pixels are multiples of 4 long at any width, so this alignment adds no
        // padding and matches the tightly packed input.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return texture;
    }

    void update(std::uintptr_t texture, int width, int height,
                std::span<const std::uint8_t> rgba) override {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Writes into the existing storage, so the texture name stays the same and ids already
        // handed out remain usable.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    }

    void destroy(std::uintptr_t texture) override {
        const auto name = static_cast<GLuint>(texture);
        glDeleteTextures(1, &name);
    }
};

TextureBackend* gl_backend() {
    static GlTextures gl;
    return &gl;
}

// Textures live on the UI thread; the count is atomic only so that reading it
// never races with a test's backend.
std::atomic<std::uint64_t> generation{0};

// Relaxed order is enough because the count publishes no other data.
void note_change() { generation.fetch_add(1, std::memory_order_relaxed); }

// Returns a reference to the pointer itself, so set_texture_backend can assign through it.
TextureBackend*& current_backend() {
    static TextureBackend* backend = gl_backend();
    return backend;
}

}  // namespace

// The pointer is kept but not owned: a backend must outlive the textures made with it, since their
// release calls back into it.
void set_texture_backend(TextureBackend* backend) {
    current_backend() = backend != nullptr ? backend : gl_backend();
}

std::uint64_t texture_generation() { return generation.load(std::memory_order_relaxed); }

Texture::~Texture() { release(); }

Texture::Texture(Texture&& other) noexcept
    : backend_(std::exchange(other.backend_, nullptr)),
      handle_(std::exchange(other.handle_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    // Without this check a self-move would free the texture that is being kept.
    if (this != &other) {
        release();
        backend_ = std::exchange(other.backend_, nullptr);
        handle_ = std::exchange(other.handle_, 0);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

void Texture::upload(int width, int height, std::span<const std::uint8_t> rgba) {
    // The sides are widened before multiplying, so large sizes do not overflow int. A 2 × 3
    // picture needs exactly 24 bytes; a rejected upload leaves the old picture in place.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return;
    }
    if (handle_ != 0 && width == width_ && height == height_) {
        backend_->update(handle_, width, height, rgba);
        note_change();
        return;
    }
    // Must come before backend_ is replaced, or the old handle would go to the wrong backend. If
    // creation then fails, the holder is left empty.
    release();
    backend_ = current_backend();
    handle_ = backend_->create(width, height, rgba);
    note_change();
    if (handle_ != 0) {
        width_ = width;
        height_ = height;
    }
}

ImTextureID Texture::id() const {
    return reinterpret_cast<ImTextureID>(handle_);  // NOLINT: ImGui's id is a pointer
}

void Texture::release() {
    if (handle_ != 0 && backend_ != nullptr) {
        backend_->destroy(handle_);
        note_change();
    }
    // Clearing the handle makes a second release harmless; backend_ may stay, as the next upload
    // sets it again.
    handle_ = 0;
    width_ = 0;
    height_ = 0;
}

}  // namespace kestrava
