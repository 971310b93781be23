/*
 * Runs the benchmarks with a reporter that prints as usual and also files the time of error-free
 * runs, in nanoseconds, under the benchmark name. When the runs are over, the checks look up their
 * two names there and print one line each. A benchmark that was filtered out or skipped has no
 * entry, so its check reads "not measured".
 */
#include "support/ratio.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>

namespace kestrava::bench {
namespace {

// Console output as usual, plus the real time per iteration of each run.
class CollectingReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Aggregates, such as the mean of repetitions, are left out; of several repetitions
            // under one name the last one stays.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            // The adjusted time is in the run's own unit: 2.5 with kMillisecond is stored as
            // 2,500,000.
            times_ns[run.benchmark_name()] = run.GetAdjustedRealTime() * multiplier(run.time_unit);
        }
    }
    std::map<std::string, double> times_ns;

   private:
    static double multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond:
                return 1.0;
            case benchmark::kMicrosecond:
                return 1e3;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kSecond:
                return 1e9;
        }
        return 1.0;
    }
};

}  // namespace

int run_with_ratios(int argc, char** argv, const std::vector<RatioCheck>& checks) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& check : checks) {
        auto m = reporter.times_ns.find(check.measured);
        auto f = reporter.times_ns.find(check.floor);
        if (m == reporter.times_ns.end() || f == reporter.times_ns.end() || f->second <= 0) {
            fmt::print("{}: not measured\n", check.label);
            continue;
        }
        const double ratio = m->second / f->second;
        // With a floor of 400 ns, a limit of 1.5 and extra_ns of 100, up to 700 ns is ok although
        // the ratio is then 1.75, so checks with an allowance print times instead of the ratio.
        const bool ok = m->second <= f->second * check.limit + check.extra_ns;
        if (check.extra_ns > 0) {
            fmt::print("{}: {:.0f} ns vs floor {:.0f} ns (+{:.3f} ms allowed) {}\n", check.label,
                       m->second, f->second, check.extra_ns / 1e6, ok ? "ok" : "OVER");
        } else {
            fmt::print("{}: {:.2f}x (limit {:.2f}x) {}\n", check.label, ratio, check.limit,
                       ok ? "ok" : "OVER");
        }
    }
    return 0;
}

}  // namespace kestrava::bench
