// The pages of the settings window. Each draws its cards into the content column
// of the open window and edits the pass's working copy of the settings; the window
// calls the one of the open page and closes its last card afterwards.
#pragma once

#include "engine/settings.h"

namespace kestrava {

struct App;

// "Запись": source, quality, resolution, frame rate, codec, replay length.
void recording_page(App& app, Settings& settings);
// "Микрофон": the system sound, the microphone mode and device.
void microphone_page(App& app, Settings& settings);
// "Горячие клавиши": the three shortcuts, push-to-talk and the fixed keys.
void hotkeys_page(App& app, Settings& settings);
// "Хранилище": the replay folder, the disk usage and the automatic cleanup.
void storage_page(App& app, Settings& settings);
// "Облако": the linked YouTube channel, the sign-in, the default privacy of uploads
// and the problems the YouTube client collected.
void cloud_page(App& app);
// "Общие": autostart, toasts and sounds.
void general_page(App& app, Settings& settings);
// "Оформление": the colour theme and the accent.
void appearance_page(Settings& settings);
// "О программе": the program's icon, version, FFmpeg and links.
void about_page(App& app);

}  // namespace kestrava
