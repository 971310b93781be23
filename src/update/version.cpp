/*
 * Splits dotted version strings into lists of numbers and orders two versions by comparing those
 * lists from the left.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>

namespace kestrava {

namespace {

std::uint64_t piece_number(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars stops at the first non-digit, so "10-rc1" ends early and the whole piece counts
    // as 0, not 10; overflow arrives as an error.
    if (error != std::errc() || end != piece.data() + piece.size()) return 0;
    return value;
}

}  // namespace

std::vector<std::uint64_t> version_numbers(std::string_view version) {
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const std::size_t dot = version.find('.');
        numbers.push_back(piece_number(version.substr(0, dot)));
        if (dot == std::string_view::npos) return numbers;
        version.remove_prefix(dot + 1);
    }
}

bool version_newer(std::string_view candidate, std::string_view current) {
    const auto a = version_numbers(candidate);
    const auto b = version_numbers(current);
    // The current version goes first because the test is current < candidate; equal lists give
    // false.
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

}  // namespace kestrava
