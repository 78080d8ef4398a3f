// Times BatchSGP4 on the CPU over a catalogue file written by sgp4_batch_bench.py.
// Usage: sgp4_batch_bench <catalogue> <threads (0: all)> <epochs> <grid start MJD> [sample file]
// Catalogue lines: epoch (days since 1949 Dec 31 0h UTC) bstar ndot nddot ecco argpo inclo mo no_kozai nodeo
// The grid is one state per minute from 0h UTC of the given day. One untimed run, then
// three timed ones; prints "threads=<n> satellites=<n> epochs=<n> seconds=<median wall>
// cpu=<its process CPU seconds> faults=<its minor page faults> first_seconds=<the untimed run's wall>
// first_faults=<its minor page faults> states=<n> failed=<n> peak_kib=<peak resident memory>". With a sample file, writes for every
// 97th satellite and every 60th epoch: "<satellite> <minutes since epoch> x y z vx vy vz".
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "parallel/pool.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"

using namespace tarvelo;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s catalogue threads epochs start_mjd [sample_file]\n", argv[0]);
        return 2;
    }
    const unsigned threads = static_cast<unsigned>(std::atoi(argv[2]));
    const std::size_t epochs = static_cast<std::size_t>(std::atol(argv[3]));
    const std::int64_t start_day = std::atoll(argv[4]);
    if (!parallel::set_thread_count(threads)) return 2;

    std::vector<propagation::gp::GpRecord> records;
    std::vector<propagation::UtcTime> element_epochs;
    std::ifstream in(argv[1]);
    propagation::gp::GpElements e;
    while (in >> e.epoch >> e.bstar >> e.ndot >> e.nddot >> e.ecco >> e.argpo >> e.inclo >> e.mo >> e.no_kozai >>
           e.nodeo) {
        auto record = propagation::gp::initialize(e);
        if (!record) {
            std::fprintf(stderr, "satellite %zu does not initialise\n", records.size());
            return 1;
        }
        records.push_back(*record);
        const double mjd = e.epoch + 33281.0;
        const double day = std::floor(mjd);
        element_epochs.push_back({static_cast<std::int64_t>(day), std::llround((mjd - day) * 86400e9)});
    }
    std::vector<propagation::BatchSGP4Input> inputs;
    for (std::size_t i = 0; i < records.size(); ++i) {
        inputs.push_back({std::to_string(i), &records[i], element_epochs[i]});
    }
    std::vector<propagation::UtcTime> grid;
    for (std::size_t k = 0; k < epochs; ++k) {
        grid.push_back({start_day + static_cast<std::int64_t>(k / 1440),
                        static_cast<std::int64_t>(k % 1440) * 60'000'000'000});
    }

    const propagation::BatchSGP4 batch(inputs);
    const auto minor_faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    std::vector<double> wall, cpu;
    std::vector<long> faults;
    double first_seconds = 0.0;
    long first_faults = 0;
    std::vector<propagation::BatchSGP4Result> results;
    for (int r = 0; r < 4; ++r) {
        results.clear();  // the previous run's states are released before the next
        const long faults_start = minor_faults();
        const std::clock_t cpu_start = std::clock();
        const auto start = std::chrono::steady_clock::now();
        results = batch.propagate_grid(grid, parallel::DevicePreference::CPU);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r == 0) {
            first_seconds = seconds;
            first_faults = minor_faults() - faults_start;
            continue;
        }
        wall.push_back(seconds);
        cpu.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
        faults.push_back(minor_faults() - faults_start);
    }
    std::vector<double> sorted = wall;
    std::sort(sorted.begin(), sorted.end());
    const auto at = static_cast<std::size_t>(std::find(wall.begin(), wall.end(), sorted[1]) - wall.begin());

    std::size_t states = 0, failed = 0;
    FILE* sample = argc > 5 ? std::fopen(argv[5], "w") : nullptr;
    for (std::size_t s = 0; s < results.size(); ++s) {
        const auto* list = std::get_if<propagation::BatchStateList>(&results[s].outcome);
        if (list == nullptr) {
            ++failed;
            continue;
        }
        states += list->size();
        if (sample == nullptr || s % 97 != 0) continue;
        for (std::size_t k = 0; k < list->size(); k += 60) {
            const auto& st = (*list)[k];
            std::fprintf(sample, "%zu %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", s,
                         propagation::minutes_between(element_epochs[s], grid[k]), st.position[0], st.position[1],
                         st.position[2], st.velocity[0], st.velocity[1], st.velocity[2]);
        }
    }
    if (sample != nullptr) std::fclose(sample);
    long peak_kib = 0;  // peak resident memory, from /proc
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::atol(line.c_str() + 6);
    }
    std::printf(
        "threads=%zu satellites=%zu epochs=%zu seconds=%.4f cpu=%.4f faults=%ld first_seconds=%.4f first_faults=%ld "
        "states=%zu failed=%zu peak_kib=%ld\n",
        parallel::get_thread_count(), records.size(), epochs, sorted[1], cpu[at], faults[at], first_seconds,
        first_faults, states, failed, peak_kib);
    return 0;
}
