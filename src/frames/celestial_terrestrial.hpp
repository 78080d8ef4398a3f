#pragma once
// The CIO-based rotation from GCRS to ITRS (IAU 2006/2000).
#include <cstdint>

#include "frames/rotations.hpp"

namespace tarvelo::frames {

// The Earth-orientation inputs of the rotation: TT and UT1 dates (float MJD), polar motion
// and celestial-pole offsets (rad).
struct CelestialTerrestrialInputs {
    double mjd_tt, mjd_ut1, xp, yp, dx, dy;
    friend bool operator==(const CelestialTerrestrialInputs&, const CelestialTerrestrialInputs&) = default;
};

// M with r_ITRS = M r_GCRS, and its time derivative per second (Earth rotation and the
// precession-nutation rate; polar motion is taken as constant).
struct CelestialTerrestrial {
    Matrix3 matrix;
    Matrix3 rate;
};

// Model 0: CIP X, Y from the IAU 2006/2000A series; models 1, 2: IAU 2006 Fukushima-Williams
// angles with IAU 2000B nutation. dX, dY are added to X, Y after the CIO locator is formed.
// Each thread keeps its last three results, keyed on the model and every input.
[[nodiscard]] CelestialTerrestrial celestial_to_terrestrial(std::uint8_t model, const CelestialTerrestrialInputs& in);

// The matrix part of celestial_to_terrestrial.
[[nodiscard]] Matrix3 gcrs_to_itrs_matrix(std::uint8_t model, double mjd_tt, double mjd_ut1, double xp, double yp,
                                          double dx, double dy);

}  // namespace tarvelo::frames
