#pragma once
// Precession-nutation models: the IAU 1976/1980 chain that leads to TEME and the IAU
// 2006/2000 quantities of the CIO-based transformation. The series are ERFA's. Dates are
// float Modified Julian Dates in TT.
#include <cstdint>
#include <utility>

#include "frames/rotations.hpp"

namespace tarvelo::frames {

// Nutation in longitude and obliquity (rad).
struct NutationAngles {
    double delta_psi;
    double delta_epsilon;
};

// Celestial-pole corrections of the IAU 1980 nutation, as tabulated in finals.1980 (rad).
struct NutationCorrections {
    double delta_psi = 0.0;
    double delta_epsilon = 0.0;
};

// IAU 1976 precession, J2000 to mean of date.
[[nodiscard]] Matrix3 precession_matrix_1976(double mjd_tt);

// IAU 1980 nutation angles.
[[nodiscard]] NutationAngles nutation_angles_1980(double mjd_tt);

// IAU 1980 nutation matrix Rx(−ε)·Rz(−Δψ)·Rx(ε0), mean to true of date, with the corrections
// added to the angles.
[[nodiscard]] Matrix3 nutation_matrix_1980(double mjd_tt, const NutationCorrections& corrections);

// J2000 to TEME: IAU 1976 precession, IAU 1980 nutation with the corrections, then the
// equation of the equinoxes Δψ·cos ε0 back to the mean equinox.
[[nodiscard]] Matrix3 j2000_to_teme_matrix(double mjd_tt, const NutationCorrections& corrections);

// CIP X, Y (rad) of the IAU 2006/2000A series.
[[nodiscard]] std::pair<double, double> xy_06(double mjd_tt);

// Model code 0: IAU 2000A nutation with the IAU 2006 adjustments; any other code: IAU 2000B
// including its fixed offsets.
[[nodiscard]] NutationAngles nutation_2000a(std::uint8_t model, double mjd_tt);

// CIO locator s (rad, IAU 2006) given CIP X, Y.
[[nodiscard]] double cio_locator_s06(double mjd_tt, double x, double y);

}  // namespace tarvelo::frames
