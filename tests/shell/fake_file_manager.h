// A stand-in file manager (tests/tools/fake_file_manager.py) on the private session
// bus: it writes each URI it is asked to show as one line to a log, or answers with
// an error. Stopped when dropped.
#pragma once

#include <filesystem>

#include "platform/process.h"

namespace kestrava::test {

class FakeFileManager {
   public:
    FakeFileManager(const std::filesystem::path& log, bool fail);
    ~FakeFileManager();
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

   private:
    Child child_;
};

}  // namespace kestrava::test
