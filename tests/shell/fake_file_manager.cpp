/*
 * Runs a Python script in the role of a file manager as a child process while the object lives,
 * and tells it to fail when asked.
 */
#include "fake_file_manager.h"

#include <string>
#include <utility>

#include "bus_support.h"

namespace kestrava::test {

FakeFileManager::FakeFileManager(const std::filesystem::path& log, bool fail) {
    Command command;
    command.program = "/usr/bin/python3";
    command.args = {std::string(KESTRAVA_TOOLS_DIR) + "/fake_file_manager.py", log.string()};
    if (fail) command.args.push_back("--fail");
    child_ = spawn_ready(std::move(command), "the fake file manager");
}

FakeFileManager::~FakeFileManager() { end_child(child_); }

}  // namespace kestrava::test
