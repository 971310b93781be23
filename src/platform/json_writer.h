// The pretty-printed JSON object writer of the program's state files (config.json,
// the YouTube lists): two-space indent, "key": value, one member per line, an empty
// object as "{}", no line feed after the last brace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace kestrava
