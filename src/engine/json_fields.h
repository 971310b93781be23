// The pretty-printed JSON object writer shared by config.json and the YouTube
// state files: two-space indent, "key": value, one member per line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings.h"

namespace kestrava {

class JsonObjectWriter {
   public:
    explicit JsonObjectWriter(std::string& out) : out_(out) {}

    void open_object();
    void close_object();
    // Writes the separator, indent and key of the next member.
    void begin_member(std::string_view key);

    std::string& out() { return out_; }

   private:
    struct Level {
        bool first = true;
        bool has_members = false;
    };
    std::string& out_;
    std::vector<Level> levels_;
};

// Each appends one member to the open object; with an in-memory output they
// cannot fail and return true.
bool json_field_str(JsonObjectWriter& w, std::string_view key, std::string_view value);
bool json_field_bool(JsonObjectWriter& w, std::string_view key, bool value);
bool json_field_u32(JsonObjectWriter& w, std::string_view key, std::uint32_t value);
bool json_field_u64(JsonObjectWriter& w, std::string_view key, std::uint64_t value);
bool json_field_mic_mode(JsonObjectWriter& w, std::string_view key, MicMode value);

}  // namespace kestrava
