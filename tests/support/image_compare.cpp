/*
 * Compares two cards pixel by pixel and decides whether they are close enough to count as equal. A
 * comparison gathers the counts, the worst deviation and a grey picture of the differences in one
 * result, which the summary turns into text for a failure message. The keeping variant runs the
 * same comparison and adds files on disk only when it fails.
 */
#include "support/image_compare.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "notify/toast_card_png.h"

namespace kestrava::test {

std::string ImageComparison::summary() const {
    if (!same_size) return "the images differ in size";
    return fmt::format("{} of {} pixels differ by more than 2, worst {}", off_by_more_than_2,
                       pixels, worst);
}

ImageComparison compare_images(const ToastCard& actual, const ToastCard& expected) {
    ImageComparison result;
    if (actual.width != expected.width || actual.height != expected.height ||
        actual.pixels.size() != expected.pixels.size()) {
        result.same_size = false;
        // The field still holds a picture, but no pixel was compared: the counts stay 0 and ok
        // stays false.
        result.difference = actual;
        return result;
    }
    result.difference = actual;
    result.pixels = actual.width * actual.height;
    // A pixel counts once, by its worst channel, alpha included.
    for (std::size_t i = 0; i < result.pixels; ++i) {
        int pixel_worst = 0;
        for (int c = 0; c < 4; ++c) {
            int d = std::abs(int{actual.pixels[i * 4 + c]} - int{expected.pixels[i * 4 + c]});
            pixel_worst = std::max(pixel_worst, d);
        }
        result.worst = std::max(result.worst, pixel_worst);
        if (pixel_worst > 2) ++result.off_by_more_than_2;
        // Eightfold brightness makes small deviations visible: 3 levels give 24, and from 32
        // levels on the value is capped at 255.
        auto level = static_cast<std::uint8_t>(std::min(255, pixel_worst * 8));
        result.difference.pixels[i * 4 + 0] = level;
        result.difference.pixels[i * 4 + 1] = level;
        result.difference.pixels[i * 4 + 2] = level;
        result.difference.pixels[i * 4 + 3] = 255;
    }
    // Whole-number form of the 0.2 % rule, free of rounding: of 10000 pixels 20 may be off (20000
    // <= 20000), while 21 fail.
    result.ok = result.off_by_more_than_2 * 1000 <= result.pixels * 2 && result.worst <= 32;
    return result;
}

ImageComparison compare_and_keep(const ToastCard& actual, const ToastCard& expected,
                                 const std::filesystem::path& artefacts, const std::string& name) {
    ImageComparison result = compare_images(actual, expected);
    if (!result.ok) {
        // Errors in creating the folder or writing the files are dropped, so the caller still gets
        // the comparison's own verdict.
        std::error_code ec;
        std::filesystem::create_directories(artefacts, ec);
        (void)write_card_png(actual, artefacts / (name + ".actual.png"));
        if (result.same_size) {
            (void)write_card_png(result.difference, artefacts / (name + ".difference.png"));
        }
    }
    return result;
}

}  // namespace kestrava::test
