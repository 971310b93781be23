// Tests of what happens when no thread can be created: one test of this program
// runs again in a fresh copy of it (a forked copy would reuse thread stacks that
// earlier tests left cached), which limits its address space to a little above
// what is mapped, so that no thread stack fits. The limit binds root too.
#pragma once

#include <string>

namespace kestrava::test {

// In the copy: true once the limit is set. In the test itself: false.
bool in_copy_without_thread_room();

// Runs the test `suite.name` in a fresh copy of this program and gives the copy's
// exit code (the copy ends with _exit), or 128 + the signal that ended it.
int run_in_copy_without_thread_room(const std::string& test_name);

}  // namespace kestrava::test
