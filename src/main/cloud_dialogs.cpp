/*
 * Prepares the titles for the Cloud list's dialogs, cutting them by character and not by byte so
 * that Cyrillic text is never split inside a letter.
 */
#include "main/cloud_dialogs.h"

#include <utility>

#include "platform/text.h"
#include "theme/title_field.h"
#include "youtube/cloud_video_fields.h"

namespace kestrava {

std::string first_characters(std::string_view text, std::size_t count) {
    std::string whole = lossy_utf8(text);
    std::size_t seen = 0;
    for (std::size_t at = 0; at < whole.size(); ++at) {
        if ((static_cast<unsigned char>(whole[at]) & 0xC0) == 0x80) continue;
        // Reached at the first byte of the character after the last wanted one: "Привет" with
        // count 2 is cut at byte 4, giving "Пр".
        if (seen == count) {
            whole.resize(at);
            break;
        }
        ++seen;
    }
    return whole;
}

std::string cloud_title_in_question(std::string_view title) {
    const std::string shown = cloud_display_title(title);
    std::string cut = first_characters(shown, kTitleLimit);
    // Compared with the repaired text, since replacing invalid bytes can change the length without
    // any cut.
    if (cut.size() < lossy_utf8(shown).size()) cut += "…";
    return cut;
}

Dialog rename_on_youtube_dialog(std::string id, std::string_view title) {
    return Dialog::RenameOnYoutube{std::move(id),
                                   first_characters(cloud_display_title(title), kTitleLimit)};
}

Dialog delete_cloud_video_dialog(std::string id, std::string_view title) {
    return Dialog::DeleteCloudVideo{std::move(id), cloud_title_in_question(title)};
}

}  // namespace kestrava
