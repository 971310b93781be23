/*
 * Maps each microphone mode to its fixed text, with "Off" for a value outside the enum, and builds
 * the default record, whose out_dir is looked up at run time.
 */
#include "engine/settings.h"

#include "platform/user_dirs.h"

namespace kestrava {

std::string_view mic_mode_name(MicMode mode) {
    switch (mode) {
        case MicMode::Off:
            return "Off";
        case MicMode::Always:
            return "Always";
        case MicMode::PushToTalk:
            return "PushToTalk";
    }
    return "Off";
}

Settings default_settings() {
    Settings s;
    s.out_dir = default_media_root().string();
    return s;
}

}  // namespace kestrava
