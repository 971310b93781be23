// Font faces from fontconfig and the baked font set, under fixture configurations
// that see only links to Debian's Open Sans and DejaVu files.
#include "theme/fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "theme/font_files.h"
#include "theme/icons.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Both folder names end in a slash because file names are appended to them by plain string
// concatenation.
constexpr const char* kOpenSans = "/usr/share/fonts/truetype/open-sans/";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// A private folder with links to chosen font files and a fonts.conf that sees
// only them; removed at the end.
class FontFixture {
   public:
    // `rules` go into fonts.conf as they are (e.g. renaming families at scan time).
    explicit FontFixture(const std::vector<std::string>& files, const std::string& rules = "") {
        // mkdtemp writes the unique suffix over the X's, so this has to be a writable array. The
        // pointer it returns refers to this local buffer, which is why root_ copies the text.
        char pattern[] = "/tmp/kestrava-test.XXXXXX";
        const char* made = mkdtemp(pattern);
        // ASSERT_NE returns from the function with a value, which a constructor does not allow, so
        // a failure is only recorded here.
        EXPECT_NE(made, nullptr);
        root_ = made != nullptr ? made : "/tmp";
        fs::create_directory(root_ / "fonts");
        for (const auto& file : files) {
            // Each link keeps the file name of its target, which is what file_name() compares
            // later. Creating a link succeeds even when the target is missing, so an absent font
            // package shows up as a missing face. Two entries with the same file name would throw.
            fs::create_symlink(file, root_ / "fonts" / fs::path(file).filename());
        }
        std::ofstream conf(root_ / "fonts.conf");
        // The cache directory also lies under root_, so fontconfig's scan results stay out of the
        // user's cache and disappear with the fixture. The extra rules go in last, inside the root
        // element.
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                "\"urn:fontconfig:fonts.dtd\">\n"
             << "<fontconfig>\n  <dir>" << (root_ / "fonts").string() << "</dir>\n"
             << "  <cachedir>" << (root_ / "cache").string() << "</cachedir>\n"
             << rules << "</fontconfig>\n";
        // Closing flushes the stream; without it load_font_config could read an incomplete file,
        // since `conf` lives until the constructor ends.
        conf.close();
        config_ = load_font_config((root_ / "fonts.conf").string());
        EXPECT_NE(config_, nullptr);
    }
    ~FontFixture() {
        // The fixture owns the configuration. It stays null when loading failed, and then there is
        // nothing to destroy.
        if (config_ != nullptr) FcConfigDestroy(config_);
        std::error_code ignored;
        // The overload with an error code does not throw on file system errors; an exception
        // leaving a destructor would end the whole test program.
        fs::remove_all(root_, ignored);
    }
    // A copy would destroy the same configuration twice and delete the folder while the other
    // object still uses it.
    FontFixture(const FontFixture&) = delete;
    FontFixture& operator=(const FontFixture&) = delete;

    // The pointer is borrowed and stays valid only as long as the fixture. Tests declare the
    // fixture first, so a FontSet built from it is destroyed before it.
    FcConfig* config() const { return config_; }

   private:
    fs::path root_;
    FcConfig* config_ = nullptr;
};

// Bold is included beside Semibold so that a search which prefers the heavier weight would be
// noticed.
std::vector<std::string> open_sans_files() {
    return {std::string(kOpenSans) + "OpenSans-Regular.ttf",
            std::string(kOpenSans) + "OpenSans-Semibold.ttf",
            std::string(kOpenSans) + "OpenSans-Bold.ttf"};
}

// This set has a bold but no semibold, which is what leaves the bold face unset in the tests
// below.
std::vector<std::string> dejavu_files() {
    return {std::string(kDejaVu) + "DejaVuSans.ttf", std::string(kDejaVu) + "DejaVuSans-Bold.ttf",
            std::string(kDejaVu) + "DejaVuSansMono.ttf"};
}

// A missing face becomes "(none)", so a comparison fails with a readable text instead of reading
// an empty optional.
std::string file_name(const std::optional<FontFace>& face) {
    return face ? fs::path(face->file).filename().string() : "(none)";
}

TEST(FontFacesTest, OpenSansOnlyGivesRegularAndSemibold) {
    FontFixture fixture(open_sans_files());
    const FontFaces faces = find_font_faces(fixture.config());
    EXPECT_EQ(file_name(faces.regular), "OpenSans-Regular.ttf");
    EXPECT_EQ(file_name(faces.bold), "OpenSans-Semibold.ttf");
}

