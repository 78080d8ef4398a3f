#pragma once
// The host's look at every row of a GPU batch run. The kernel flies on past a re-entry, through
// the Earth or into non-finite numbers, and with a density table it flies with the density of the
// pass before, not of its own arc: each satellite's rows are judged here, interval by interval,
// as the CPU judges its accepted steps, and a table-drag arc is weighed against the density
// along itself.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "propagation/integrator/integration_state.hpp"
#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// The along-track displacement (m) above which a table-drag arc is not returned: past it the
// density the arc was flown with is not the density along it (a low perigee, or a re-entry).
inline constexpr double GPU_DRAG_BOUND_M = 1000.0;
// The part of the drag's whole along-track effect on an eccentric orbit (beyond that of a circle of
// the same drag) by which the GPU's fixed step, meeting each short perigee pulse of drag coarsely,
// may move the arc from the CPU's: measured on transfer orbits of perigees from 190 to 230 km over
// three days, up to 0.25 % beyond the table's own share.
inline constexpr double GPU_PERIGEE_PULSE_FRACTION = 0.004;

// The densities (kg/m^3) of a table-drag run, satellite-major over the force epochs: those the
// final pass flew with, and those along its own arc.
struct GpuDensityPair {
    std::span<const double> flown, along;
    std::span<const float> props;  // 4 per satellite: Cd, drag A/m, Cr, radiation A/m
};

class GpuArcScreen {
public:
    // `grid`: the epochs of the rows (start + i h); mu of the gravity model (km^3/s^2).
    GpuArcScreen(std::size_t sats, std::span<const time::ModifiedJulianDate> grid, double h, double mu,
                 std::optional<GpuDensityPair> drag);

    // Rows [first, first + count) of every satellite, satellite-major, 6 doubles each (TEME km,
    // km/s); called with consecutive row ranges from row 0, each range following the last.
    void take(std::span<const double> rows, std::uint32_t first, std::uint32_t count);

    // Where the satellite's run first stops as the CPU stops (decayed, below the surface between
    // two rows, escaped), naming the row's epoch; nothing when it never does.
    [[nodiscard]] const std::optional<PropagationError>& stop(std::size_t sat) const { return stops_[sat]; }
    // The estimated along-track displacement (m) from the CPU's arc: the largest the difference of
    // the two densities gives at any row of the run, plus the perigee-pulse share of the drag's
    // whole effect (0 without table drag; infinite for an arc whose densities are not finite).
    [[nodiscard]] double drag_gap(std::size_t sat) const { return gaps_[sat]; }

private:
    void take_one(std::size_t sat, std::span<const double> rows, std::uint32_t first, std::uint32_t count);

    std::span<const time::ModifiedJulianDate> grid_;
    double h_, mu_;
    std::optional<GpuDensityPair> drag_;
    std::vector<std::optional<IntegrationState>> last_;
    std::vector<std::optional<PropagationError>> stops_;
    std::vector<double> gaps_;
    // The sums of x dt and t x dt over the rows so far, for a quantity x: their shift at time T
    // is T (first) - (second).
    struct Moments {
        double impulse = 0.0, moment = 0.0;
        void add(double t, double x) {
            impulse += x;
            moment += t * x;
        }
        [[nodiscard]] double at(double t) const { return t * impulse - moment; }
    };
    // Per satellite: the drag's error, and the whole drag weighed on the orbit and on a circle,
    // with the largest shifts they have given so far (m).
    struct Sums {
        Moments gap, eccentric, circular;
        double shift = 0.0, coarse = 0.0;
    };
    std::vector<Sums> sums_;
};

}  // namespace tarvelo::propagation
