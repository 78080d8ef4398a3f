#pragma once
// Units, constants and small shared types of the SGP4-XP theory. The theory works
// in Earth radii (6378.1363 km), minutes and radians; dates are DS50 (days since
// 1950 January 0.0 UTC, MJD - 33281).
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "common/constants.hpp"
#include "common/log.hpp"

// A trace record whose arguments (lists among them) are built only when the
// trace level is on.
#define TARVELO_XP_TRACE(target, ...)                                  \
    do {                                                               \
        if (::tarvelo::log::enabled(::tarvelo::log::Level::Trace)) {   \
            TARVELO_TRACE(target, __VA_ARGS__);                        \
        }                                                              \
    } while (0)

namespace tarvelo::propagation::xp {

inline constexpr double EGM96_RE = 6378.1363;                 // km per Earth radius
inline constexpr double EGM96_XKE = 0.07436685995417885;      // ER^1.5 / min
inline constexpr double EGM96_J2 = 0.00108262668355315;
inline constexpr double EGM96_F = 0.003352819752990295;
inline constexpr double EARTH_ROTATION_RATE = 0.0043752690880113;  // rad/min
inline constexpr double TWO_PI = constants::TWO_PI;
inline constexpr double PI = constants::PI;
inline constexpr double DEGREE = 0.017453292519943295;
inline constexpr double ARCSECOND = 4.848136811095359e-6;
// Canonical velocity unit: ER * XKE / 60 s, in km/s.
inline constexpr double VELOCITY_UNIT_KM_S = 7.905366149846075;

// Mean equinoctial elements: n, chi, psi, af, ag, L.
using Eqnx = std::array<double, 6>;
// Keplerian view: a (ER), e, i, M, Omega, omega.
using Kep = std::array<double, 6>;
// Rates of n, e, i, e*(omega+Omega)', sin(i)*Omega', L' - n (per minute).
using RateSextet = std::array<double, 6>;
// Contribution vector: L', n', chi', psi', af', ag', e'.
using ContributionVector = std::array<double, 7>;
// Luni-solar data of one instant (see getlsdata).
using LsData = std::array<double, 14>;

// x reduced to [0, 2*pi): the floating remainder when |x| >= 2*pi, then +2*pi if negative.
[[nodiscard]] inline double mod2pi(double x) noexcept {
    if (std::fabs(x) >= TWO_PI) x = std::fmod(x, TWO_PI);
    if (x < 0.0) x += TWO_PI;
    return x;
}

// The sine and cosine of an angle; sums and differences by the addition theorems spare the
// evaluations of the series' combined arguments.
struct Angle {
    double s, c;
};
[[nodiscard]] inline Angle angle(double x) noexcept {
    return {std::sin(x), std::cos(x)};
}
[[nodiscard]] inline Angle operator+(const Angle& a, const Angle& b) noexcept {
    return {a.s * b.c + a.c * b.s, a.c * b.c - a.s * b.s};
}
[[nodiscard]] inline Angle operator-(const Angle& a, const Angle& b) noexcept {
    return {a.s * b.c - a.c * b.s, a.c * b.c + a.s * b.s};
}

// What the periodic corrections of one Mode 2 output (luni-solar, radiation pressure and the
// equinoctial rotation) share of the mean elements kep: the angles of the inclination, node,
// argument of perigee and longitude of perigee (omega + Omega), and of the eccentric anomaly.
struct PeriodicAngles {
    Angle inclination, node, perigee, longitude, anomaly;
};
[[nodiscard]] inline PeriodicAngles periodic_angles(std::span<const double> kep, double ecc_anomaly) noexcept {
    return {angle(kep[2]), angle(kep[4]), angle(kep[5]), angle(kep[5] + kep[4]), angle(ecc_anomaly)};
}

// Trace-record lists: "[a,b,c]" with `decimals` digits after the point, or the
// shortest form when decimals is negative.
[[nodiscard]] std::string trace_list(std::span<const double> values, int decimals = -1);

// Zero or subnormal: the exponent field is zero.
[[nodiscard]] inline bool zero_exponent(double x) noexcept {
    return std::fpclassify(x) == FP_ZERO || std::fpclassify(x) == FP_SUBNORMAL;
}

// A slice shorter than a routine needs is a programming error that no input
// reaches: stop with the routine's message.
[[noreturn]] void precondition_failed(std::string_view message) noexcept;

inline void require(bool condition, std::string_view message) noexcept {
    if (!condition) precondition_failed(message);
}

}  // namespace tarvelo::propagation::xp
