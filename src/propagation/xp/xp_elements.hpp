#pragma once
// The mean equinoctial elements of the XP theory, their Keplerian view, the
// resonance choice, the per-propagator derivative context and the three small
// routines of the predictor (element conversion, Kepler solver, sidereal angle).
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "propagation/xp/xp_constants.hpp"

namespace tarvelo::propagation::xp {

// 13 values: eqnx, their six rates, t_minutes.
using XpIntegState = std::array<double, 13>;

struct XpDerivContext {
    std::vector<double> tesseral_table;  // empty for resonance type 0
    double first_mean_motion = 0.0;
    double drag_coeff = 0.0;
    double rp_coeff = 0.0;
    double epoch_ds50 = 0.0;
    double theta_base = 0.0;
    std::uint32_t resonance_type = 0;
    std::uint32_t ls_mode = 0;
    bool include_tesral = false;
    bool include_drag = false;
    bool include_rp = false;
};

// Input ordered (af, ag, chi, psi, L, n); six zeros when fewer than six values.
[[nodiscard]] Kep eqnx2kep_dyn(std::span<const double> input, double ke) noexcept;

// The predictor's conversion from eqnx order; six NaN when fewer than six values.
// No angle is reduced.
[[nodiscard]] Kep eqnx2kep(std::span<const double> eqnx, double ke) noexcept;

// Kepler's equation by Halley's method from E = M: (E, |last correction|); E is not
// reduced. Fewer than four values give E = 0.
[[nodiscard]] std::pair<double, double> finde(std::span<const double> kep) noexcept;

// The DS50 date of a UTC instant given as whole MJD days and nanoseconds of the day.
[[nodiscard]] double utc_ds50(std::int64_t mjd_days, std::int64_t nanoseconds) noexcept;

// Greenwich sidereal angle of a DS50 date: (whole days since 1970, truncated and
// saturated to 32 bits; theta in [0, 2*pi)). Constants of the 1970-referenced angle
// of Spacetrack Report No. 3.
[[nodiscard]] std::pair<std::int32_t, double> xp_gst_ds50(double ds50) noexcept;

// The tesseral resonance family of a mean motion in rad/min (0 = none).
[[nodiscard]] std::uint32_t resonance_type_for(double n) noexcept;

// 3 for a period of at least 1100 minutes, else 0.
[[nodiscard]] std::uint32_t ls_mode_for(double n) noexcept;

}  // namespace tarvelo::propagation::xp
