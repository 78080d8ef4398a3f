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

// The osculating semi-major axis (km) and perigee speed (km/s) of a state; an open orbit is
// weighed as a circle at its speed (drag cannot keep it open for long at a low perigee).
struct OrbitScale {
    double axis, peak_speed;
};
OrbitScale orbit_scale(const IntegrationState& state, double mu) {
    const double r = state.position.norm(), speed = state.velocity.norm();
    const double energy = 0.5 * speed * speed - mu / r;
    const double axis = -mu / (2.0 * energy);
    const double momentum2 = state.position.cross(state.velocity).squaredNorm();
    const double e = std::sqrt(std::max(0.0, 1.0 + 2.0 * energy * momentum2 / (mu * mu)));
    if (!(axis > 0.0) || !(e < 1.0)) return {mu / (speed * speed), speed};
    return {axis, std::sqrt(mu * (1.0 + e) / (axis * (1.0 - e)))};
}

}  // namespace

GpuArcScreen::GpuArcScreen(std::size_t sats, std::span<const time::ModifiedJulianDate> grid, double h, double mu,
                           std::optional<GpuDensityPair> drag)
    : grid_(grid), h_(h), mu_(mu), drag_(drag), last_(sats), stops_(sats), gaps_(sats, 0.0), sums_(sats) {}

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
            // A tangential velocity error dv at time t, where the speed is v_t, changes the
            // semi-major axis by 2 a^2 v_t dv / mu; the mean motion drifts with it, and by time T
            // the satellite lies 3 v_T (a v_t / mu) (T - t) dv along its track, v_T its speed
            // then (3 (T - t) dv on a circle). On an eccentric orbit the drag acts at perigee,
            // where v_t exceeds the circular speed, and the shift peaks where v_T does: the
            // perigee speed bounds it. The drag's dv over a step is 1/2 rho (Cd A/m) v^2 h.
            // Signed, so that a perigee pass met a little earlier or later than the table's
            // weighs as the shift it is.
            const std::size_t e = s * force_epoch_count(total) + force_epoch_of_row(i);
            const double b = static_cast<double>(drag_->props[4 * s]) * static_cast<double>(drag_->props[4 * s + 1]);
            const double speed = after.velocity.norm();  // km/s
            const double v = speed * 1e3;
            const double pulse = 0.5 * b * v * v * std::abs(h_);  // dv per unit density
            const OrbitScale scale = orbit_scale(after, mu_);
            const double gain = scale.axis * speed / mu_;
            const double t = static_cast<double>(i) * std::abs(h_);
            Sums& sums = sums_[s];
            const double dv = (drag_->flown[e] - drag_->along[e]) * pulse;
            sums.gap.add(t, dv * gain);
            // The whole drag along the arc, weighed on the orbit and on a circle: their
            // difference is what the fixed step's coarse meeting with each perigee pass can
            // do to an eccentric arc and not to a circular one.
            sums.eccentric.add(t, drag_->along[e] * pulse * gain);
            sums.circular.add(t, drag_->along[e] * pulse);
            const double shift = std::abs(3.0 * scale.peak_speed * sums.gap.at(t));
            const double coarse =
                std::abs(3.0 * (scale.peak_speed * sums.eccentric.at(t) - sums.circular.at(t)));
            if (!std::isfinite(shift) || !std::isfinite(coarse)) {
                gaps_[s] = std::numeric_limits<double>::infinity();
            } else {
                sums.shift = std::max(sums.shift, shift);
                sums.coarse = std::max(sums.coarse, coarse);
                gaps_[s] = sums.shift + GPU_PERIGEE_PULSE_FRACTION * sums.coarse;
            }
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
