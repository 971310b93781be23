// config.json's reader and writer against a general JSON document round trip.
#include "engine/settings.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/settings_json.h"
#include "support/ratio.h"

namespace {

// Times one parse and one write of the same settings text in two ways, through kestrava's own pair
// of functions and through an nlohmann::json document. Both benchmarks start from the text
// serialize_settings makes of bench_defaults, so they read identical bytes. main then hands the
// two names to run_with_ratios for comparison.
kestrava::Settings bench_defaults() {
    kestrava::Settings s;
    s.out_dir = "/home/u/Видео/Kestrava";
    return s;
}

void BM_SettingsParseWrite(benchmark::State& state) {
    const kestrava::Settings defaults = bench_defaults();
    const std::string text = kestrava::serialize_settings(defaults);
    for (auto _ : state) {
        auto parsed = kestrava::deserialize_settings(text, defaults);
        // The result is dereferenced below, so an empty one has to end the run as an error first.
        if (!parsed) {
            state.SkipWithError("the defaults did not parse");
            return;
        }
        std::string out = kestrava::serialize_settings(*parsed);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SettingsParseWrite);

void BM_NlohmannParseDump(benchmark::State& state) {
    const std::string text = kestrava::serialize_settings(bench_defaults());
    for (auto _ : state) {
        const nlohmann::json doc = nlohmann::json::parse(text);
        std::string out = doc.dump(2);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NlohmannParseDump);

}  // namespace

int main(int argc, char** argv) {
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"settings_parse_write_vs_nlohmann", "BM_SettingsParseWrite", "BM_NlohmannParseDump", 1.5,
          0.0}});
}
