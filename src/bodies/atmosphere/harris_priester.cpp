/*
 * Harris-Priester density from a table of minimum and maximum envelopes. envelope interpolates one
 * column at a time, chosen by a member pointer, and the density blends the two envelopes by a
 * bulge factor. That factor comes from the angle between the position and the Sun direction
 * rotated by the lag. The DensityInputs overload only picks the exponent and forwards the
 * altitude, position and Sun.
 */
#include "bodies/atmosphere/harris_priester.hpp"

#include <cmath>
#include <iterator>
#include <limits>

#include "common/constants.hpp"

namespace tarvelo::bodies {
namespace {

struct Row {
    double h, min, max;  // km, kg/m^3, kg/m^3
};

// Heights must rise strictly and every density must be positive, because envelope takes the log of
// the ratio of adjacent rows. The first two rows have equal minimum and maximum, so there is no
// bulge up to 120 km.
constexpr Row kTable[] = {
    {100, 4.974e-07, 4.974e-07}, {120, 2.490e-08, 2.490e-08}, {130, 8.377e-09, 8.710e-09}, {140, 3.899e-09, 4.059e-09},
    {150, 2.122e-09, 2.215e-09}, {160, 1.263e-09, 1.344e-09}, {170, 8.008e-10, 8.758e-10}, {180, 5.283e-10, 6.010e-10},
    {190, 3.617e-10, 4.297e-10}, {200, 2.557e-10, 3.162e-10}, {210, 1.839e-10, 2.396e-10}, {220, 1.341e-10, 1.853e-10},
    {230, 9.949e-11, 1.455e-10}, {240, 7.488e-11, 1.157e-10}, {250, 5.709e-11, 9.308e-11}, {260, 4.403e-11, 7.555e-11},
    {270, 3.430e-11, 6.182e-11}, {280, 2.697e-11, 5.095e-11}, {290, 2.139e-11, 4.226e-11}, {300, 1.708e-11, 3.526e-11},
    {320, 1.099e-11, 2.511e-11}, {340, 7.214e-12, 1.819e-11}, {360, 4.824e-12, 1.337e-11}, {380, 3.274e-12, 9.955e-12},
    {400, 2.249e-12, 7.492e-12}, {420, 1.558e-12, 5.684e-12}, {440, 1.091e-12, 4.355e-12}, {460, 7.701e-13, 3.362e-12},
    {480, 5.474e-13, 2.612e-12}, {500, 3.916e-13, 2.042e-12}, {520, 2.819e-13, 1.605e-12}, {540, 2.042e-13, 1.267e-12},
    {560, 1.488e-13, 1.005e-12}, {580, 1.092e-13, 7.997e-13}, {600, 8.070e-14, 6.390e-13}, {620, 6.012e-14, 5.123e-13},
    {640, 4.519e-14, 4.121e-13}, {660, 3.430e-14, 3.325e-13}, {680, 2.632e-14, 2.691e-13}, {700, 2.043e-14, 2.185e-13},
    {720, 1.607e-14, 1.779e-13}, {740, 1.281e-14, 1.452e-13}, {760, 1.036e-14, 1.190e-13}, {780, 8.496e-15, 9.776e-14},
    {800, 7.069e-15, 8.059e-14}, {840, 4.680e-15, 5.741e-14}, {880, 3.200e-15, 4.210e-14}, {920, 2.210e-15, 3.130e-14},
    {960, 1.560e-15, 2.360e-14}, {1000, 1.150e-15, 1.810e-14},
};

// A 30 deg rotation about the body z axis, used to move the Sun direction onto the bulge apex.
constexpr double kLag = 30.0 * constants::PI / 180.0;

// Exponential interpolation between the rows around h.
double envelope(double h, double Row::*column) {
    std::size_t i = 0;
    while (i + 2 < std::size(kTable) && kTable[i + 1].h <= h) ++i;
    const Row& a = kTable[i];
    const Row& b = kTable[i + 1];
    // The band's scale height, which is positive because density falls with height. For the
    // minimum column at 100 and 120 km it is 20 / ln(4.974e-7 / 2.49e-8) ≈ 20 / 2.995 ≈ 6.68 km.
    const double scale = (a.h - b.h) / std::log(b.*column / a.*column);
    return a.*column * std::exp((a.h - h) / scale);
}

}  // namespace

double harris_priester_density(double h, const std::optional<Eigen::Vector3d>& position,
                               const std::optional<Eigen::Vector3d>& sun, double n) {
    if (std::isnan(h)) return std::numeric_limits<double>::quiet_NaN();
    if (h > 1000.0) return 0.0;
    if (h < 0.0) h = 0.0;
    const double low = envelope(h, &Row::min);
    // Zero or NaN norms fail the > test, so a missing or degenerate vector falls back to the
    // minimum envelope.
    if (!position || !sun || !(position->squaredNorm() > 0.0) || !(sun->squaredNorm() > 0.0)) return low;
    const double high = envelope(h, &Row::max);
    const Eigen::Vector3d s = sun->normalized();
    const double c = std::cos(kLag), sn = std::sin(kLag);
    const Eigen::Vector3d apex(c * s.x() - sn * s.y(), sn * s.x() + c * s.y(), s.z());
    const double cos_psi = position->normalized().dot(apex);
    // (1 + cos psi) / 2 equals cos^2(psi/2), so the power n/2 gives cos^n(psi/2). The clamp keeps
    // rounding from going below zero. The density is the maximum at the apex and the minimum at
    // the point opposite it.
    const double bulge = std::pow(std::max(0.5 * (1.0 + cos_psi), 0.0), 0.5 * n);
    return low + (high - low) * bulge;
}

double harris_priester_density(const DensityInputs& inputs) {
    double n = 4.0;
    if (inputs.inclination) {
        const double s = std::sin(*inputs.inclination);
        // An equatorial orbit gives n = 2 and a polar one gives 2 + 4 = 6.
        n = 2.0 + 4.0 * s * s;
    }
    return harris_priester_density(inputs.altitude_km, inputs.position_body_fixed, inputs.sun_body_fixed, n);
}

}  // namespace tarvelo::bodies
