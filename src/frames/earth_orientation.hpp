#pragma once
// Earth rotation, sidereal time and the IAU 2006 precession quantities as functions of
// float Modified Julian Dates (UT1 or TT as named).
#include "frames/rotations.hpp"

namespace tarvelo::frames {

// Earth rotation angle in [0, 2π) at the UT1 date.
[[nodiscard]] double earth_rotation_angle(double mjd_ut1);

// TIO locator s′ (rad) at the TT date.
[[nodiscard]] double tio_locator_sp00(double mjd_tt);

// IAU 2006 Fukushima-Williams precession angles (rad): γ̄, φ̄, ψ̄ and the mean obliquity εA.
struct PrecessionAngles2006 {
    double gamb, phib, psib, epsa;
};
[[nodiscard]] PrecessionAngles2006 precession_angles_2006(double mjd_tt);
[[nodiscard]] double mean_obliquity_2006(double mjd_tt);

// IAU 1976 mean obliquity ε0 (rad).
[[nodiscard]] double mean_obliquity_1976(double mjd_tt);

// TEME to PEF: Rz(GMST82), the precise time::gmst_1982.
[[nodiscard]] Matrix3 teme_to_pef_matrix(double mjd_ut1);

// TEME to ITRF: W(xp, yp)·Rz(GMST82), written out element by element.
[[nodiscard]] Matrix3 teme_to_itrf_matrix(double mjd_ut1, double xp, double yp);

}  // namespace tarvelo::frames
