#pragma once
// The geopotential resonance terms of the deep-space theories (SDP4 and PPT3):
// the coefficients of the one-day (synchronous) and half-day resonances and the
// half-day rates of the resonance integrator. The units are the caller's: mean
// motion, inverse semi-major axis, resonance constants and phases in one system.

#include <cstdint>

namespace tarvelo::propagation::resonance {

// Step `step` (counted from 1) of a resonance integration, which steps half a day at a time
// from the epoch: every 4096th step lets a cancelled long call stop, within milliseconds.
void checkpoint_step(std::uint64_t step);

// Coefficients of the one-day resonance.
struct OneDayTerms {
    double del1, del2, del3;
};

// The one-day resonance constants.
struct OneDayConstants {
    double q22, q31, q33;
};

// For mean motion `n`, inverse semi-major axis `aonv`, eccentricity `em` and inclination.
[[nodiscard]] OneDayTerms one_day_terms(double n, double aonv, double em, double cosim, double sinim,
                                        const OneDayConstants& q) noexcept;

// Coefficients of the half-day resonance.
struct HalfDayTerms {
    double d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433;
};

// The half-day resonance constants.
struct HalfDayConstants {
    double root22, root32, root44, root52, root54;
};

[[nodiscard]] HalfDayTerms half_day_terms(double n, double aonv, double em, double cosim, double sinim,
                                          const HalfDayConstants& roots) noexcept;

// The phases of the half-day terms.
struct HalfDayPhases {
    double g22, g32, g44, g52, g54;
};

// The rate of the mean motion (xndt) and its derivative by the resonance angle
// (xnddt, to be multiplied by the angle's rate) at resonance angle `xli` and
// argument of perigee `xomi`.
struct Rates {
    double xndt, xnddt;
};

[[nodiscard]] Rates half_day_rates(const HalfDayTerms& d, const HalfDayPhases& g, double xli, double xomi) noexcept;

}  // namespace tarvelo::propagation::resonance