TEST(FontFacesTest, DejaVuOnlyRefusesTheStandInsAndTakesTheSansMatch) {
    FontFixture fixture(dejavu_files());
    const FontFaces faces = find_font_faces(fixture.config());
    // fontconfig answers "Segoe UI" with DejaVu; that is not taken as Segoe UI,
    // and DejaVu Sans Bold is not a semibold of the wanted families.
    EXPECT_EQ(file_name(faces.regular), "DejaVuSans.ttf");
    EXPECT_FALSE(faces.bold.has_value()) << file_name(faces.bold);
    EXPECT_EQ(file_name(faces.monospace), "DejaVuSansMono.ttf");
}

// Open Sans renamed at scan time: Regular as "Segoe UI", Semibold as the legacy
// family "Segoe UI Semibold".
constexpr const char* kSegoeRenames = R"(
  <match target="scan">
    <test name="family"><string>Open Sans</string></test>
    <test name="weight"><const>semibold</const></test>
    <edit name="family" mode="assign" binding="same"><string>Segoe UI Semibold</string></edit>
  </match>
  <match target="scan">
    <test name="family"><string>Open Sans</string></test>
    <test name="weight"><const>regular</const></test>
    <edit name="family" mode="assign" binding="same"><string>Segoe UI</string></edit>
  </match>
)";

// The renaming rules change only the family names fontconfig reports, not the files, so each face
// is checked twice: by file name for the font picked and by family for the name it was found
// under. DejaVu is added to give the search other candidates.
TEST(FontFacesTest, SegoeUiAndItsSemiboldFamilyComeFirst) {
    std::vector<std::string> files = open_sans_files();
    for (auto& f : dejavu_files()) files.push_back(f);
    FontFixture fixture(files, kSegoeRenames);
    const FontFaces faces = find_font_faces(fixture.config());
    EXPECT_EQ(file_name(faces.regular), "OpenSans-Regular.ttf");
    EXPECT_EQ(faces.regular->family, "Segoe UI");
    EXPECT_EQ(file_name(faces.bold), "OpenSans-Semibold.ttf");
    EXPECT_EQ(faces.bold->family, "Segoe UI Semibold");
}

TEST(FontFacesTest, NoFontsMeansTheBuiltInFontAndOneLine) {
    FontFixture fixture({});
    // Capturing starts after the fixture is built, so only output of the search itself is counted.
    testing::internal::CaptureStderr();
    const FontFaces faces = find_font_faces(fixture.config());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(faces.regular.has_value());
    EXPECT_FALSE(faces.bold.has_value());
    EXPECT_FALSE(faces.monospace.has_value());
    // Counting newlines counts lines: three missing faces together must give one message, not one
    // each.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(FontSetTest, EveryTextFontHasTheNeededCharactersAndTheIcons) {
    std::vector<std::string> files = open_sans_files();
    for (auto& f : dejavu_files()) files.push_back(f);
    FontFixture fixture(files);
    const FontSet fonts(1.0f, fixture.config());
    EXPECT_EQ(file_name(fonts.faces().regular), "OpenSans-Regular.ttf");

    // No entry is above U+FFFD, so the casts to ImWchar below lose nothing even where that type
    // has 16 bits.
    const char32_t needed[] = {U'Ж', U'«', U'—', U'…', U'←',   U'→', U'↑',
                               U'↓', U'≈', U'×', U'‹', 0xFFFD, U'a', U'я'};
    struct Baked {
        Family family;
        float points;
    };
    // Regular and Bold share one list of sizes while Monospace has its own. Every pair is
    // collected first so that one loop can check them all.
    std::vector<Baked> text_fonts;
    for (float p : kTextSizes) text_fonts.push_back({Family::Regular, p});
    for (float p : kTextSizes) text_fonts.push_back({Family::Bold, p});
    for (float p : kMonospaceSizes) text_fonts.push_back({Family::Monospace, p});
    for (const auto& baked : text_fonts) {
        ImFont* f = fonts.find(baked.family, baked.points);
        // A missing font ends the test here, because the loops below dereference the pointer.
        ASSERT_NE(f, nullptr) << family_name(baked.family) << " " << baked.points;
        for (const char32_t c : needed) {
            // FindGlyph would return the fallback glyph for a missing character and hide the gap;
            // this variant returns null.
            const ImFontGlyph* glyph = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
            EXPECT_TRUE(glyph != nullptr && glyph->Visible)
                << family_name(baked.family) << " " << baked.points << " U+" << std::hex
                << static_cast<unsigned>(c);
        }
        for (const char16_t c : icon_code_points()) {
            const ImFontGlyph* glyph = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
            // Icons must also have a positive width, so an empty box in the font does not pass as
            // an icon.
            EXPECT_TRUE(glyph != nullptr && glyph->Visible && glyph->X1 > glyph->X0)
                << family_name(baked.family) << " " << baked.points << " icon U+" << std::hex
                << static_cast<unsigned>(c);
        }
    }
    for (float size : kIconSizes) {
        // Icon fonts are looked up at 1.15 times their nominal size: a size of 20 would be found
        // at 23 points.
        ImFont* f = fonts.find(Family::Icons, 1.15f * size);
        ASSERT_NE(f, nullptr) << size;
        // The count is pinned, so adding or removing an icon means changing this number too.
        EXPECT_EQ(icon_code_points().size(), 30u);
        for (const char16_t c : icon_code_points()) {
            EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
        }
    }
}

