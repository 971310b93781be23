// The dialogs a row of the Cloud list opens, made from the title as the row draws
// it: the rename field starts with its first 100 characters, the delete question
// names it cut to 100 characters and "…", so a long or broken title cannot push
// the dialog's buttons out of the window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "main/dialog.h"

namespace kestrava {

// The first `count` characters of the text (invalid UTF-8 becomes U+FFFD first).
std::string first_characters(std::string_view text, std::size_t count);

// The display title cut to 100 characters, "…" added when something was cut.
std::string cloud_title_in_question(std::string_view title);

// The dialogs of the video `id` whose title the site sent (or the row drew) as
// `title`.
Dialog rename_on_youtube_dialog(std::string id, std::string_view title);
Dialog delete_cloud_video_dialog(std::string id, std::string_view title);

}  // namespace kestrava
