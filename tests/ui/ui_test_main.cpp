// main() of every window test program: the fixed font set and a fontconfig cache in
// the build tree are put in place before anything starts fontconfig.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("FONTCONFIG_FILE", KESTRAVA_UI_FONTS_CONF, 1);
    setenv("XDG_CACHE_HOME", KESTRAVA_UI_CACHE, 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
