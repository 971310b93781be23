// The spawner thread behind spawn(): it starts every child (so each child's parent-death
// signal is tied to a thread that lives as long as the program) and reaps the children
// handed back to it unwaited.
#pragma once

#include <expected>
#include <string>

#include "platform/process.h"
#include "platform/unique_fd.h"

namespace kestrava::spawner {

// Starts the command on the spawner thread; blocks until the child has executed its
// program or failed to. The program is known to be absolute.
std::expected<Child, std::string> start(const Command& command);

// Takes over an unreaped child: the spawner reaps it once its pidfd becomes readable.
void adopt(UniqueFd pidfd) noexcept;

}  // namespace kestrava::spawner
