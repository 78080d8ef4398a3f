/*
 * Turns float MJDs into Earth-orientation angles and matrices. The precession and obliquity values
 * share one path: centuries_tt gives Julian centuries of TT from J2000, polynomial evaluates an
 * arcsecond coefficient table there, and the result is scaled to radians. The functions keep no
 * state.
 */
#include "frames/earth_orientation.hpp"

#include <cmath>

#include "common/constants.hpp"
#include "math/angles.hpp"
#include "time/sidereal_time.hpp"

namespace tarvelo::frames {
namespace {

using constants::ARCSECONDS_TO_RADIANS;
using constants::TWO_PI;

constexpr double MJD_J2000 = 51544.5;
constexpr double DAYS_PER_CENTURY = 36525.0;

// Example: MJD 51544.5 gives 0 and MJD 88069.5 gives 1.
double centuries_tt(double mjd_tt) { return (mjd_tt - MJD_J2000) / DAYS_PER_CENTURY; }

// Σ cₖ tᵏ, highest power last.
template <std::size_t N>
double polynomial(const double (&c)[N], double t) {
    double v = c[N - 1];
    // Horner's rule from the top coefficient down: with c = {1, 2, 3} and t = 2, v goes 3, 8, 17,
    // which is 1 + 2·2 + 3·4. For N = 1 the loop never runs and c[0] is returned.
    for (std::size_t k = N - 1; k-- > 0;) v = v * t + c[k];
    return v;
}

constexpr double GAMB[] = {-0.052928, 10.556378, 0.4932044, -3.1238e-4, -2.788e-6, 2.6e-8};
constexpr double PHIB[] = {84381.412819, -46.811016, 0.0511268, 5.3289e-4, -4.4e-7, -1.76e-8};
constexpr double PSIB[] = {-0.041775, 5038.481484, 1.5584175, -1.8522e-4, -2.6452e-5, -1.48e-8};
constexpr double EPSA[] = {84381.406, -46.836769, -1.831e-4, 0.0020034, -5.76e-7, -4.34e-8};

}  // namespace

double earth_rotation_angle(double d) {
    double f = d - std::trunc(d);
    // Whole days add whole turns, so only the day fraction in [0, 1) is kept. trunc rounds toward
    // zero, so d = −0.25 first gives −0.25, which is lifted to 0.75.
    if (f < 0.0) f += 1.0;
    const double turns = (d - MJD_J2000) * 0.00273781191135448 + (f + 0.5 + 0.779057273264);
    return math::wrap_angle(TWO_PI * turns);
}

double tio_locator_sp00(double mjd_tt) { return centuries_tt(mjd_tt) * -4.7e-5 * ARCSECONDS_TO_RADIANS; }

PrecessionAngles2006 precession_angles_2006(double mjd_tt) {
    const double t = centuries_tt(mjd_tt);
    return {polynomial(GAMB, t) * ARCSECONDS_TO_RADIANS, polynomial(PHIB, t) * ARCSECONDS_TO_RADIANS,
            polynomial(PSIB, t) * ARCSECONDS_TO_RADIANS, polynomial(EPSA, t) * ARCSECONDS_TO_RADIANS};
}

double mean_obliquity_2006(double mjd_tt) { return polynomial(EPSA, centuries_tt(mjd_tt)) * ARCSECONDS_TO_RADIANS; }

double mean_obliquity_1976(double mjd_tt) {
    const double t = centuries_tt(mjd_tt);
    return (84381.448 - 46.815 * t - 5.9e-4 * t * t + 0.001813 * t * t * t) * ARCSECONDS_TO_RADIANS;
}

Matrix3 teme_to_pef_matrix(double mjd_ut1) { return rz(time::gmst_1982(mjd_ut1)); }

Matrix3 teme_to_itrf_matrix(double mjd_ut1, double a, double b) {
    const double th = time::gmst_1982(mjd_ut1);
    const double ct = std::cos(th), st = std::sin(th), ca = std::cos(a), sa = std::sin(a), cb = std::cos(b),
                 sb = std::sin(b);
    Matrix3 m;
    // At xp = yp = 0 the rows reduce to (cos θ, sin θ, 0), (−sin θ, cos θ, 0) and (0, 0, 1), a
    // rotation about z by GMST alone.
    m << ca * ct - sa * sb * st, ca * st + sa * sb * ct, sa * cb,  //
        -cb * st, cb * ct, -sb,                                     //
        -sa * ct - ca * sb * st, -sa * st + ca * sb * ct, ca * cb;
    return m;
}

}  // namespace tarvelo::frames
