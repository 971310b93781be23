// Counting how often the program replaced a state file: the rename that ends an
// atomic write shows as a "moved to" event on the folder, read through inotify.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kestrava::test {

class FileReplacements {
   public:
    // Starts watching `folder`; aborts the test when it cannot.
    explicit FileReplacements(const std::filesystem::path& folder);
    ~FileReplacements();
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    // Files of the folder replaced or created since the last call, by name.
    std::map<std::string, int> take();

   private:
    int fd_ = -1;
};

}  // namespace kestrava::test
