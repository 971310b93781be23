// The config.json members beyond texts and booleans: unsigned numbers and the
// microphone mode, written through the state files' JSON object writer.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/settings.h"
#include "platform/json_writer.h"

namespace kestrava {

// Each appends one member to the open object; with an in-memory output they
// cannot fail and return true.
bool json_field_u32(JsonObjectWriter& w, std::string_view key, std::uint32_t value);
bool json_field_u64(JsonObjectWriter& w, std::string_view key, std::uint64_t value);
bool json_field_mic_mode(JsonObjectWriter& w, std::string_view key, MicMode value);

}  // namespace kestrava
