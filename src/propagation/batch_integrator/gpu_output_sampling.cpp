/*
 * Turns a GPU run's uniform state grid into states at the caller's output epochs and assembles
 * each satellite's ephemeris. plan_output_sampling decides once per call which grid rows are read
 * back: with drag and every output on the grid, the rows themselves; otherwise the two rows
 * bracketing each output, deduplicated. sampled_rows exposes that row list for the gather.
 * assemble_gpu_outcomes then reads each satellite's gathered rows through the same plan,
 * Hermite-interpolating bracketed epochs from the two rows' positions and velocities, and converts
 * frames when the target is not TEME.
 */
#include "propagation/batch_integrator/gpu_output_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "parallel/pool.hpp"

namespace tarvelo::propagation {
namespace {

// Epoch differences by the stored fields, without converting time systems; whole
// nanoseconds divided by 1e9 so that a grid epoch k steps on is exactly k steps.
double raw_seconds(const time::ModifiedJulianDate& later, const time::ModifiedJulianDate& earlier) {
    return static_cast<double>(later.days - earlier.days) * 86400.0 +
           static_cast<double>(later.nanoseconds - earlier.nanoseconds) / 1e9;
}

// Lexicographic on days, then nanoseconds, then time system, with no conversion between systems.
bool raw_le(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
    return std::tie(a.days, a.nanoseconds, a.time_system) <= std::tie(b.days, b.nanoseconds, b.time_system);
}

elements::CartesianState row_state(std::span<const double> rows, std::size_t row, const time::ModifiedJulianDate& epoch) {
    // Rows are packed 6 doubles each: position x, y, z, then velocity.
    const double* r = rows.data() + 6 * row;
    return {epoch, elements::CartesianVector{r[0], r[1], r[2]}, elements::CartesianVector{r[3], r[4], r[5]},
            std::nullopt, frames::ReferenceFrame::TEME};
}

std::optional<elements::CartesianState> teme_state(const GpuChunkAssembly& c, std::size_t s, std::size_t k) {
    const auto& plan = *c.plan;
    if (const auto* direct = std::get_if<DirectSampling>(&plan)) {
        // Gathered rows are per satellite in plan order, so output k of satellite s is row s ×
        // (rows per satellite) + k.
        return row_state(c.rows, s * direct->index.size() + k, c.outputs[k]);
    }
    const auto& b = std::get<BracketedSampling>(plan);
    const auto [lo, hi] = b.at[k];
    const std::size_t width = b.gather.size();
    // Positions past the gathered rows, or a gathered row past the grid, give no state, which
    // assemble_one reports as InsufficientData; since lo ≤ hi and gather ascends, checking
    // gather[hi] also covers gather[lo].
    if (lo >= width || hi >= width || b.gather[hi] >= c.grid.size()) return std::nullopt;
    const auto& g0 = c.grid[b.gather[lo]];
    // Built with the output's own epoch, so it can be returned as is when the bracket is a single
    // row or has no length.
    auto s0 = row_state(c.rows, s * width + lo, c.outputs[k]);
    if (lo == hi) return s0;
    const auto& g1 = c.grid[b.gather[hi]];
    const auto s1 = row_state(c.rows, s * width + hi, g1);
    const double dt = raw_seconds(g1, g0);
    if (std::abs(dt) < std::numeric_limits<double>::epsilon()) return s0;
    // The output's place within the bracket: rows 60 s apart with the output 15 s past the first
    // give u = 0.25.
    const double u = raw_seconds(c.instants[k], g0) / dt;
    const auto [p, v] = hermite_position_velocity(s0.position.to_eigen(), s0.velocity->to_eigen(),
                                                  s1.position.to_eigen(), s1.velocity->to_eigen(), dt, u);
    return elements::CartesianState{c.outputs[k], elements::CartesianVector::from_eigen(p),
                                    elements::CartesianVector::from_eigen(v), std::nullopt,
                                    frames::ReferenceFrame::TEME};
}

BatchIntegratorOutcome assemble_one(const GpuChunkAssembly& c, std::size_t s) {
    const auto& id = c.entries[s].satellite_id;
    // A satellite that already failed, in preparation or in the run, keeps that error and its rows
    // are not read.
    if (c.slots[s]) return {id, std::unexpected(*c.slots[s])};
    std::vector<elements::CartesianState> states;
    states.reserve(c.outputs.size());
    for (std::size_t k = 0; k < c.outputs.size(); ++k) {
        auto state = teme_state(c, s, k);
        // One missing state fails the whole satellite rather than leaving a gap in its ephemeris.
        if (!state) return {id, std::unexpected(PropagationError::plain(PropagationErrorKind::InsufficientData))};
        if (c.target_frame != frames::ReferenceFrame::TEME) {
            auto converted = state->to_reference_frame(c.target_frame, c.priority);
            if (!converted) return {id, std::unexpected(PropagationError::state_conversion(converted.error().message()))};
            state = std::move(*converted);
        }
        states.push_back(std::move(*state));
    }
    return {id, window_ephemeris(id, std::move(states))};
}

}  // namespace

OutputSamplingPlan plan_output_sampling(std::span<const time::ModifiedJulianDate> grid,
                                        std::span<const time::ModifiedJulianDate> outputs,
                                        const time::ModifiedJulianDate& start, double h, bool drag) {
    const std::size_t rows = grid.size();
    DirectSampling direct;
    bool on_grid = true;
    for (const auto& t : outputs) {
        const double x = raw_seconds(t, start) / h;
        const double k = std::round(x);
        // An output is on the grid when it rounds to a row inside the grid within 1e-6 s: at h =
        // 60, start + 120.0000004 s is row 2.
        if (k < 0.0 || k >= static_cast<double>(rows) || std::abs((x - k) * h) > 1e-6) {
            on_grid = false;
            break;
        }
        direct.index.push_back(static_cast<std::uint32_t>(k));
    }
    // Direct reads are used only with drag; without drag, or whenever an output is off the grid,
    // the plan is bracketed.
    if (drag && on_grid) return direct;

    const auto last = static_cast<std::uint32_t>(rows - 1);
    BracketedSampling b;
    // The first and last rows are always gathered, even when no output uses them.
    b.gather = {0, last};
    // Spacing from the first two rows; with a single row every output falls into the
    // before-or-after cases, so the 1.0 never forms a bracket.
    const double d0 = rows > 1 ? raw_seconds(grid[1], grid[0]) : 1.0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> brackets;
    brackets.reserve(outputs.size());
    for (const auto& t : outputs) {
        std::pair<std::uint32_t, std::uint32_t> br{0, 0};
        // Outputs at or before the first row, or at or after the last, take that row alone and are
        // returned without interpolation.
        if (raw_le(t, grid.front())) {
            br = {0, 0};
        } else if (raw_le(grid.back(), t)) {
            br = {last, last};
        } else {
            // Interior outputs take rows k and k + 1 with k = floor(offset / spacing): 150 s at 60
            // s spacing gives rows 2 and 3, and an output exactly on row 2 also gives (2, 3) with
            // u = 0.
            const double k = std::floor(raw_seconds(t, grid.front()) / d0);
            if (k < 0.0) br = {0, 0};
            else if (k >= static_cast<double>(last)) br = {last, last};
            else br = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k) + 1};
        }
        b.gather.push_back(br.first);
        b.gather.push_back(br.second);
        brackets.push_back(br);
    }
    // Sorting and deduplicating makes gather ascending and distinct; brackets still hold row
    // numbers until they are mapped to positions below.
    std::sort(b.gather.begin(), b.gather.end());
    b.gather.erase(std::unique(b.gather.begin(), b.gather.end()), b.gather.end());
    const auto position = [&](std::uint32_t row) {
        return static_cast<std::size_t>(std::lower_bound(b.gather.begin(), b.gather.end(), row) - b.gather.begin());
    };
    // lower_bound finds each row's position in gather; every bracket row was pushed into gather,
    // so it is always found.
    for (const auto& [lo, hi] : brackets) b.at.emplace_back(position(lo), position(hi));
    return b;
}

