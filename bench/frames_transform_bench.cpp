// Times 10^6 TEME->ITRF and GCRS->ITRF state transforms over 10^3 distinct epochs, on one
// thread and on the worker pool. The rotation of each distinct epoch is built once. The pool path
// (to_reference_frame_batch) returns one owned state per input, so it is set against the
// single-thread loop both without and with storing the transformed states; the in-place form
// (to_reference_frame_in_place) allocates no result per state. The first pool run faults in
// its result's pages; later ones reuse them.
//   g++ -std=c++23 -O2 -I src -I /usr/include/eigen3 bench/frames_transform_bench.cpp \
//       build/dev/libtarvelo_core.a $(pkg-config --libs erfa) -ltbb -lfmt -lcurl -lpugixml -luuid -o /tmp/bench
//   TARVELO_DATA_DIR=tests/data/frames /tmp/bench [workers]
// bench/frames_transform_astropy.py does the same work with astropy for reference.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "elements/state_frame_transform.hpp"
#include "frames/state_transform.hpp"
#include "parallel/pool.hpp"

using namespace tarvelo;

namespace {

constexpr std::size_t STATES = 1'000'000;
constexpr std::size_t EPOCHS = 1'000;

std::vector<elements::CartesianState> make_states(frames::ReferenceFrame frame) {
    std::vector<elements::CartesianState> states(STATES);
    for (std::size_t i = 0; i < STATES; ++i) {
        // Epochs spread over 80 days of the fixture table, 1000 distinct instants.
        const std::int64_t k = static_cast<std::int64_t>(i % EPOCHS);
        states[i].epoch = {58795 + k * 80 / static_cast<std::int64_t>(EPOCHS), (k * 7'777'777'777'777) % 86'400'000'000'000, time::TimeSystem::UTC};
        const double a = 1e-3 * static_cast<double>(i);
        states[i].position = {7000.0 * std::cos(a), 7000.0 * std::sin(a), 100.0};
        states[i].velocity = elements::CartesianVector{-7.5 * std::sin(a), 7.5 * std::cos(a), 0.1};
        states[i].reference_frame = frame;
    }
    return states;
}

template <typename Fn>
double seconds(Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const char* name, frames::ReferenceFrame from, PerformancePriority priority) {
    const auto states = make_states(from);
    // Single thread: group by epoch by hand, one rotation per distinct epoch.
    const double single = seconds([&] {
        std::vector<frames::StateRotation> rotations(EPOCHS);
        for (std::size_t k = 0; k < EPOCHS; ++k)
            rotations[k] = *frames::state_rotation(states[k].epoch, from, frames::ReferenceFrame::ITRF, priority);
        double sink = 0;
        for (std::size_t i = 0; i < STATES; ++i) {
            const auto& r = rotations[i % EPOCHS];
            const Eigen::Vector3d p = states[i].position.to_eigen();
            sink += r.position(p).x() + r.velocity(p, states[i].velocity->to_eigen()).x();
        }
        std::printf("  (checksum %.3f)\n", sink);
    });
    // The same on one thread, the transformed states stored as the batch entry point returns them.
    const double single_stored = seconds([&] {
        std::vector<frames::StateRotation> rotations(EPOCHS);
        for (std::size_t k = 0; k < EPOCHS; ++k)
            rotations[k] = *frames::state_rotation(states[k].epoch, from, frames::ReferenceFrame::ITRF, priority);
        std::vector<std::expected<elements::CartesianState, frames::FrameError>> out(STATES);
        for (std::size_t i = 0; i < STATES; ++i) {
            const auto& r = rotations[i % EPOCHS];
            elements::CartesianState s = states[i];
            const Eigen::Vector3d p = s.position.to_eigen();
            s.position = elements::CartesianVector::from_eigen(r.position(p));
            s.velocity = elements::CartesianVector::from_eigen(r.velocity(p, states[i].velocity->to_eigen()));
            s.reference_frame = frames::ReferenceFrame::ITRF;
            out[i] = s;
        }
    });
    // The batch's result is timed with its release, which the caller pays too.
    double released = 0.0;
    const double pool = seconds([&] {
        auto out = elements::to_reference_frame_batch(states, frames::ReferenceFrame::ITRF, priority);
        if (!out.back()) std::printf("  failure: %s\n", out.back().error().message().c_str());
        released = seconds([&] { out = {}; });
    });
    auto copy = states;
    const double in_place = seconds([&] {
        const auto failures = elements::to_reference_frame_in_place(copy, frames::ReferenceFrame::ITRF, priority);
        if (!failures.empty()) std::printf("  failure: %s\n", failures.front().error.message().c_str());
    });
    std::printf("%s: %zu states, %zu epochs: single thread %.3f s (%.3f s storing the states), pool (%zu workers) "
                "%.3f s (%.3f s of it releasing the result), in place %.3f s\n",
                name, STATES, EPOCHS, single, single_stored, parallel::get_thread_count(), pool, released, in_place);
}

}  // namespace

int main(int argc, char** argv) {
    // Optional worker count (0 or absent: one per core), to compare the batch on 1 and all threads.
    if (argc > 1 && !parallel::set_thread_count(static_cast<std::uint64_t>(std::atoll(argv[1])))) return 2;
    run("TEME->ITRF", frames::ReferenceFrame::TEME, PerformancePriority::Speed);
    run("GCRS->ITRF (Speed)", frames::ReferenceFrame::GCRS, PerformancePriority::Speed);
    run("GCRS->ITRF (Precision)", frames::ReferenceFrame::GCRS, PerformancePriority::Precision);
}
