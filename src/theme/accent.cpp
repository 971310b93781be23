/*
 * Holds the accent table and the shared index into it; lookups go through accent_at, so an index
 * past the end, such as 9, gives the last row (5).
 */
#include "theme/accent.h"

#include <algorithm>

namespace kestrava {

const std::array<Accent, 6> kAccents{{
    {"Индиго", {94, 106, 210, 255}},
    {"Синий", {61, 139, 242, 255}},
    {"Бирюзовый", {31, 168, 154, 255}},
    {"Фиолетовый", {150, 104, 220, 255}},
    {"Оранжевый", {224, 123, 52, 255}},
    {"Розовый", {217, 91, 149, 255}},
}};

std::atomic<std::size_t> accent_index{0};

const Accent& accent_at(std::size_t index) {
    return kAccents[std::min<std::size_t>(index, kAccents.size() - 1)];
}

// Relaxed order is enough: the index publishes no other data, and the table is constant.
const Accent& current_accent() { return accent_at(accent_index.load(std::memory_order_relaxed)); }

Color accent_color() { return current_accent().color; }

}  // namespace kestrava
