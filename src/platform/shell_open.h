// Handing files, folders and web addresses to the desktop: opening them with the
// user's default application, opening a folder, and showing a file in the file
// manager. Only https addresses, file URIs and absolute paths are handed over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// The URI handed to the desktop for a target: an https address or a file URI as
// given, an absolute path as its file URI; none for anything else (a relative path,
// an empty text, http and every other scheme).
std::optional<std::string> shell_uri(std::string_view target);

// Opens the target with the default application for its type or scheme; false when
// the target is refused (one line on stderr) or no application could be started.
bool open_in_shell(std::string_view target);

// open_in_shell without the answer.
void open_with_explorer(std::string_view target);

// Creates an absolute folder with its missing parents (errors ignored) and opens it;
// a relative path is refused with one line on stderr and nothing is created.
void open_folder(const std::filesystem::path& folder);

// Asks the file manager (org.freedesktop.FileManager1 on the session bus) to show
// the file selected; when it answers with an error or does not answer within 5 s, or
// GTK is not running, the file's folder is opened instead. Returns at once.
void show_in_explorer(const std::filesystem::path& file);

}  // namespace kestrava
