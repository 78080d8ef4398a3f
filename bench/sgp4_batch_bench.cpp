// Times BatchSGP4 on the CPU over a catalogue file written by sgp4_batch_bench.py.
// Usage: sgp4_batch_bench <catalogue> <threads (0: all)> <epochs> [repeats]
// Catalogue lines: epoch (days since 1949 Dec 31 0h UTC) bstar ndot nddot ecco argpo inclo mo no_kozai nodeo
// Prints one line: "threads=<n> satellites=<n> epochs=<n> seconds=<best wall> cpu=<its process CPU seconds>
// states=<n> failed=<n>".
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "parallel/pool.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"

using namespace tarvelo;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s catalogue threads epochs [repeats]\n", argv[0]);
        return 2;
    }
    const unsigned threads = static_cast<unsigned>(std::atoi(argv[2]));
    const std::size_t epochs = static_cast<std::size_t>(std::atol(argv[3]));
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
    if (!parallel::set_thread_count(threads)) return 2;

    std::vector<propagation::gp::GpRecord> records;
    std::vector<propagation::UtcTime> element_epochs;
    std::ifstream in(argv[1]);
    propagation::gp::GpElements e;
    while (in >> e.epoch >> e.bstar >> e.ndot >> e.nddot >> e.ecco >> e.argpo >> e.inclo >> e.mo >> e.no_kozai >>
           e.nodeo) {
        auto record = propagation::gp::initialize(e);
        if (!record) continue;
        records.push_back(*record);
        const double mjd = e.epoch + 33281.0;
        const double day = std::floor(mjd);
        element_epochs.push_back({static_cast<std::int64_t>(day), std::llround((mjd - day) * 86400e9)});
    }
    std::vector<propagation::BatchSGP4Input> inputs;
    for (std::size_t i = 0; i < records.size(); ++i) {
        inputs.push_back({std::to_string(i), &records[i], element_epochs[i]});
    }
    // One-minute grid from the first satellite's whole day.
    std::vector<propagation::UtcTime> grid;
    for (std::size_t k = 0; k < epochs; ++k) {
        grid.push_back({element_epochs.front().days + static_cast<std::int64_t>(k / 1440),
                        static_cast<std::int64_t>(k % 1440) * 60'000'000'000});
    }

    double best = 1e300, best_cpu = 0.0;
    std::size_t states = 0, failed = 0;
    for (int r = 0; r < repeats; ++r) {
        const std::clock_t cpu_start = std::clock();
        const auto start = std::chrono::steady_clock::now();
        const propagation::BatchSGP4 batch(inputs);
        const auto results = batch.propagate_grid(grid, parallel::DevicePreference::CPU);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) {
            best = seconds;
            best_cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        }
        states = failed = 0;
        for (const auto& result : results) {
            if (const auto* list = std::get_if<std::vector<propagation::BatchSample>>(&result.outcome)) {
                states += list->size();
            } else {
                ++failed;
            }
        }
    }
    std::printf("threads=%zu satellites=%zu epochs=%zu seconds=%.4f cpu=%.4f states=%zu failed=%zu\n",
                parallel::get_thread_count(), records.size(), epochs, best, best_cpu, states, failed);
    return 0;
}
