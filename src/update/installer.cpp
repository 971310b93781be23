#include "update/installer.h"

#include <system_error>

#include "platform/process.h"

namespace kestrava {

void run_installer(const std::filesystem::path& installer) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(installer, error)) return;
    Command command;
    command.program = installer;
    command.args = {"--silent"};
    command.outlive_program = true;
    // The child is left to run; the spawner reaps it should this process last that long.
    static_cast<void>(spawn(command));
}

}  // namespace kestrava
