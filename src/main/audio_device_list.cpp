/*
 * Moves each listed device's key and friendly name into a pair, keeping the order that
 * list_audio_devices returns.
 */
#include "main/audio_device_list.h"

#include "engine/audio_sources.h"

namespace kestrava {

std::vector<AudioDeviceChoice> collect_audio_devices() {
    std::vector<AudioDeviceChoice> choices;
    for (AudioDevice& device : list_audio_devices())
        choices.emplace_back(std::move(device.key), std::move(device.name));
    return choices;
}

}  // namespace kestrava
