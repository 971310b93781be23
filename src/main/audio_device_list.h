// The microphone list the window offers: (stored key, name shown) of every input
// device the sound server has now.
#pragma once

#include <vector>

#include "main/app.h"

namespace kestrava {

// Empty without a sound server or input devices.
std::vector<AudioDeviceChoice> collect_audio_devices();

}  // namespace kestrava
