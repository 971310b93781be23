#include "youtube/path_match.h"

#include <functional>

#include "platform/text.h"

namespace kestrava {
namespace {

// Walks a path's components, skipping empty and "." ones.
class Components {
   public:
    explicit Components(std::string_view path) : rest_(path) {}

    // The next component; false at the end.
    bool next(std::string_view& out) {
        while (!rest_.empty()) {
            const std::size_t slash = rest_.find('/');
            const std::string_view part = rest_.substr(0, slash);
            rest_ = slash == std::string_view::npos ? std::string_view{} : rest_.substr(slash + 1);
            if (part.empty() || part == ".") continue;
            out = part;
            return true;
        }
        return false;
    }

   private:
    std::string_view rest_;
};

bool absolute(std::string_view path) { return path.starts_with('/'); }

// The last named component ("" for none), found from the end without walking the
// whole path: two paths with different last components are never equal, which is
// the common answer when a tile's file is looked up among the upload jobs.
std::string_view last_component(std::string_view path) {
    for (;;) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        const std::size_t slash = path.rfind('/');
        const std::string_view part =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (part != ".") return part;
        path.remove_suffix(1);
    }
}

// How far a path agrees with a head (a folder or another path).
struct Agreement {
    bool head_ends = false;  // every component of the head matched in order
    bool path_ends = false;  // and the path had no component left after them
    std::size_t head_components = 0;
};

Agreement agreement_of(std::string_view path, std::string_view head) {
    Agreement agreement;
    if (absolute(path) != absolute(head)) return agreement;
    Components inner(path);
    Components outer(head);
    std::string_view p;
    std::string_view h;
    while (outer.next(h)) {
        if (!inner.next(p) || p != h) return agreement;
        ++agreement.head_components;
    }
    agreement.head_ends = true;
    agreement.path_ends = !inner.next(p);
    return agreement;
}

}  // namespace

std::string path_match_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    Components parts(path);
    std::string_view part;
    bool first = true;
    while (parts.next(part)) {
        if (!first || absolute(path)) key += '/';
        key += part;
        first = false;
    }
    if (first && absolute(path)) key.push_back('/');  // the root alone
    return key;
}

bool is_path_match_key(std::string_view text) {
    if (text == "/") return true;
    if (text == "." || text.ends_with('/') || text.ends_with("/.") || text.starts_with("./")) {
        return false;
    }
    return text.find("//") == std::string_view::npos && text.find("/./") == std::string_view::npos;
}

std::string path_match_key_of(const std::filesystem::path& path) {
    // As the path's text, so that a file name with invalid bytes matches the
    // record kept under its text.
    const std::string_view bytes = path.native();
    return is_valid_utf8(bytes) ? path_match_key(bytes) : path_match_key(lossy_utf8(bytes));
}

bool same_path(std::string_view a, std::string_view b) {
    if (last_component(a) != last_component(b)) return false;
    const Agreement agreement = agreement_of(a, b);
    return agreement.head_ends && agreement.path_ends;
}

bool path_inside_folder(std::string_view path, std::string_view folder) {
    const Agreement agreement = agreement_of(path, folder);
    // The root alone is a folder with no named component, yet still a folder.
    return agreement.head_ends && (agreement.head_components > 0 || absolute(folder));
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    return same_path(a.native(), b.native());
}

std::size_t path_match_hash(const std::filesystem::path& path) {
    return std::hash<std::string>{}(path_match_key(std::string_view(path.native())));
}

bool path_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    return path_inside_folder(path.native(), folder.native());
}

}  // namespace kestrava
