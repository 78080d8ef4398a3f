// Times 10^6 UTC -> TT and UTC -> UT1 conversions, on one thread and on the pool.
// Tables come from the data directory (TARVELO_DATA_DIR); with the test fixtures:
//   g++ -O2 -std=c++23 -Isrc bench/bench_time.cpp build/dev/libtarvelo_core.a -lfmt -lerfa -ltbb -o build/bench_time
//   TARVELO_DATA_DIR=<dir holding tests/data/eop/{finals.2000,tai-utc.dat}> build/bench_time
#include <chrono>
#include <string>
#include <cstdio>
#include <vector>

#include "parallel/pool.hpp"
#include "time/modified_julian_date.hpp"

using tarvelo::time::ModifiedJulianDate;
using tarvelo::time::TimeSystem;

namespace {

constexpr std::size_t COUNT = 1'000'000;

// Epochs spread over MJD 57701 .. 57799 (the span of the finals fixture).
std::vector<ModifiedJulianDate> epochs() {
    std::vector<ModifiedJulianDate> out(COUNT);
    for (std::size_t i = 0; i < COUNT; ++i)
        out[i] = ModifiedJulianDate::from_parts(57701 + static_cast<std::int64_t>(i % 98),
                                                static_cast<std::int64_t>(i * 86'400'000'003 % 86'400'000'000'000),
                                                TimeSystem::UTC);
    return out;
}

template <typename Run>
void time_it(const char* label, Run run) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t failures = run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %8.1f ms  %6.1f ns/conversion  (%zu failures)\n", label, seconds * 1e3, seconds * 1e9 / COUNT,
                failures);
}

}  // namespace

int main() {
    const auto input = epochs();
    for (const TimeSystem target : {TimeSystem::TT, TimeSystem::UT1}) {
        if (!input.front().to_system(target)) {  // loads the tables outside the timed loops
            std::puts("tables unavailable: set TARVELO_DATA_DIR");
            return 1;
        }
        std::vector<ModifiedJulianDate> output(COUNT);
        const char* name = target == TimeSystem::TT ? "UTC->TT" : "UTC->UT1";
        time_it((std::string(name) + " single thread").c_str(), [&] {
            std::size_t failures = 0;
            for (std::size_t i = 0; i < COUNT; ++i) {
                const auto converted = input[i].to_system(target);
                if (converted) output[i] = *converted; else ++failures;
            }
            return failures;
        });
        std::vector<unsigned char> failed(COUNT, 0);
        time_it((std::string(name) + " pool x" + std::to_string(tarvelo::parallel::get_thread_count())).c_str(), [&] {
            tarvelo::parallel::parallel_for(
                COUNT,
                [&](std::size_t i) {
                    const auto converted = input[i].to_system(target);
                    if (converted) output[i] = *converted; else failed[i] = 1;
                },
                4096);
            std::size_t failures = 0;
            for (const unsigned char f : failed) failures += f;
            return failures;
        });
    }
}
