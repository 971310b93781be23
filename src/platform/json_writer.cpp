/*
 * Appends an object member by member to the caller's string. A stack of levels gives the indent
 * and the separators, so each open_object needs its close_object.
 */
#include "platform/json_writer.h"

#include "platform/text.h"

namespace kestrava {
namespace {

void append_indent(std::string& out, std::size_t depth) { out.append(depth * 2, ' '); }

}  // namespace

void JsonObjectWriter::open_object() {
    out_ += '{';
    levels_.push_back({});
}

// The indent is taken after the pop, which puts the brace under the line that opened the object;
// without members the result stays {}.
void JsonObjectWriter::close_object() {
    if (levels_.empty()) return;
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.has_members) {
        out_ += '\n';
        append_indent(out_, levels_.size());
    }
    out_ += '}';
}

void JsonObjectWriter::begin_member(std::string_view key) {
    if (levels_.empty()) return;
    Level& level = levels_.back();
    // At depth 1 the first member gives a line feed and two spaces, the next one a comma before
    // them.
    out_ += level.first ? "\n" : ",\n";
    append_indent(out_, levels_.size());
    append_json_string(out_, key);
    out_ += ": ";
    level.first = false;
    level.has_members = true;
}

bool json_field_str(JsonObjectWriter& w, std::string_view key, std::string_view value) {
    w.begin_member(key);
    append_json_string(w.out(), value);
    return true;
}

bool json_field_bool(JsonObjectWriter& w, std::string_view key, bool value) {
    w.begin_member(key);
    w.out() += value ? "true" : "false";
    return true;
}

}  // namespace kestrava
