/*
 * Plays scripted input into ImGui frame by frame and keeps what the last frame produced. Input is
 * stored in the driver or the ImGui IO; run() hands it to NewFrame, calls the draw callback,
 * renders, then stores the cursor, a probe of the draw data and the logged items. Clicking, key
 * strokes and pasting are short sequences of such frames, and lookups by label search the stored
 * items. The constructor sets global state (theme, accent, item log, font hook, current context)
 * that the destructor undoes.
 */
#include "ui/frame_driver.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "notify/toast_card_png.h"
#include "theme/accent.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/style.h"
#include "ui/scene.h"

namespace kestrava::test {

namespace {

// One font set per scale for the whole test program: building one takes a good
// part of a second. Never destroyed, so no exit-time destructor runs after the
// font registry's.
FontSet& font_set(float scale) {
    static auto* sets = new std::map<float, std::unique_ptr<FontSet>>;
    auto& set = (*sets)[scale];
    if (!set) set = std::make_unique<FontSet>(scale);
    return *set;
}

// Code points of UTF-8 text; a malformed byte counts as U+FFFD.
std::vector<unsigned int> code_points(std::string_view utf8) {
    std::vector<unsigned int> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length; a stray continuation byte gives 0.
        // For C3 A9, 0xC3 >> 5 is 6, so length 2; the mask 0x7F >> 2 leaves 3, and (3 << 6) | 0x29
        // is U+00E9.
        int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text skips one byte at a time: a final E2 82 gives
        // two U+FFFD.
        if (length == 0 || i + length > utf8.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        unsigned int value = length == 1 ? c : c & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

// ImGui finds its named keys in KeysDown through this map; without the V entry, paste() would not
// reach a text field.
void set_key_map(ImGuiIO& io) {
    // The GLFW backend's map, so key codes in tests are GLFW's.
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

void set_mods(ImGuiIO& io, int mods) {
    io.KeyCtrl = (mods & GLFW_MOD_CONTROL) != 0;
    io.KeyShift = (mods & GLFW_MOD_SHIFT) != 0;
    io.KeyAlt = (mods & GLFW_MOD_ALT) != 0;
    io.KeySuper = (mods & GLFW_MOD_SUPER) != 0;
}

}  // namespace

std::string ui_artefacts_folder() {
    const char* scratch = std::getenv("KESTRAVA_TEST_SCRATCH");
    std::filesystem::path base = scratch != nullptr && *scratch != '\0' ? scratch : "/tmp";
    return (base / "artefacts" / "ui").string();
}

FrameDriver::FrameDriver() : FrameDriver(Options{}) {}

FrameDriver::FrameDriver(Options options) : options_(options) {
    saved_theme_ = theme_index.load();
    saved_accent_ = accent_index.load();
    theme_index = options.theme;
    accent_index = options.accent;

    FontSet& fonts = font_set(options.scale);
    // CreateContext may leave an already current context in place, hence the explicit switch. The
    // atlas is passed in, so the context does not own it and destroying the context leaves it for
    // later drivers.
    previous_context_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext(fonts.atlas());
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file, no window state is loaded from or saved to disk between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = options.display;
    io.DisplayFramebufferScale = ImVec2(options.scale, options.scale);
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    set_key_map(io);
    // The callbacks are plain function pointers and cannot capture, so the driver's address
    // travels as user data and must stay fixed while the context lives.
    io.ClipboardUserData = this;
    io.GetClipboardTextFn = [](void* self) {
        return static_cast<FrameDriver*>(self)->clipboard_.c_str();
    };
    io.SetClipboardTextFn = [](void* self, const char* text) {
        static_cast<FrameDriver*>(self)->clipboard_ = text;
    };
    // No texture is uploaded here, so the atlas gets a nonzero id. A later driver of the same
    // scale shares the atlas and finds the id already set.
    if (io.Fonts->TexID == ImTextureID{}) io.Fonts->TexID = reinterpret_cast<ImTextureID>(1);
    install_theme(fonts);
    set_item_log(true);
    set_unbaked_font_hook([](Family family, float points) {
        ADD_FAILURE() << "a font size that is not baked: " << family_name(family) << " " << points;
    });
}

FrameDriver::~FrameDriver() {
    if (testing::Test::HasFailure() && !probe_.empty()) {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "frame";
        // Parameterised tests have slashes in their names, which would point into folders that do
        // not exist: Suite/Case.Test/0 becomes Suite_Case.Test_0.
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        std::filesystem::path folder = ui_artefacts_folder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        (void)write_card_png(probe_.raster(), folder / (name + ".png"));
    }
    set_unbaked_font_hook({});
    set_item_log(false);
    ImGui::DestroyContext(context_);
    // Destroying the current context leaves none current, so the earlier one is restored after it.
    ImGui::SetCurrentContext(previous_context_);
    theme_index = saved_theme_;
    accent_index = saved_accent_;
}

void FrameDriver::run(const std::function<void()>& draw, bool in_window) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = next_delta_;
    // An advance() lasts one frame: after advance(0.5f), frames(3, draw) steps 0.5, 1/60 and 1/60
    // seconds.
    next_delta_ = 1.0f / 60.0f;
    io.MousePos = mouse_;
    for (int b = 0; b < 5; ++b) io.MouseDown[b] = buttons_[b];
    ImGui::NewFrame();
    if (in_window) {
        scene_window(draw);
    } else {
        draw();
    }
    ImGui::Render();
    // Read before the next NewFrame, which resets the cursor to the arrow and ends the validity of
    // the draw data.
    cursor_ = ImGui::GetMouseCursor();
    probe_ = DrawProbe(*ImGui::GetDrawData(), io.Fonts);
    {
        auto pass = logged_items();
        // Replacing the items invalidates pointers and references from find_item() and item(), so
        // they last only until the next frame.
        items_.assign(pass.begin(), pass.end());
    }
    ++frame_count_;
}

void FrameDriver::frame(const std::function<void()>& draw) { run(draw, true); }
void FrameDriver::frame_raw(const std::function<void()>& draw) { run(draw, false); }

void FrameDriver::frames(int n, const std::function<void()>& draw) {
    for (int i = 0; i < n; ++i) frame(draw);
}

void FrameDriver::advance(float seconds) { next_delta_ = seconds; }

void FrameDriver::move_mouse(ImVec2 points) { mouse_ = points; }
// The button must be 0 to 4; it stays down over all following frames until release().
void FrameDriver::press(int button) { buttons_[button] = true; }
void FrameDriver::release(int button) { buttons_[button] = false; }

void FrameDriver::click(ImVec2 at, const std::function<void()>& draw) {
    move_mouse(at);
    frame(draw);
    // ImGui detects clicks by comparing button state between frames, so down and up each need a
    // frame.
    press();
    frame(draw);
    release();
    frame(draw);
}

void FrameDriver::click(std::string_view label, const std::function<void()>& draw, int nth) {
    if (frame_count_ == 0) frame(draw);
    const LoggedItem* found = find_item(label, nth);
    // A failed assertion returns from this function only; the calling test goes on.
    ASSERT_NE(found, nullptr) << "no item \"" << label << "\" (" << nth << ") to click";
    click(found->centre(), draw);
}

void FrameDriver::key(int glfw_key, const std::function<void()>& draw, int mods) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    set_mods(io, mods);
    // KeysDown and the modifiers live in the IO, not in the driver, so they are cleared by hand
    // before the second frame.
    io.KeysDown[glfw_key] = true;
    frame(draw);
    io.KeysDown[glfw_key] = false;
    set_mods(io, 0);
    frame(draw);
}

void FrameDriver::type(std::string_view utf8, const std::function<void()>& draw) {
    ImGui::SetCurrentContext(context_);
    // As the GLFW backend hands characters over: whole code points.
    for (unsigned int c : code_points(utf8)) ImGui::GetIO().AddInputCharacter(c);
    frame(draw);
}

void FrameDriver::paste(std::string_view utf8, const std::function<void()>& draw) {
    clipboard_ = std::string(utf8);
    key(GLFW_KEY_V, draw, GLFW_MOD_CONTROL);
}

const LoggedItem* FrameDriver::find_item(std::string_view label, int nth) const {
    for (const LoggedItem& item : items_) {
        // The count drops only on a label match: with nth 1 the first match lowers it to 0 and the
        // second is returned. A negative nth finds nothing.
        if (item.label == label && nth-- == 0) return &item;
    }
    return nullptr;
}

const LoggedItem& FrameDriver::item(std::string_view label, int nth) const {
    const LoggedItem* found = find_item(label, nth);
    if (found == nullptr) {
        ADD_FAILURE() << "no item \"" << label << "\" (" << nth << ") in the last frame";
        // ADD_FAILURE does not stop the test, so the caller still needs a valid reference; this
        // empty item outlives the call.
        static const LoggedItem none{};
        return none;
    }
    return *found;
}

std::vector<LoggedItem> FrameDriver::items(WidgetKind kind) const {
    std::vector<LoggedItem> out;
    for (const LoggedItem& item : items_) {
        if (item.kind == kind) out.push_back(item);
    }
    return out;
}

}  // namespace kestrava::test
