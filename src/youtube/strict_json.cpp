/*
 * Turns JSON text into a JsonValue tree with nlohmann's event parser, so that repeated keys
 * survive and errors carry a place. parse_strict_json runs the parser over CountingIterators,
 * which record the furthest byte read in one local variable; TreeBuilder receives the events and
 * reads that variable to give values their offsets. A callback that returns false ends the parse,
 * and the builder's stored text and offset become the error through json_place.
 */
#include "youtube/strict_json.h"

#include <fmt/format.h>

#include <iterator>
#include <nlohmann/json.hpp>

namespace kestrava {
namespace {

// Also bounds recursion: a JsonValue holds its children by value, so destroying one recurses once
// per level.
constexpr std::size_t kMaxDepth = 128;

// A byte iterator that tells the reader how far the parser has read.
class CountingIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        // Copies of the iterator may trail one another, so only a forward move counts; the end
        // iterator carries null and records nothing.
        if (furthest_ && at_ > *furthest_) *furthest_ = at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

   private:
    const char* at_ = nullptr;
    const char** furthest_ = nullptr;
};

// Containers under construction wait on stack_, innermost last, and move into their parent only
// when closed; root is filled when the outermost value completes.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
   public:
    TreeBuilder(const char* begin, const char** furthest) : begin_(begin), furthest_(furthest) {}

    bool null() override { return add(JsonValue{}); }
    bool boolean(bool value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Boolean;
        v.flag = value;
        return add(std::move(v));
    }
    // The parser checks a number's syntax, but its value is dropped: like null, it becomes
    // Kind::Other.
    bool number_integer(number_integer_t) override { return add(JsonValue{}); }
    bool number_unsigned(number_unsigned_t) override { return add(JsonValue{}); }
    bool number_float(number_float_t, const string_t&) override { return add(JsonValue{}); }
    bool string(string_t& text) override {
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.text = std::move(text);
        return add(std::move(v));
    }
    bool binary(binary_t&) override { return add(JsonValue{}); }
    bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
    bool key(string_t& key) override {
        // Appending without a lookup keeps duplicates; the empty value is a placeholder that
        // place() overwrites.
        stack_.back().members.emplace_back(std::move(key), JsonValue{});
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        error_at_ = position > 0 ? position - 1 : 0;
        error_ = "неверный JSON";
        return false;
    }

    std::optional<JsonValue> root;
    std::string error_;
    std::size_t error_at_ = 0;

   private:
    std::size_t here() const { return static_cast<std::size_t>(*furthest_ - begin_); }

    bool open(JsonValue::Kind kind) {
        if (stack_.size() >= kMaxDepth) {
            error_ = fmt::format("вложенность глубже {} уровней", kMaxDepth);
            error_at_ = here();
            return false;
        }
        JsonValue v;
        v.kind = kind;
        // The opening bracket has just been read, so it lies one byte back; close() keeps this
        // offset.
        v.offset = here() > 0 ? here() - 1 : 0;
        stack_.push_back(std::move(v));
        return true;
    }
    bool close() {
        JsonValue v = std::move(stack_.back());
        stack_.pop_back();
        return place(std::move(v));
    }
    bool add(JsonValue v) {
        // Scalars arrive after their last byte is read: in {"a":true} the value gets offset 8, the
        // final e.
        v.offset = here() > 0 ? here() - 1 : 0;
        return place(std::move(v));
    }
    bool place(JsonValue v) {
        if (stack_.empty()) {
            root = std::move(v);
        } else if (stack_.back().kind == JsonValue::Kind::Object) {
            // A nested container stays on stack_ until it closes, so the last member is still the
            // key awaiting this value.
            stack_.back().members.back().second = std::move(v);
        } else {
            stack_.back().items.push_back(std::move(v));
        }
        return true;
    }

    const char* begin_;
    const char** furthest_;
    std::vector<JsonValue> stack_;
};

}  // namespace

std::string json_place(std::string_view bytes, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return fmt::format(", строка {}, столбец {}", line, column);
}

std::expected<JsonValue, std::string> parse_strict_json(std::string_view bytes) {
    // The reader would skip a byte-order mark; the files never start with one.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("неверный JSON: метка порядка байтов" + json_place(bytes, 0));
    }
    const char* begin = bytes.data();
    const char* furthest = begin;
    TreeBuilder builder(begin, &furthest);
    const CountingIterator first(begin, &furthest);
    const CountingIterator last(begin + bytes.size(), nullptr);
    const bool ok = nlohmann::json::sax_parse(first, last, &builder,
                                              nlohmann::json::input_format_t::json, true);
    // The final `true` above rejects trailing text, so for `{} x` root is already filled while ok
    // is false.
    if (!ok || !builder.root) {
        std::string what = builder.error_.empty() ? "неверный JSON" : builder.error_;
        return std::unexpected(what + json_place(bytes, builder.error_at_));
    }
    return std::move(*builder.root);
}

}  // namespace kestrava