TEST(FontSetTest, BoldExistsWithoutASemiboldFaceAndTextIsBakedAtPointsTimesScale) {
    FontFixture fixture(dejavu_files());
    const FontSet fonts(1.5f, fixture.config());
    // Sizes are asked for in unscaled points, although the set was built at scale 1.5.
    ImFont* bold = fonts.find(Family::Bold, 13.0f);
    ImFont* regular = fonts.find(Family::Regular, 13.0f);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(regular, nullptr);
    // Without a semibold face Bold is still a font object of its own, not a second name for
    // Regular.
    EXPECT_NE(bold, regular);
    // 13 points times the scale 1.5 gives 19.5 pixels.
    EXPECT_FLOAT_EQ(bold->FontSize, 19.5f);
    // The same face: the same advance for the same letter.
    EXPECT_FLOAT_EQ(bold->FindGlyph(U'Ж')->AdvanceX, regular->FindGlyph(U'Ж')->AdvanceX);
}

TEST(FontSetTest, EmptyConfigurationStillBakesEveryFamilyWithTheIcons) {
    FontFixture fixture({});
    // The message about missing fonts is captured only to keep it out of the test output; its text
    // is dropped below.
    testing::internal::CaptureStderr();
    const FontSet fonts(1.0f, fixture.config());
    testing::internal::GetCapturedStderr();
    for (Family family : {Family::Regular, Family::Bold, Family::Monospace}) {
        // Monospace is asked for at 12.5 because its sizes come from a separate list.
        ImFont* f = fonts.find(family, family == Family::Monospace ? 12.5f : 13.5f);
        ASSERT_NE(f, nullptr);
        EXPECT_NE(f->FindGlyphNoFallback('A'), nullptr);
        EXPECT_NE(f->FindGlyphNoFallback(icon_code_point(Icon::Close)), nullptr);
    }
}

TEST(FontSetTest, UnbakedSizeGivesTheNearestWithOneLineAndTheHook) {
    FontFixture fixture(open_sans_files());
    const FontSet fonts(1.0f, fixture.config());
    std::vector<float> asked;
    // The hook is shared by the whole program and holds a reference to `asked`, so it has to be
    // cleared before this test returns.
    set_unbaked_font_hook([&](Family, float points) { asked.push_back(points); });
    testing::internal::CaptureStderr();
    // 13.3 is not baked and 13.5 is the nearest size. The second, equal request checks that the
    // line on stderr is not repeated although the hook runs again; the exact request for 20 must
    // cause neither.
    ImFont* f = fonts.font(Family::Regular, 13.3f);
    ImFont* again = fonts.font(Family::Regular, 13.3f);
    ImFont* exact = fonts.font(Family::Bold, 20.0f);
    const std::string err = testing::internal::GetCapturedStderr();
    set_unbaked_font_hook({});
    EXPECT_EQ(f, fonts.find(Family::Regular, 13.5f));
    EXPECT_EQ(again, f);
    EXPECT_EQ(exact, fonts.find(Family::Bold, 20.0f));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Exact comparison of floats works here because the hook receives the requested size
    // unrounded.
    EXPECT_EQ(asked, (std::vector<float>{13.3f, 13.3f}));
}

TEST(FontSetTest, ContextOnTheAtlasFindsItsSet) {
    FontFixture fixture(open_sans_files());
    const FontSet fonts(2.0f, fixture.config());
    // A context created on an existing atlas does not own it, so destroying the context leaves the
    // atlas to the set. With no other context present, the new one also becomes current.
    ImGuiContext* context = ImGui::CreateContext(fonts.atlas());
    EXPECT_EQ(current_font_set(), &fonts);
    EXPECT_EQ(font(Family::Bold, 14.0f), fonts.find(Family::Bold, 14.0f));
    ImGui::DestroyContext(context);
    // With no current context there is no set to find, and the lookup answers null.
    EXPECT_EQ(font(Family::Bold, 14.0f), nullptr);
}

}  // namespace
}  // namespace kestrava
