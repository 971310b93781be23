#include "gallery/meta.h"

#include <cstddef>
#include <nlohmann/json.hpp>

#include "platform/streams.h"
#include "platform/text.h"

namespace kestrava {
namespace {

// Builds a Meta from the parser's events. Returning false from an event stops
// the parse and makes the text invalid.
class MetaReader {
   public:
    using json = nlohmann::json;

    explicit MetaReader(Meta& meta) : meta_(meta) {}

    bool null() { return scalar(Kind::Other); }
    bool boolean(bool value) {
        if (!scalar(Kind::Bool)) return false;
        if (target_ == Field::Star) meta_.star = value;
        return true;
    }
    bool number_integer(json::number_integer_t) { return scalar(Kind::Other); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(Kind::Other); }
    bool number_float(json::number_float_t, const json::string_t&) { return scalar(Kind::Other); }
    bool binary(json::binary_t&) { return scalar(Kind::Other); }
    bool string(json::string_t& value) {
        if (!scalar(Kind::String)) return false;
        if (target_ == Field::Game) meta_.game = std::move(value);
        if (target_ == Field::Title) meta_.title = std::move(value);
        return true;
    }

    bool start_object(std::size_t) { return open(Shape::Object); }
    bool start_array(std::size_t) { return open(Shape::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        if (depth_ != 1) return true;  // inside a skipped value
        target_ = Field::None;
        if (name == "game") target_ = Field::Game;
        if (name == "title") target_ = Field::Title;
        if (name == "star") target_ = Field::Star;
        if (target_ == Field::None) return true;
        const unsigned bit = 1U << static_cast<unsigned>(target_);
        if ((seen_ & bit) != 0) return false;  // a member named twice
        seen_ |= bit;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

   private:
    enum class Kind { String, Bool, Other };
    enum class Shape { Object, Array };
    enum class Field : unsigned { Game, Title, Star, None };

    static Kind kind_of(Field field) { return field == Field::Star ? Kind::Bool : Kind::String; }

    // Chooses the field the next value at the record's level fills.
    bool next_value() {
        if (shape_ == Shape::Array) {
            if (index_ >= 3) return false;  // more than three values
            target_ = static_cast<Field>(index_++);
        }
        return true;
    }

    bool scalar(Kind kind) {
        if (depth_ == 0) return false;  // the record is not an object or array
        if (depth_ > 1) return true;    // inside a skipped value
        if (!next_value()) return false;
        return target_ == Field::None || kind == kind_of(target_);
    }

    bool open(Shape shape) {
        if (depth_ == 0) {
            shape_ = shape;
            depth_ = 1;
            return true;
        }
        if (depth_ == 1) {
            if (!next_value()) return false;
            // A nested value is only welcome as an unknown member's.
            if (target_ != Field::None) return false;
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    Meta& meta_;
    Shape shape_ = Shape::Object;
    Field target_ = Field::None;
    unsigned index_ = 0;
    unsigned seen_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace

std::string serialize_meta(const Meta& meta) {
    std::string out = "{";
    if (!meta.game.empty()) {
        out += "\"game\":";
        append_json_string(out, meta.game);
    }
    if (!meta.title.empty()) {
        if (out.size() > 1) out += ',';
        out += "\"title\":";
        append_json_string(out, meta.title);
    }
    if (meta.star) {
        if (out.size() > 1) out += ',';
        out += "\"star\":true";
    }
    out += '}';
    return out;
}

Meta parse_meta(std::string_view bytes) {
    // The JSON reader skips a byte-order mark silently and takes a NUL byte for the
    // end of the text; neither belongs in a record (a NUL is never valid JSON).
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos) {
        return {};
    }
    Meta meta;
    MetaReader reader(meta);
    const bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader);
    return ok ? meta : Meta{};
}

bool write_meta(const std::filesystem::path& path, const Meta& meta) {
    return write_stream(path, kMetaStream, serialize_meta(meta));
}

Meta read_meta(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = read_stream(path, kMetaStream);
    return bytes ? parse_meta(*bytes) : Meta{};
}

}  // namespace kestrava
