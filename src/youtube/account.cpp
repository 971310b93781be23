/*
 * Turns the account record into compact JSON and back, and keeps that JSON in a protected file.
 * One key table drives both directions: the writer walks it in order, and the parser matches
 * object names or array positions against it. Saving runs serialize, protect, atomic write;
 * loading runs the reverse and moves aside a file whose content can no longer become an account.
 */
#include "youtube/account.h"

#include <fmt/format.h>

#include <array>

#include "platform/atomic_file.h"
#include "platform/move_aside.h"
#include "platform/state_file.h"
#include "platform/text.h"
#include "theme/combo.h"
#include "youtube/service.h"
#include "youtube/strict_json.h"

namespace kestrava {
namespace {

using Field = std::string Account::*;

struct AccountKey {
    std::string_view name;
    Field field;
};

// The order is part of the format: the array form assigns by index, and the required keys are the
// leading ones. A new optional key therefore belongs at the end.
constexpr std::array<AccountKey, 7> kKeys{{
    {"client_id", &Account::client_id},
    {"client_secret", &Account::client_secret},
    {"refresh_token", &Account::refresh_token},
    {"channel", &Account::channel},
    {"privacy", &Account::privacy},
    {"scope", &Account::scope},
    {"channel_id", &Account::channel_id},
}};
// Counted from the front of kKeys, so channel is the last required one. Absent optional keys keep
// the defaults of Account, such as "unlisted" for privacy.
constexpr std::size_t kRequiredKeys = 4;

}  // namespace

std::string privacy_label(std::string_view privacy) {
    for (const auto& option : kPrivacyOptions) {
        if (option.value == privacy) return std::string(option.label);
    }
    return std::string(privacy);
}

Account clone_account(const Account& account) { return account; }

bool account_can_manage(const Account& account) {
    // Pieces are compared whole, so a longer scope that merely begins with the management scope
    // does not count.
    for (const std::string& piece : split_white_space(account.scope)) {
        if (piece == kManageScope || piece == kManageScopeTls) return true;
    }
    return false;
}

void serialize_account(const Account& account, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& key : kKeys) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key.name);
        out += ':';
        append_json_string(out, account.*key.field);
    }
    out += '}';
}

std::optional<Account> parse_account(std::string_view json) {
    auto parsed = parse_strict_json(json);
    if (!parsed) return std::nullopt;
    Account account;
    if (parsed->kind == JsonValue::Kind::Array) {
        const auto& items = parsed->items;
        // The upper bound keeps the index into kKeys valid below. An array of five fills the
        // fields up to privacy and leaves scope and channel_id empty.
        if (items.size() < kRequiredKeys || items.size() > kKeys.size()) return std::nullopt;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind != JsonValue::Kind::String) return std::nullopt;
            account.*kKeys[i].field = items[i].text;
        }
        return account;
    }
    if (parsed->kind != JsonValue::Kind::Object) return std::nullopt;
    std::array<bool, kKeys.size()> seen{};
    for (const auto& [name, value] : parsed->members) {
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            if (kKeys[i].name != name) continue;
            // A known key given twice or with a non-string value rejects the whole document; an
            // unknown name matches no entry and is passed over whatever its value.
            if (seen[i] || value.kind != JsonValue::Kind::String) return std::nullopt;
            seen[i] = true;
            account.*kKeys[i].field = value.text;
        }
    }
    for (std::size_t i = 0; i < kRequiredKeys; ++i) {
        if (!seen[i]) return std::nullopt;
    }
    return account;
}

std::expected<void, std::string> write_account_file(const Account& account,
                                                    const std::filesystem::path& path,
                                                    const ProtectPlace& place) {
    const auto failure = [&] {
        return std::unexpected(fmt::format("Не удалось сохранить вход в {}", path_text(path)));
    };
    std::string plain;
    serialize_account(account, plain);
    const auto blob = protect_bytes(plain, place);
    if (!blob) return failure();
    // The file is touched only once the protected bytes exist, so a failed protection leaves the
    // earlier file as it was.
    if (!write_file_atomic(path, *blob)) return failure();
    return {};
}

std::optional<Account> read_account_file(const std::filesystem::path& path,
                                         const ProtectPlace& place) {
    const auto blob = read_state_file(path);
    if (!blob) return std::nullopt;  // missing or unreadable: left as it is
    const auto plain = unprotect_bytes(*blob, place);
    if (!plain) {
        // These two errors condemn the stored blob itself. After any other error the file stays,
        // and a later read may still succeed.
        if (plain.error() == UnprotectFailure::KeyMissing ||
            plain.error() == UnprotectFailure::NotAuthentic) {
            (void)move_aside_damaged(path);
        }
        return std::nullopt;
    }
    auto account = parse_account(*plain);
    if (!account) (void)move_aside_damaged(path);
    return account;
}

}  // namespace kestrava
