// The scenarios' entry: the engine's threads never end, so the program leaves with
// _exit once the tests have run, without running the destructors of static objects
// those threads still use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(result);
}
