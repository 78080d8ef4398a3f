#pragma once
// PPT3: the analytic propagator of ephemeris-type-3 element sets (Kozai mean
// elements, WGS-72). Brouwer's zonal theory in Lyddane's non-singular variables
// (critical-inclination factor damped), an analytic luni-solar model with the
// structure of the SDP4 deep-space routines, optional one-day and half-day
// resonance, and drag from the mean-motion derivative. Internal units: Earth radii
// (6378.135 km), time units TU of 13.446893238333153 minutes, radians.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "propagation/lunisolar_terms.hpp"
#include "propagation/ppt3/brouwer_lyddane.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/resonance_terms.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// Resonance integrator state kept by a caller between consecutive evaluations.
struct PPT3ResonanceCache {
    enum class Direction : std::uint8_t { Backward = 0, Forward = 1, Empty = 2 };
    double epoch_reference = 0.0;  // the model epoch the state belongs to (TU since J2000)
    double atime = 0.0;            // TU
    double xli = 0.0;              // rad
    double xni = 0.0;              // rad/TU
    Direction direction = Direction::Empty;
};

// (1 - exp(-100 y^2)) / y, evaluated without dividing by y (0 at y = 0).
[[nodiscard]] double ppt3_damped_factor(double y) noexcept;

class PPT3 {
public:
    // One luni-solar body's coefficients (SDP4 arrangement).
    struct Body {
        lunisolar::Periodics periodics;
        double dedt, didt, dmdt, domdt, dnodt;  // secular rates (per TU)
    };

    // Reads the epoch, the Keplerian elements with their mu and the mean-motion
    // derivative (rev/day^2). Fails with InvalidPPT3State.
    [[nodiscard]] static std::expected<PPT3, PropagationError> create(elements::TLE tle);

    [[nodiscard]] const elements::TLE& tle() const noexcept { return tle_; }
    [[nodiscard]] const time::ModifiedJulianDate& epoch() const noexcept { return epoch_; }
    // 0 none, 1 one-day, 2 half-day.
    [[nodiscard]] int resonance() const noexcept { return resonance_; }
    [[nodiscard]] double mean_motion_tu() const noexcept { return n_tu_; }
    [[nodiscard]] const Body& sun() const noexcept { return sun_; }
    [[nodiscard]] const Body& moon() const noexcept { return moon_; }

    // The TEME state `minutes` after the epoch; `cache` carries the resonance
    // integration between calls in one direction. As for SGP4, an epoch more than
    // gp::max_propagation_days from the element-set epoch is refused naming the limit, a
    // state below one Earth radius fails with the decay text (both InvalidPPT3State), and a
    // long resonance integration stops when its long call is cancelled.
    [[nodiscard]] std::expected<gp::TemeState, PropagationError> propagate(double minutes, PPT3ResonanceCache& cache) const;

    // The state at `epoch` (any time system, kept in the result), with a fresh cache.
    [[nodiscard]] std::expected<elements::CartesianState, PropagationError> get_state_at_epoch(
        const time::ModifiedJulianDate& epoch) const;

    // get_state_at_epoch at each of `epochs`, in input order, on the worker pool; the
    // failure of the first epoch (in input order) that fails instead.
    [[nodiscard]] std::expected<std::vector<elements::CartesianState>, PropagationError> get_states_at_epochs(
        std::span<const time::ModifiedJulianDate> epochs) const;

private:
    PPT3() = default;

    elements::TLE tle_;
    time::ModifiedJulianDate epoch_;
    // Mean elements at epoch.
    double e0_ = 0, i0_ = 0, node0_ = 0, argp0_ = 0, m0_ = 0;
    double n_ep_ = 0;      // rad/min
    double n_tu_ = 0;      // rad/TU
    double ndot_ = 0;      // rad/min^2
    double t_ep_ = 0;      // TU since J2000
    double a_brouwer_ = 0; // Earth radii
    ppt3_detail::ZonalCoefficients zonal_{};  // periodic-term coefficients at epoch
    double argp_ratio_ = 0, node_ratio_ = 0;  // secular rates over n_TU
    double adot_ = 0;      // Earth radii per TU
    double edot_ = 0;      // per minute
    double idot_ = 0;      // per TU
    Body sun_{}, moon_{};
    // Resonance.
    int resonance_ = 0;
    double xlamo_ = 0, xfact_ = 0, argp_rate_ = 0;
    resonance::OneDayTerms one_day_{};
    resonance::HalfDayTerms half_day_{};
};

}  // namespace tarvelo::propagation
