// The linked YouTube account: its record, the upload privacy values and labels,
// its compact JSON form, and youtube.dat, which keeps it protected for this user
// on this machine.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/protect.h"

namespace kestrava {

struct Account {
    std::string client_id;
    std::string client_secret;
    std::string refresh_token;
    std::string channel;  // the channel's title
    std::string privacy = "unlisted";
    std::string scope;  // granted scopes, blank-separated
    std::string channel_id;

    bool operator==(const Account&) const = default;
};

// The upload privacy is the Data API's text; the table of values and labels is
// the privacy combo's (theme/combo.h).
inline constexpr std::string_view kDefaultPrivacy = "unlisted";

// The label of a privacy value, or the text itself when it is none of them.
std::string privacy_label(std::string_view privacy);

// An independent copy.
Account clone_account(const Account& account);

// The granted scopes, split at runs of Unicode white space, include full management
// of the channel (plain or over TLS).
bool account_can_manage(const Account& account);

// Appends the compact JSON object of the seven texts, in field order.
void serialize_account(const Account& account, std::string& out);

// Reads the JSON object (known keys at most once, string values; the last three
// optional; other keys skipped) or an array of four to seven texts in field order.
std::optional<Account> parse_account(std::string_view json);

// Writes youtube.dat atomically (0600); the failure is the text
// "Не удалось сохранить вход в {path}".
std::expected<void, std::string> write_account_file(const Account& account,
                                                    const std::filesystem::path& path,
                                                    const ProtectPlace& place);

// The account kept in youtube.dat, or none. A missing or unreadable file, an
// unreadable key or no machine id leave everything in place; a missing or wrong
// key, a blob that does not authenticate or text that is not an account move
// youtube.dat aside, so a later sign-in never overwrites it.
std::optional<Account> read_account_file(const std::filesystem::path& path,
                                         const ProtectPlace& place);

}  // namespace kestrava
