#include "propagation/batch_integrator/gpu_arc_screen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "parallel/pool.hpp"
#include "propagation/integrator/runge_kutta.hpp"
#include "propagation/two_body_surface.hpp"

namespace tarvelo::propagation {
namespace {

// The force epoch of row i: the start, the end node of start-up step i - 1, then the march.
std::size_t force_epoch_of_row(std::size_t i) { return i == 0 ? 0 : i <= 8 ? 5 * i : i + 32; }

std::size_t force_epoch_count(std::size_t rows) { return rows + 32; }

}  // namespace

GpuArcScreen::GpuArcScreen(std::size_t sats, std::span<const time::ModifiedJulianDate> grid, double h, double mu,
                           std::optional<GpuDensityPair> drag)
    : grid_(grid), h_(h), mu_(mu), drag_(drag), last_(sats), stops_(sats), gaps_(sats, 0.0), impulse_(sats, 0.0),
      moment_(sats, 0.0) {}

void GpuArcScreen::take(std::span<const double> rows, std::uint32_t first, std::uint32_t count) {
    parallel::parallel_for(stops_.size(), [&](std::size_t s) { take_one(s, rows, first, count); });
}

void GpuArcScreen::take_one(std::size_t s, std::span<const double> rows, std::uint32_t first, std::uint32_t count) {
    const double* sat_rows = rows.data() + 6 * static_cast<std::size_t>(count) * s;
    const std::size_t total = grid_.size();
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t i = first + k;
        const double* r = sat_rows + 6 * k;
        const IntegrationState after{{r[0], r[1], r[2]}, {r[3], r[4], r[5]}, grid_[i]};
        if (drag_ && std::isfinite(gaps_[s])) {
            // A tangential acceleration error da(t) moves the satellite along its track by
            // 3 (T - t) da dt by time T; the drag's is 1/2 rho (Cd A/m) v^2. Signed, so that a
            // perigee pass met a little earlier or later than the table's weighs as the shift it is.
            const std::size_t e = s * force_epoch_count(total) + force_epoch_of_row(i);
            const double b = static_cast<double>(drag_->props[4 * s]) * static_cast<double>(drag_->props[4 * s + 1]);
            const double v = after.velocity.norm() * 1e3;
            const double da = 0.5 * (drag_->flown[e] - drag_->along[e]) * b * v * v * std::abs(h_);
            const double t = static_cast<double>(i) * std::abs(h_);
            impulse_[s] += da;
            moment_[s] += t * da;
            const double shift = std::abs(3.0 * (t * impulse_[s] - moment_[s]));
            if (!std::isfinite(shift)) gaps_[s] = std::numeric_limits<double>::infinity();
            else gaps_[s] = std::max(gaps_[s], shift);
        }
        if (stops_[s]) continue;
        if (last_[s]) {
            const IntegrationState& before = *last_[s];
            if (auto stop = accepted_step_error(before, after, false)) {
                stops_[s] = std::move(stop);
            } else if (two_body_arc_meets_surface({before.position.x(), before.position.y(), before.position.z()},
                                                  {before.velocity.x(), before.velocity.y(), before.velocity.z()},
                                                  {after.position.x(), after.position.y(), after.position.z()}, h_,
                                                  mu_)) {
                // Between two rows a step over the ground: the arc between them dips below it.
                stops_[s] = PropagationError::with_text(
                    PropagationErrorKind::SatelliteDecayed,
                    fmt::format("integrator reached a decayed state: its arc from {} to {} passes below the Earth's "
                                "surface",
                                reported_epoch(before.epoch), reported_epoch(after.epoch)));
            }
        } else if (!after.position.allFinite() || !after.velocity.allFinite()) {
            stops_[s] = non_finite_state_error(after);
        }
        last_[s] = after;
    }
}

}  // namespace tarvelo::propagation
