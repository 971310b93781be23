// Temporary data kept per ImGui context under a text key: never saved, dropped
// with the context. Widgets keep their per-pass bookkeeping here.
#pragma once

#include <any>
#include <optional>
#include <string_view>

namespace kestrava {

// The value under `key` in the current context, made on first use. UI thread only.
std::any& context_slot(std::string_view key);

template <class T>
T& context_temp(std::string_view key) {
    std::any& slot = context_slot(key);
    if (!slot.has_value() || slot.type() != typeid(T)) slot.emplace<T>();
    return *std::any_cast<T>(&slot);
}

// A value that starts afresh in every pass of the context.
template <class T>
struct PerPass {
    int frame = -1;
    std::optional<T> value;
};

// The current pass's value under `key`, reset at the first use in a pass.
int current_pass_number();
template <class T>
T& pass_temp(std::string_view key) {
    auto& entry = context_temp<PerPass<T>>(key);
    if (entry.frame != current_pass_number() || !entry.value) {
        entry.value.emplace();
        entry.frame = current_pass_number();
    }
    return *entry.value;
}

}  // namespace kestrava
