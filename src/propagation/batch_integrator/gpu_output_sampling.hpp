#pragma once
// How the output epochs of a GPU batch integration are taken from the integrator's state
// grid: directly (every output epoch on a grid row) or bracketed by two rows and
// interpolated by a cubic Hermite, and the assembly of per-satellite ephemerides.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "propagation/batch_integrator/batch_integrator.hpp"

namespace tarvelo::propagation {

struct DirectSampling {
    std::vector<std::uint32_t> index;  // state-grid row of each output epoch
};
struct BracketedSampling {
    std::vector<std::uint32_t> gather;                    // ascending distinct state-grid rows
    std::vector<std::pair<std::size_t, std::size_t>> at;  // (lo, hi) positions in `gather` per output epoch
};
using OutputSamplingPlan = std::variant<DirectSampling, BracketedSampling>;

// The plan of a call; `grid` ascending and uniform, `h` > 0; `outputs` and `start` in the
// grid's time system.
[[nodiscard]] OutputSamplingPlan plan_output_sampling(std::span<const time::ModifiedJulianDate> grid,
                                                      std::span<const time::ModifiedJulianDate> outputs,
                                                      const time::ModifiedJulianDate& start, double h, bool drag);

// The rows the plan reads back, per satellite in this order.
[[nodiscard]] std::span<const std::uint32_t> sampled_rows(const OutputSamplingPlan& plan);

// Cubic Hermite in position with the velocities as tangents, at u in [0, 1] of dt seconds.
[[nodiscard]] std::pair<Eigen::Vector3d, Eigen::Vector3d> hermite_position_velocity(
    const Eigen::Vector3d& pa, const Eigen::Vector3d& va, const Eigen::Vector3d& pb, const Eigen::Vector3d& vb,
    double dt, double u);

// What the assembly of one chunk reads.
struct GpuChunkAssembly {
    std::span<const BatchIntegratorEntry> entries;                 // the chunk's entries
    std::span<const std::optional<PropagationError>> slots;        // their errors: preparation, or the run's
    std::span<const double> rows;                                  // gathered rows, 6 doubles each
    const OutputSamplingPlan* plan = nullptr;
    std::span<const time::ModifiedJulianDate> grid;
    std::span<const time::ModifiedJulianDate> outputs;   // the states' epochs, in the caller's time system
    std::span<const time::ModifiedJulianDate> instants;  // the same epochs in the grid's time system
    frames::ReferenceFrame target_frame = frames::ReferenceFrame::TEME;
    PerformancePriority priority = PerformancePriority::Precision;
};

// One outcome per entry of the chunk, in order, built in parallel.
[[nodiscard]] std::vector<BatchIntegratorOutcome> assemble_gpu_outcomes(const GpuChunkAssembly& chunk);

}  // namespace tarvelo::propagation
