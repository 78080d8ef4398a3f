/*
 * Builds the GCRS-to-ITRS rotation as polar motion times Earth rotation times the
 * celestial-to-intermediate matrix, together with its time derivative. The derivative sums the
 * analytic rate of the Earth rotation angle and a central-difference rate of the
 * precession-nutation part. Results are cached per thread in three slots, replaced round-robin.
 */
#include "frames/celestial_terrestrial.hpp"

#include <array>
#include <cmath>

#include "common/constants.hpp"
#include "frames/earth_orientation.hpp"
#include "frames/precession_nutation.hpp"

namespace tarvelo::frames {
namespace {

// Rate of the Earth rotation angle, rad per SI second.
constexpr double ERA_RATE = constants::TWO_PI * 1.00273781191135448 / 86400.0;

std::pair<double, double> cip_xy(std::uint8_t model, double mjd_tt) {
    // Model 0 takes X, Y straight from the series; any other model forms them from precession
    // angles plus nutation for that model.
    if (model == 0) return xy_06(mjd_tt);
    const PrecessionAngles2006 a = precession_angles_2006(mjd_tt);
    const NutationAngles n = nutation_2000a(model, mjd_tt);
    return fw2xy(a.gamb, a.phib, a.psib + n.delta_psi, a.epsa + n.delta_epsilon);
}

// Step of the central difference that gives the precession-nutation rate.
constexpr double RATE_STEP_DAYS = 1.0 / 24.0;

Matrix3 celestial_to_intermediate(std::uint8_t model, double mjd_tt, double dx, double dy) {
    const auto [x, y] = cip_xy(model, mjd_tt);
    // The CIO locator uses the X, Y before the offsets, and the offsets are added only to the X, Y
    // passed on.
    return c2ixys(x + dx, y + dy, cio_locator_s06(mjd_tt, x, y));
}

CelestialTerrestrial compute(std::uint8_t model, const CelestialTerrestrialInputs& in) {
    const Matrix3 c2i = celestial_to_intermediate(model, in.mjd_tt, in.dx, in.dy);
    const double era = earth_rotation_angle(in.mjd_ut1);
    const Matrix3 w = polar_motion_matrix(in.xp, in.yp, tio_locator_sp00(in.mjd_tt));
    const Matrix3 r = rz(era);
    const double c = std::cos(era), sn = std::sin(era);
    Matrix3 rz_dot;  // d/dt of Rz(ERA)
    // The derivative of Rz(θ) with rows (c, s, 0), (-s, c, 0), (0, 0, 1), scaled by the angle's
    // rate per second.
    rz_dot << -sn, c, 0, -c, -sn, 0, 0, 0, 0;
    rz_dot *= ERA_RATE;
    // Precession-nutation moves the pole by about 8e-12 rad/s, worth 50 µm/s at 7000 km.
    const Matrix3 c2i_dot = (celestial_to_intermediate(model, in.mjd_tt + RATE_STEP_DAYS, in.dx, in.dy) -
                             celestial_to_intermediate(model, in.mjd_tt - RATE_STEP_DAYS, in.dx, in.dy)) /
                            (2.0 * RATE_STEP_DAYS * 86400.0);
    // Product rule over W·R·C2I with W held constant.
    return {w * r * c2i, w * (rz_dot * c2i + r * c2i_dot)};
}

struct CacheEntry {
    std::uint8_t model = 0;
    CelestialTerrestrialInputs inputs{};
    CelestialTerrestrial value;
    bool used = false;
};

}  // namespace

CelestialTerrestrial celestial_to_terrestrial(std::uint8_t model, const CelestialTerrestrialInputs& in) {
    // thread_local slots need no locking; the slot filled longest ago is overwritten next, whether
    // or not it was just read.
    thread_local std::array<CacheEntry, 3> cache;
    thread_local std::size_t oldest = 0;
    for (const CacheEntry& e : cache)
        if (e.used && e.model == model && e.inputs == in) return e.value;
    CacheEntry& slot = cache[oldest];
    oldest = (oldest + 1) % cache.size();
    slot = {model, in, compute(model, in), true};
    return slot.value;
}

Matrix3 gcrs_to_itrs_matrix(std::uint8_t model, double mjd_tt, double mjd_ut1, double xp, double yp, double dx,
                            double dy) {
    return celestial_to_terrestrial(model, {mjd_tt, mjd_ut1, xp, yp, dx, dy}).matrix;
}

}  // namespace tarvelo::frames
