/*
 * Compares the frame-orientation functions with published values and with reference values from
 * ERFA stored in a JSON fixture. For each reference date, angles, precession, nutation, CIO and
 * polar-motion terms and the full GCRS-to-ITRS matrices are checked under tolerances set per
 * quantity. Further tests check the elementary rotations, the composition of the TEME, PEF and
 * ITRF matrices, and repeated calls to the celestial-to-terrestrial conversion.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frames/celestial_terrestrial.hpp"
#include "frames/earth_orientation.hpp"
#include "frames/precession_nutation.hpp"
#include "frames/rotations.hpp"
#include "time/sidereal_time.hpp"
#include "reference.hpp"

namespace tarvelo::frames {
namespace {

using test::matrix;
using test::max_diff;
using test::reference;

TEST(EarthOrientation, PublishedValues) {
    // MJD 51544.5 is the J2000.0 epoch.
    EXPECT_DOUBLE_EQ(earth_rotation_angle(51544.5), 4.894961212823757);
    // The TIO locator is exactly zero at J2000.0.
    EXPECT_EQ(tio_locator_sp00(51544.5), 0.0);
    EXPECT_DOUBLE_EQ(tio_locator_sp00(88069.5), -2.2786243012148186e-10);
    EXPECT_EQ(mean_obliquity_2006(51544.5), 0.4090926006005828);
}

// Every function against ERFA (pyerfa) at the same dates.
TEST(EarthOrientation, AgreesWithErfa) {
    for (const auto& c : reference()["functions"]) {
        // Each case holds its TT and UT1 dates; the trace shows the TT date on failure.
        const double tt = c["mjd_tt"], ut1 = c["mjd_ut1"];
        SCOPED_TRACE(tt);
        // Angles to 1e-12 rad (the split of the date costs a few ulp of the day fraction).
        EXPECT_NEAR(earth_rotation_angle(ut1), c["era"].get<double>(), 1e-12);
        EXPECT_NEAR(time::gmst_1982(ut1), c["gmst82"].get<double>(), 1e-12);
        EXPECT_NEAR(tio_locator_sp00(tt), c["sp00"].get<double>(), 1e-20);
        EXPECT_NEAR(mean_obliquity_2006(tt), c["obl06"].get<double>(), 1e-15);
        EXPECT_NEAR(mean_obliquity_1976(tt), c["obl80"].get<double>(), 1e-15);
        const auto a = precession_angles_2006(tt);
        const auto& pfw = c["pfw06"];
        EXPECT_NEAR(a.gamb, pfw[0].get<double>(), 1e-15);
        EXPECT_NEAR(a.phib, pfw[1].get<double>(), 1e-15);
        EXPECT_NEAR(a.psib, pfw[2].get<double>(), 1e-14);
        EXPECT_NEAR(a.epsa, pfw[3].get<double>(), 1e-15);
        EXPECT_LT(max_diff(fw2m(a.gamb, a.phib, a.psib, a.epsa), matrix(c["fw2m"])), 1e-14);
        EXPECT_LT(max_diff(precession_matrix_1976(tt), matrix(c["pmat76"])), 1e-15);
        const auto n80 = nutation_angles_1980(tt);
        EXPECT_NEAR(n80.delta_psi, c["nut80"][0].get<double>(), 1e-17);
        EXPECT_NEAR(n80.delta_epsilon, c["nut80"][1].get<double>(), 1e-17);
        // Models 0, 2 and 1 are queried; model 1's nutation is checked below to equal model 2's.
        const auto n06 = nutation_2000a(0, tt), n00b = nutation_2000a(2, tt), n1 = nutation_2000a(1, tt);
        EXPECT_NEAR(n06.delta_psi, c["nut06a"][0].get<double>(), 1e-17);
        EXPECT_NEAR(n06.delta_epsilon, c["nut06a"][1].get<double>(), 1e-17);
        EXPECT_NEAR(n00b.delta_psi, c["nut00b"][0].get<double>(), 1e-17);
        EXPECT_NEAR(n00b.delta_epsilon, c["nut00b"][1].get<double>(), 1e-17);
        EXPECT_EQ(n1.delta_psi, n00b.delta_psi);
        const auto [x, y] = xy_06(tt);
        EXPECT_NEAR(x, c["xy06"][0].get<double>(), 1e-17);
        EXPECT_NEAR(y, c["xy06"][1].get<double>(), 1e-17);
        EXPECT_NEAR(cio_locator_s06(tt, x, y), c["s06"].get<double>(), 1e-20);
        EXPECT_LT(max_diff(c2ixys(x, y, 1e-8), matrix(c["c2ixys"])), 1e-16);
        EXPECT_LT(max_diff(polar_motion_matrix(1.2e-6, 1.5e-6, 2e-10), matrix(c["pom00"])), 1e-16);
        EXPECT_LT(max_diff(nutation_matrix_1980(tt, {2e-9, -1e-9}), matrix(c["numat80"])), 1e-15);
        EXPECT_LT(max_diff(j2000_to_teme_matrix(tt, {2e-9, -1e-9}), matrix(c["j2000_to_teme"])), 1e-15);
        const double xp = c["xp"], yp = c["yp"], dx = c["dx"], dy = c["dy"];
        // Model 0 and model 2 matrices are each checked against their own ERFA reference.
        EXPECT_LT(max_diff(gcrs_to_itrs_matrix(0, tt, ut1, xp, yp, dx, dy), matrix(c["gcrs_to_itrs_0"])), 1e-12);
        EXPECT_LT(max_diff(gcrs_to_itrs_matrix(2, tt, ut1, xp, yp, dx, dy), matrix(c["gcrs_to_itrs_2"])), 1e-12);
        // Models 1 and 2 give identical GCRS-to-ITRS matrices.
        EXPECT_EQ(gcrs_to_itrs_matrix(1, tt, ut1, xp, yp, dx, dy), gcrs_to_itrs_matrix(2, tt, ut1, xp, yp, dx, dy));
        // Without pole offsets model 0 is ERFA's c2t06a, whose X, Y come from the full matrix
        // rather than the series (a few µas apart).
        EXPECT_LT(max_diff(gcrs_to_itrs_matrix(0, tt, ut1, xp, yp, 0, 0), matrix(c["c2t06a"])), 2e-11);
    }
}

TEST(Rotations, ElementaryAndPolarMotion) {
    EXPECT_EQ(rx(0.0), Matrix3::Identity());
    EXPECT_TRUE((rz(0.3) * Vector3::UnitX()).isApprox(Vector3(std::cos(0.3), -std::sin(0.3), 0)));
    const double xp = 2e-6, yp = -3e-6;
    // PEF to ITRF is ry(−xp)·rx(−yp).
    EXPECT_LT(max_diff(pef_to_itrf_matrix(xp, yp), ry(-xp) * rx(-yp)), 1e-16);
    // TEME to ITRF is PEF to ITRF applied after TEME to PEF.
    EXPECT_LT(max_diff(teme_to_itrf_matrix(58849.2, xp, yp), pef_to_itrf_matrix(xp, yp) * teme_to_pef_matrix(58849.2)),
              1e-15);
    // With zero polar motion the ITRF and PEF matrices are identical.
    EXPECT_EQ(teme_to_itrf_matrix(58849.2, 0, 0), teme_to_pef_matrix(58849.2));
    EXPECT_EQ(fw2m(0, 0, 0, 0), Matrix3::Identity());
    // The frame bias is orthogonal to 1e-15.
    EXPECT_LT(max_diff(gcrs_to_j2000_bias() * gcrs_to_j2000_bias().transpose(), Matrix3::Identity()), 1e-15);
}

TEST(CelestialTerrestrial, RepeatedCallsHitThePerThreadCache) {
    const CelestialTerrestrialInputs in{58849.5008, 58849.49999, 5e-7, 1.3e-6, 1e-10, 2e-10};
    // Calls at three other TT dates come in between, and then the first inputs must give the same
    // matrix again.
    const auto first = celestial_to_terrestrial(0, in);
    for (double shift : {1e-3, 2e-3, 3e-3}) (void)celestial_to_terrestrial(0, {in.mjd_tt + shift, in.mjd_ut1, 0, 0, 0, 0});
    EXPECT_EQ(celestial_to_terrestrial(0, in).matrix, first.matrix);
    // Model 2 through the cached path equals the direct matrix function.
    EXPECT_EQ(celestial_to_terrestrial(2, in).matrix, gcrs_to_itrs_matrix(2, in.mjd_tt, in.mjd_ut1, in.xp, in.yp, in.dx, in.dy));
}

}  // namespace
}  // namespace tarvelo::frames
