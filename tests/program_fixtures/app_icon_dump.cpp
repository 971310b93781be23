// Writes the program icon at the size given (default 32) as raw RGBA to stdout, for
// the end-to-end comparison with the tray's PNG.
#include <cstdio>
#include <cstdlib>

#include "theme/app_icon.h"

int main(int argc, char** argv) {
    const int size = argc > 1 ? std::atoi(argv[1]) : 32;
    const auto pixels = kestrava::render_app_icon(size);
    return std::fwrite(pixels.data(), 1, pixels.size(), stdout) == pixels.size() ? 0 : 1;
}
