/*
 * Converts the settings record to and from JSON through one table, kFields, that pairs each key
 * with a member pointer. Reading is event driven: the parser calls SettingsReader, which works out
 * the field a value belongs to, checks its type and stores it in a working copy of the defaults. A
 * handler that returns false stops the parse, and the first message recorded becomes the error.
 * Writing walks the same table, so both directions share names and order.
 */
#include "engine/settings_json.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "engine/json_fields.h"

namespace kestrava {
namespace {

using Member = std::variant<std::uint32_t Settings::*, std::uint64_t Settings::*, bool Settings::*,
                            std::string Settings::*, MicMode Settings::*>;

// The alternative held by member also serves as the field's type tag: readers test it with get_if
// and the writer dispatches on it with visit.
struct Field {
    std::string_view name;
    Member member;
};

// Declaration order = key order in the file = value order of the array form.
constexpr std::array<Field, kSettingsFieldCount> kFields{{
    {"monitor", &Settings::monitor},
    {"window_exe", &Settings::window_exe},
    {"codec", &Settings::codec},
    {"quality", &Settings::quality},
    {"fps", &Settings::fps},
    {"height", &Settings::height},
    {"cursor", &Settings::cursor},
    {"buffer_secs", &Settings::buffer_secs},
    {"out_dir", &Settings::out_dir},
    {"hk_ctrl", &Settings::hk_ctrl},
    {"hk_alt", &Settings::hk_alt},
    {"hk_shift", &Settings::hk_shift},
    {"hk_key", &Settings::hk_key},
    {"rk_ctrl", &Settings::rk_ctrl},
    {"rk_alt", &Settings::rk_alt},
    {"rk_shift", &Settings::rk_shift},
    {"rk_key", &Settings::rk_key},
    {"uk_ctrl", &Settings::uk_ctrl},
    {"uk_alt", &Settings::uk_alt},
    {"uk_shift", &Settings::uk_shift},
    {"uk_key", &Settings::uk_key},
    {"cleanup_on", &Settings::cleanup_on},
    {"cleanup_days", &Settings::cleanup_days},
    {"cleanup_replays", &Settings::cleanup_replays},
    {"cleanup_cuts", &Settings::cleanup_cuts},
    {"cleanup_records", &Settings::cleanup_records},
    {"theme", &Settings::theme},
    {"accent", &Settings::accent},
    {"sounds", &Settings::sounds},
    {"toasts", &Settings::toasts},
    {"system_audio", &Settings::system_audio},
    {"audio_follows_video", &Settings::audio_follows_video},
    {"mic_mode", &Settings::mic_mode},
    {"mic_device", &Settings::mic_device},
    {"ptt_key", &Settings::ptt_key},
}};

// Merges several lambdas into one callable for std::visit. A member type added to Member without a
// lambda for it fails to compile.
template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// Exact, case-sensitive match. The index returned is also the field's bit in seen_ and its
// position in the array form.
std::optional<std::size_t> field_index(std::string_view name) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i].name == name) return i;
    }
    return std::nullopt;
}

// Searches through mic_mode_name, so reading and writing share one spelling. A new mode has to be
// added to this list too, or its name will be refused.
std::optional<MicMode> mic_mode_from_name(std::string_view name) {
    for (MicMode mode : {MicMode::Off, MicMode::Always, MicMode::PushToTalk}) {
        if (mic_mode_name(mode) == name) return mode;
    }
    return std::nullopt;
}

using Json = nlohmann::json;

// Receives the parser's events and fills the record. It keeps only counters and
// flags, never recursion, so any nesting depth under an ignored key is harmless.
class SettingsReader final : public nlohmann::json_sax<Json> {
   public:
    // Values are stored as they arrive, so a failed parse leaves the record partly changed. The
    // record must outlive the reader.
    explicit SettingsReader(Settings& settings) : settings_(settings) {}

    // True only once the outermost object or array has been closed.
    bool complete() const { return form_ == Form::Done; }
    const std::string& error() const { return error_; }

    bool null() override {
        if (skip_depth_ > 0) return true;
        // The one null with a meaning: the value inside {"Always": null}. The mode itself is
        // stored when that object closes.
        if (mic_ == MicObject::Null) {
            mic_ = MicObject::End;
            return true;
        }
        // No field accepts null, so "fps": null is an error, while scalar still lets a null pass
        // under an ignored key.
        return scalar("null", [](const Field&) { return false; });
    }

    bool boolean(bool value) override {
        return scalar("логическое значение", [&](const Field& f) {
            auto* m = std::get_if<bool Settings::*>(&f.member);
            if (m == nullptr) return false;
            settings_.** m = value;
            return true;
        });
    }

