/*
 * Thin wrappers over ERFA's IAU 1976/1980 and IAU 2006/2000 routines. Each passes the float TT
 * date to ERFA as the two-part Julian date (MJD_ZERO, mjd_tt) and converts ERFA's 3×3 arrays
 * through detail::from_erfa. j2000_to_teme_matrix chains precession, corrected nutation and the
 * equation of the equinoxes.
 */
#include "frames/precession_nutation.hpp"

#include <cmath>

#include <erfa.h>

#include "frames/earth_orientation.hpp"
#include "frames/erfa_matrix.hpp"

namespace tarvelo::frames {
namespace {
// ERFA takes a two-part Julian date; the MJD zero point keeps the fraction exact.
constexpr double MJD_ZERO = 2400000.5;
}  // namespace

Matrix3 precession_matrix_1976(double mjd_tt) {
    double r[3][3];
    eraPmat76(MJD_ZERO, mjd_tt, r);
    return detail::from_erfa(r);
}

NutationAngles nutation_angles_1980(double mjd_tt) {
    NutationAngles n{};
    eraNut80(MJD_ZERO, mjd_tt, &n.delta_psi, &n.delta_epsilon);
    return n;
}

Matrix3 nutation_matrix_1980(double mjd_tt, const NutationCorrections& corrections) {
    const double eps0 = mean_obliquity_1976(mjd_tt);
    const NutationAngles n = nutation_angles_1980(mjd_tt);
    const double dpsi = n.delta_psi + corrections.delta_psi;
    const double eps = eps0 + n.delta_epsilon + corrections.delta_epsilon;
    // Read right to left: Rx(ε0) rotates onto the mean ecliptic, Rz(−Δψ) turns along it, and
    // Rx(−ε) rotates up to the true equator, where ε is ε0 plus Δε and its correction.
    return rx(-eps) * rz(-dpsi) * rx(eps0);
}

Matrix3 j2000_to_teme_matrix(double mjd_tt, const NutationCorrections& corrections) {
    const double eps0 = mean_obliquity_1976(mjd_tt);
    const double dpsi = nutation_angles_1980(mjd_tt).delta_psi + corrections.delta_psi;
    // The equation of the equinoxes uses the corrected Δψ with the mean obliquity ε0, not the true
    // obliquity ε.
    return rz(dpsi * std::cos(eps0)) * nutation_matrix_1980(mjd_tt, corrections) * precession_matrix_1976(mjd_tt);
}

std::pair<double, double> xy_06(double mjd_tt) {
    double x = 0.0, y = 0.0;
    eraXy06(MJD_ZERO, mjd_tt, &x, &y);
    return {x, y};
}

NutationAngles nutation_2000a(std::uint8_t model, double mjd_tt) {
    NutationAngles n{};
    if (model == 0) eraNut06a(MJD_ZERO, mjd_tt, &n.delta_psi, &n.delta_epsilon);
    else eraNut00b(MJD_ZERO, mjd_tt, &n.delta_psi, &n.delta_epsilon);
    return n;
}

double cio_locator_s06(double mjd_tt, double x, double y) { return eraS06(MJD_ZERO, mjd_tt, x, y); }

}  // namespace tarvelo::frames
