// The golden-image rule shared by the toast cards and the window goldens: at most
// 0.2 % of the pixels may differ by more than 2 levels in any channel, and no
// channel by more than 32. Images are in the card layout (4 bytes a pixel).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "notify/toast_card.h"

namespace kestrava::test {

struct ImageComparison {
    std::size_t pixels = 0;
    std::size_t off_by_more_than_2 = 0;
    int worst = 0;
    bool same_size = true;
    bool ok = false;
    ToastCard difference;  // opaque grey, brighter where the images differ more

    std::string summary() const;
};

ImageComparison compare_images(const ToastCard& actual, const ToastCard& expected);

// Compares and, when the rule fails, writes <name>.actual.png and
// <name>.difference.png into `artefacts` (created when missing).
ImageComparison compare_and_keep(const ToastCard& actual, const ToastCard& expected,
                                 const std::filesystem::path& artefacts, const std::string& name);

}  // namespace kestrava::test