    // The parser reports only integers with a minus sign here, and no field is signed; other whole
    // numbers arrive in number_unsigned.
    bool number_integer(number_integer_t) override {
        return scalar("число со знаком", [](const Field&) { return false; });
    }

    bool number_unsigned(number_unsigned_t value) override {
        return scalar("число", [&](const Field& f) {
            if (auto* m = std::get_if<std::uint64_t Settings::*>(&f.member)) {
                settings_.** m = value;
                return true;
            }
            if (auto* m = std::get_if<std::uint32_t Settings::*>(&f.member)) {
                // Refused rather than cut down: 4294967296 would otherwise be stored as 0.
                if (value > std::numeric_limits<std::uint32_t>::max()) return false;
                settings_.** m = static_cast<std::uint32_t>(value);
                return true;
            }
            return false;
        });
    }

    // A fraction is refused even when its value is whole, so 60.0 is not accepted for fps.
    bool number_float(number_float_t, const string_t&) override {
        return scalar("дробное число", [](const Field&) { return false; });
    }

    bool string(string_t& value) override {
        return scalar("строка", [&](const Field& f) {
            if (auto* m = std::get_if<std::string Settings::*>(&f.member)) {
                // The parser hands over its own buffer by mutable reference, so the text can be
                // moved out instead of copied.
                settings_.** m = std::move(value);
                return true;
            }
            // The plain form of a mode, such as "Always". An unknown name makes the whole file an
            // error instead of falling back to Off.
            if (auto* m = std::get_if<MicMode Settings::*>(&f.member)) {
                const auto mode = mic_mode_from_name(value);
                if (!mode) return false;
                settings_.** m = *mode;
                return true;
            }
            return false;
        });
    }

    // JSON text has no binary values; the method exists because the interface requires it.
    bool binary(binary_t&) override { return fail("двоичные данные"); }

    // An object can open in three accepted places: inside an ignored value, as the whole document,
    // or as the value of mic_mode. Anywhere else it is an error.
    bool start_object(std::size_t) override {
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        if (mic_ != MicObject::None) return fail("mic_mode: значение не null");
        if (form_ == Form::None) {
            form_ = Form::Object;
            return true;
        }
        const auto target = next_target();
        if (!target) return false;
        if (*target == kSkip) {
            // The count starts at 1 for this brace, so the matching end_object brings it back to 0
            // and normal reading resumes.
            skip_depth_ = 1;
            return true;
        }
        if (!std::holds_alternative<MicMode Settings::*>(kFields[*target].member)) {
            return fail(wrong_type(*target, "объект"));
        }
        mic_ = MicObject::Key;
        return true;
    }

    bool key(string_t& name) override {
        if (skip_depth_ > 0) return true;
        if (mic_ == MicObject::Key) {
            const auto mode = mic_mode_from_name(name);
            if (!mode) return fail("mic_mode: неизвестный режим");
            mic_value_ = *mode;
            mic_ = MicObject::Null;
            return true;
        }
        // Reached by a second member, as in {"Always": null, "Off": null}.
        if (mic_ != MicObject::None) return fail("mic_mode: больше одного члена");
        const auto index = field_index(name);
        if (!index) {
            // Marks the coming value as ignored, whatever its type. Repeated unknown keys are not
            // tracked and pass.
            pending_ = kSkip;
            return true;
        }
        // Without this check the later of two equal keys would silently win.
        if (seen_.test(*index)) return fail(fmt_field(*index, "встречается дважды"));
        seen_.set(*index);
        pending_ = *index;
        return true;
    }

    bool end_object() override {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        // The mode is committed only here, after exactly one known key with a null value.
        if (mic_ == MicObject::End) {
            settings_.mic_mode = mic_value_;
            mic_ = MicObject::None;
            return true;
        }
        // "{}" gets here still waiting for its key.
        if (mic_ != MicObject::None) return fail("mic_mode: пустой объект");
        // Ignored objects and the mic_mode object have returned above, so this brace closes the
        // document.
        form_ = Form::Done;
        return true;
    }

    bool start_array(std::size_t) override {
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        if (mic_ != MicObject::None) return fail("mic_mode: значение не null");
        if (form_ == Form::None) {
            form_ = Form::Array;
            return true;
        }
        const auto target = next_target();
        if (!target) return false;
        // An array can never belong to a known field, so it is either skipped whole or an error.
        if (*target == kSkip) {
            skip_depth_ = 1;
            return true;
        }
        return fail(wrong_type(*target, "массив"));
    }

    bool end_array() override {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        // Only the outermost array gets here. A short one is accepted, even "[]": the fields
        // without a value keep their defaults.
        form_ = Form::Done;
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        return fail(std::string("не JSON: ") + ex.what());
    }

   private:
    // The largest size_t can never be an index into the table.
    static constexpr std::size_t kSkip = std::numeric_limits<std::size_t>::max();

