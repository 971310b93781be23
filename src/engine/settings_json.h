// config.json's text: the strict reader and the byte-exact pretty writer.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/settings.h"

namespace kestrava {

// Reads config.json's bytes: an object (known keys once each, unknown keys
// skipped) or an array of at most 35 values in field order; anything else is an
// error and the whole file counts as damaged. `defaults` fill absent fields.
std::expected<Settings, std::string> deserialize_settings(std::string_view bytes,
                                                          const Settings& defaults);
std::expected<Settings, std::string> deserialize_settings(std::string_view bytes);

// The config.json text: "{", one line per field, "}" with no final line feed.
std::string serialize_settings(const Settings& settings);

}  // namespace kestrava
