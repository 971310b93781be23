// Runs the registered benchmarks, then prints each ratio of a measured benchmark
// to a floor benchmark of the same run against its limit:
//   spawn_vs_posix_spawn: 1.42x (limit 2.00x) ok
// The exit code is 0 either way; the figures are read, not asserted.
#pragma once

#include <string>
#include <vector>

namespace kestrava::bench {

struct RatioCheck {
    std::string label;
    std::string measured;  // benchmark name as registered (with its arguments)
    std::string floor;
    double limit = 1.0;     // measured <= floor * limit + extra_ns
    double extra_ns = 0.0;  // an additive allowance, e.g. 0.5 ms
};

int run_with_ratios(int argc, char** argv, const std::vector<RatioCheck>& checks);

}  // namespace kestrava::bench