    // None lasts until the outermost bracket opens and Done begins when it closes; between them
    // the form tells next_target where to find the field.
    enum class Form : std::uint8_t { None, Object, Array, Done };
    // Progress through a mic_mode value of the form {"Always": null}.
    enum class MicObject : std::uint8_t { None, Key, Null, End };

    bool fail(std::string message) {
        // The first message is kept, as it lies nearest to the cause. The false returned tells the
        // parser to stop.
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    static std::string fmt_field(std::size_t index, std::string_view what) {
        std::string text(kFields[index].name);
        text += ": ";
        text += what;
        return text;
    }

    // For fps given a text this yields "fps: неподходящее значение (строка)".
    static std::string wrong_type(std::size_t index, std::string_view what) {
        return fmt_field(index, std::string("неподходящее значение (") + std::string(what) + ")");
    }

    // The field the value now arriving belongs to (kSkip for an ignored key), or
    // none after recording an error.
    std::optional<std::size_t> next_target() {
        switch (form_) {
            case Form::Object: {
                const std::size_t target = pending_;
                // Each key serves one value, so the target is cleared as soon as it is taken.
                pending_ = kSkip;
                return target;
            }
            case Form::Array:
                // Values 1 to 35 take indexes 0 to 34; one more finds the count equal to the table
                // size and is refused.
                if (array_count_ == kFields.size()) {
                    fail("в массиве больше значений, чем полей");
                    return std::nullopt;
                }
                return array_count_++;
            // The document is a bare value such as 5, with no object or array around it.
            case Form::None:
                fail("ожидался объект или массив");
                return std::nullopt;
            case Form::Done:
                break;
        }
        fail("лишнее значение");
        return std::nullopt;
    }

    // The common path of all simple values. The order matters: ignored content must not use up a
    // target, and a value inside a mic_mode object must not be taken for a field. Only then is the
    // target taken and apply called, which returns false when the field's type does not fit.
    template <typename Apply>
    bool scalar(std::string_view what, Apply apply) {
        if (skip_depth_ > 0) return true;
        if (mic_ != MicObject::None) return fail("mic_mode: неподходящее значение");
        const auto target = next_target();
        if (!target) return false;
        if (*target == kSkip) return true;
        if (!apply(kFields[*target])) return fail(wrong_type(*target, what));
        return true;
    }

    Settings& settings_;
    Form form_ = Form::None;
    std::size_t pending_ = kSkip;
    // Brackets still open under an ignored key; 0 means values count.
    std::uint64_t skip_depth_ = 0;
    MicObject mic_ = MicObject::None;
    // Meaningful only between the key and the closing brace of a mic_mode object.
    MicMode mic_value_ = MicMode::Off;
    // Used by the object form alone; in the array form the position rules out duplicates.
    std::bitset<kSettingsFieldCount> seen_;
    std::size_t array_count_ = 0;
    std::string error_;
};

}  // namespace

std::expected<Settings, std::string> deserialize_settings(std::string_view bytes,
                                                          const Settings& defaults) {
    // The parser would skip a byte-order mark silently and stop at a NUL byte as if
    // the text ended there; both make the file damaged.
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected("метка порядка байтов");
    if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) {
        return std::unexpected("нулевой байт");
    }
    // Parsing works on a copy, so a caller gets either a complete record or an error, never a
    // mixture.
    Settings settings = defaults;
    SettingsReader reader(settings);
    const bool ok = Json::sax_parse(bytes.begin(), bytes.end(), &reader, Json::input_format_t::json,
                                    /*strict=*/true,
                                    /*ignore_comments=*/false);
    // A parse without errors is not enough: the reader must also have seen the document close.
    if (!ok || !reader.complete()) {
        return std::unexpected(reader.error().empty() ? std::string("не JSON") : reader.error());
    }
    return settings;
}

std::expected<Settings, std::string> deserialize_settings(std::string_view bytes) {
    return deserialize_settings(bytes, default_settings());
}

std::string serialize_settings(const Settings& settings) {
    std::string out;
    out.reserve(1024);
    JsonObjectWriter w(out);
    w.open_object();
    // The table order fixes the key order, so equal settings give equal text.
    for (const Field& f : kFields) {
        std::visit(Overloaded{
                       [&](std::uint32_t Settings::*m) { json_field_u32(w, f.name, settings.*m); },
                       [&](std::uint64_t Settings::*m) { json_field_u64(w, f.name, settings.*m); },
                       [&](bool Settings::*m) { json_field_bool(w, f.name, settings.*m); },
                       [&](std::string Settings::*m) { json_field_str(w, f.name, settings.*m); },
                       [&](MicMode Settings::*m) { json_field_mic_mode(w, f.name, settings.*m); },
                   },
                   f.member);
    }
    w.close_object();
    return out;
}

}  // namespace kestrava