std::span<const std::uint32_t> sampled_rows(const OutputSamplingPlan& plan) {
    if (const auto* direct = std::get_if<DirectSampling>(&plan)) return direct->index;
    return std::get<BracketedSampling>(plan).gather;
}

std::pair<Eigen::Vector3d, Eigen::Vector3d> hermite_position_velocity(const Eigen::Vector3d& pa,
                                                                      const Eigen::Vector3d& va,
                                                                      const Eigen::Vector3d& pb,
                                                                      const Eigen::Vector3d& vb, double dt, double u) {
    const double u2 = u * u;
    const double u3 = u2 * u;
    // The cubic Hermite basis with the tangents scaled by dt: u = 0 gives pa and u = 1 gives pb.
    const Eigen::Vector3d p = (2 * u3 - 3 * u2 + 1) * pa + (u3 - 2 * u2 + u) * dt * va + (3 * u2 - 2 * u3) * pb +
                              (u3 - u2) * dt * vb;
    // The derivative of the position in u, divided by dt to give a velocity per second; it equals
    // va at u = 0 and vb at u = 1.
    const Eigen::Vector3d v = ((6 * u2 - 6 * u) * pa + (3 * u2 - 4 * u + 1) * dt * va - (6 * u2 - 6 * u) * pb +
                               (3 * u2 - 2 * u) * dt * vb) /
                              dt;
    return {p, v};
}

std::vector<BatchIntegratorOutcome> assemble_gpu_outcomes(const GpuChunkAssembly& chunk) {
    // Satellites only read the chunk, so each can be assembled on any worker.
    return parallel::parallel_map<BatchIntegratorOutcome>(chunk.entries.size(),
                                                          [&](std::size_t s) { return assemble_one(chunk, s); });
}

}  // namespace tarvelo::propagation
