// golden_compare ACTUAL.png EXPECTED.png ARTEFACT_DIR: compares two PNGs by the
// golden rule; on a mismatch writes ACTUAL's name .actual.png and .difference.png
// into the folder. Exit status 0 when they match, 1 when not, 2 on a usage or
// read error. For the scripts that take whole-window shots.
#include <cstdio>
#include <filesystem>

#include "notify/toast_card_png.h"
#include "support/image_compare.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: golden_compare ACTUAL.png EXPECTED.png ARTEFACT_DIR\n");
        return 2;
    }
    auto actual = kestrava::read_card_png(argv[1]);
    auto expected = kestrava::read_card_png(argv[2]);
    if (!actual || !expected) {
        std::fprintf(stderr, "%s\n", (!actual ? actual.error() : expected.error()).c_str());
        return 2;
    }
    const std::string name = std::filesystem::path(argv[1]).stem().string();
    auto comparison = kestrava::test::compare_and_keep(*actual, *expected, argv[3], name);
    std::printf("%s: %s\n", comparison.ok ? "match" : "MISMATCH", comparison.summary().c_str());
    return comparison.ok ? 0 : 1;
}
