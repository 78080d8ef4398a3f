// Per-call cost of a degree-36 gravity acceleration and of one NRLMSISE-00 density.
// Compare the density with bench/nrlmsise00_pymsis_bench.py (pymsis, the NRL Fortran model).
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <Eigen/Geometry>

#include "bodies/atmosphere/nrlmsise00.hpp"
#include "bodies/earth_model.hpp"
#include "bodies/gravity/pines.hpp"

namespace {

// Runs body(i) for i = 0..calls-1 and returns the mean wall time per call in nanoseconds, loop
// overhead included; the index lets callers cycle through a fixed input set.
template <class F>
double nanoseconds_per_call(int calls, F&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body(i);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / calls;
}

}  // namespace

int main() {
    using namespace tarvelo::bodies;
    constexpr int kPoints = 1024;
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Eigen::Vector3d> positions;
    // The fixed seed makes the 1024 directions, each scaled to 7000 km, repeat from run to run.
    for (int i = 0; i < kPoints; ++i) positions.push_back(Eigen::Vector3d(unit(rng), unit(rng), unit(rng)).normalized() * 7000.0);
    const Eigen::Matrix3d m = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    const EarthModel& model = egm_2008();
    // One degree-36 workspace is reused for every call, so the timing leaves out its set-up.
    PinesWorkspace workspace(36);
    // Results are summed and printed so the timed calls cannot be optimised away.
    Eigen::Vector3d sink = Eigen::Vector3d::Zero();
    const double gravity_ns = nanoseconds_per_call(200000, [&](int i) {
        sink += workspace.acceleration(positions[static_cast<std::size_t>(i % kPoints)], m, model, 36);
    });

    std::vector<nrlmsise00::Input> inputs(kPoints);
    std::uniform_real_distribution<double> alt(100.0, 1000.0), lat(-90.0, 90.0), lon(-180.0, 180.0);
    for (auto& in : inputs) {
        in.alt = alt(rng);
        in.g_lat = lat(rng);
        in.g_long = lon(rng);
        // Local solar time in hours is seconds of day over 3600 plus longitude over 15 degrees an
        // hour; for example, a longitude of 90 degrees adds 6 h.
        in.lst = in.sec / 3600.0 + in.g_long / 15.0;
    }
    const auto switches = nrlmsise00::Switches::standard();
    double density_sink = 0.0;
    const double density_ns = nanoseconds_per_call(200000, [&](int i) {
        density_sink += nrlmsise00::gtd7d(inputs[static_cast<std::size_t>(i % kPoints)], switches).d[5];
    });

    std::printf("degree-36 gravity acceleration (EGM2008, Pines): %8.0f ns/call\n", gravity_ns);
    std::printf("NRLMSISE-00 total mass density:                  %8.0f ns/call\n", density_ns);
    std::printf("(checksums %g %g)\n", sink.norm(), density_sink);
}
