/*
 * Jacchia-Roberts density. temperature builds the profile from the exospheric temperature through
 * the 125 km boundary value, and variations gives log10 increments. density integrates the
 * barometric equation numerically from 90 to 125 km and uses Roberts' closed form above.
 * jacchia_roberts_density chains the Jacchia 1971 exospheric temperature, variations and density,
 * with quiet values standing in when no space weather is found.
 */
#include "bodies/atmosphere/jacchia_roberts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bodies/atmosphere/exospheric_temperature.hpp"
#include "bodies/atmosphere/solar_geometry.hpp"
#include "bodies/atmosphere/space_weather_inputs.hpp"
#include "common/constants.hpp"

namespace tarvelo::bodies {
namespace jacchia_roberts {
namespace {

constexpr double kRho0 = 3.46e-9;       // density at 90 km, g/cm^3
constexpr double kT0 = 183.0;           // temperature at 90 km, K
constexpr double kG0 = 9.80665;         // m/s^2
constexpr double kGas = 8.31432;        // J/(K mol)
constexpr double kAvogadro = 6.022045e23;
constexpr double kM0 = 28.82678;        // mean molecular mass at 90 km, g/mol
constexpr double kSeaLevelMass = 28.96; // the reference of the 100 km number densities
constexpr double kPolarRadius = 6356.766;
constexpr double kC0Term = 1500625.0;   // 35^4

// The numerator of the lower temperature profile, with ascending powers of z. Its value is -35^4 =
// -1500625 at 90 km and 0 at 125 km, so the profile runs exactly from kT0 to tx.
constexpr double kConC[5] = {-89284375.0, 3542400.0, -52687.5, 340.5, -0.8};
constexpr double kConL[5] = {0.1031445e5, 0.2341230e1, 0.1579202e-2, -0.1252487e-5, 0.2462708e-9};
constexpr double kMCon[7] = {-435093.363387, 28275.5646391, -765.33466108, 11.043387545,
                             -0.08958790995, 0.00038737586, -0.000000697444};
// N2, Ar, He, O2, O, H
constexpr double kMass[6] = {28.0134, 39.948, 4.0026, 31.9988, 15.9994, 1.00797};
constexpr double kAlpha[6] = {0.0, 0.0, -0.38, 0.0, 0.0, 0.0};
constexpr double kNumDens[5] = {0.78110, 0.93432e-2, 0.61471e-5, 0.161778, 0.95544e-1};
constexpr double kConDen[5][7] = {
    {0.1093155e2, 0.1186783e-2, -0.1677341e-5, 0.1420228e-8, -0.7139785e-12, 0.1969715e-15, -0.2296182e-19},
    {0.8049405e1, 0.2382822e-2, -0.3391366e-5, 0.2909714e-8, -0.1481702e-11, 0.4127600e-15, -0.4837461e-19},
    {0.7646886e1, -0.4383486e-3, 0.4694319e-6, -0.2894886e-9, 0.9451989e-13, -0.1270838e-16, 0.0},
    {0.9924237e1, 0.1600311e-2, -0.2274761e-5, 0.1938454e-8, -0.9782183e-12, 0.2698450e-15, -0.3131808e-19},
    {0.1097083e2, 0.6118742e-4, -0.1165003e-6, 0.9239354e-10, -0.3490739e-13, 0.5116298e-17, 0.0},
};

// Ten-point Gauss-Legendre rule on [-1, 1].
constexpr double kNode[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845,
                             0.9739065285171717};
constexpr double kWeight[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820, 0.1494513491505806,
                               0.0666713443086881};

// Horner's scheme with c[0] as the constant term, so the coefficient arrays list ascending powers.
template <std::size_t N>
double polynomial(const double (&c)[N], double x) {
    double v = 0.0;
    for (std::size_t i = N; i-- > 0;) v = v * x + c[i];
    return v;
}

// Inverse-square gravity scaled from the polar radius, in m/s^2.
double gravity(double z) { return kG0 * std::pow(kPolarRadius / (kPolarRadius + z), 2); }

double temperature_at_125(double tinf) {
    return 371.6678 + 0.0518806 * tinf - 294.3505 * std::exp(-0.00216222 * tinf);
}

// Integral of f over [a, b] by the composite ten-point rule on pieces of at most 2.5 km.
template <class F>
double integrate(F f, double a, double b) {
    // An empty, reversed or NaN interval integrates to 0. So when z_mix is 90 km, the mixed-layer
    // exponent is 0 and rho_mix reduces to the 90 km ratio.
    if (!(b > a)) return 0.0;
    // For example, 90 to 100 km gives 4 pieces of 2.5 km, and 100 to 101 km gives one piece of 1
    // km. Each piece costs ten evaluations of f.
    const int pieces = static_cast<int>(std::ceil((b - a) / 2.5));
    const double width = (b - a) / pieces;
    double sum = 0.0;
    for (int p = 0; p < pieces; ++p) {
        const double mid = a + (p + 0.5) * width, half = 0.5 * width;
        for (int i = 0; i < 5; ++i) sum += kWeight[i] * (f(mid - half * kNode[i]) + f(mid + half * kNode[i]));
    }
    // Half the width maps the nodes' [-1, 1] onto each piece.
    return sum * 0.5 * width;
}

// Integral of g/T from 125 km to z in closed form for the profile above 125 km
// (km m/s^2 / K), with sigma the profile's exponent rate.
double upper_integral(double z, double tinf, double tx, double sigma) {
    const double xi = (z - 125.0) / (kPolarRadius + z);
    const double t = tinf - (tinf - tx) * std::exp(-sigma * xi);
    const double k = kG0 * kPolarRadius * kPolarRadius / ((kPolarRadius + 125.0) * tinf * sigma);
    // Zero at 125 km, where xi = 0 and t = tx, so this joins the numerical integral below without
    // a step.
    return k * (sigma * xi + std::log(t / tx));
}

// The exponent rate of the upper profile, proportional to tx - 183 K and to Roberts' polynomial in
// tinf.
double sigma_of(double tinf, double tx) { return (tx - kT0) / (tinf - tx) * polynomial(kConL, tinf) / 35.0; }

}  // namespace

double temperature(double z, double tinf) {
    const double tx = temperature_at_125(tinf);
    // Below 125 km: at 90 km the polynomial is -35^4, giving exactly 183 K, and at 125 km it is 0,
    // giving tx.
    if (z <= 125.0) return tx + (tx - kT0) / kC0Term * polynomial(kConC, z);
    const double xi = (z - 125.0) / (kPolarRadius + z);
    // xi stays below 1 for any finite altitude, and the temperature approaches tinf from tx as z
    // grows.
    return tinf - (tinf - tx) * std::exp(-sigma_of(tinf, tx) * xi);
}

Variations variations(double z, double kp, double utc_mjd, double latitude, double sun_declination) {
    constexpr double obliquity = 0.40910517666747087;  // 23.44 deg
    // Tropical years since 1958 January 1.0.
    const double phi = (utc_mjd - 36204.0) / 365.2422;
    // Geomagnetic heating enters the density directly only below 200 km; higher up it acts through
    // the exospheric temperature.
    const double geomagnetic = z < 200.0 ? 0.012 * kp + 1.2e-5 * std::exp(kp) : 0.0;
    const double f = (5.876e-7 * std::pow(z, 2.331) + 0.06328) * std::exp(-0.002868 * z);
    // tau is phi shifted by a term that swings by about ±0.048 year, which makes the semiannual
    // cycle asymmetric.
    const double tau = phi + 0.09544 * (std::pow(0.5 + 0.5 * std::sin(constants::TWO_PI * phi + 6.035), 1.65) - 0.5);
    const double g = 0.02835 + (0.3817 + 0.17829 * std::sin(constants::TWO_PI * tau + 4.137)) *
                                   std::sin(2.0 * constants::TWO_PI * tau + 4.259);
    const double sin_lat = std::sin(latitude);
    // A lower-thermosphere term that peaks near 110 km and changes sign with the hemisphere
    // through copysign.
    const double seasonal = 0.014 * (z - 90.0) * std::exp(-0.0013 * (z - 90.0) * (z - 90.0)) *
                            std::copysign(1.0, latitude) * std::sin(constants::TWO_PI * phi + 1.72) * sin_lat * sin_lat;
    double helium = 0.0;
    // With the Sun in the equatorial plane there is no helium term. Otherwise the sign of the
    // declination picks the winter hemisphere.
    if (sun_declination != 0.0) {
        const double s = std::sin(0.7853981633974483 - 0.5 * latitude * std::copysign(1.0, sun_declination));
        // At latitude 0 the sine is sin(pi/4), whose cube is about 0.35355, so the helium
        // increment vanishes on the equator and grows towards the winter pole.
        helium = 0.65 * std::abs(sun_declination / obliquity) * (s * s * s - 0.35355);
    }
    return {geomagnetic + f * g + seasonal, helium};
}

double density(double z, double tinf, const Variations& v) {
    const double tx = temperature_at_125(tinf);
    auto t_low = [&](double h) { return tx + (tx - kT0) / kC0Term * polynomial(kConC, h); };
    // Mixed atmosphere, 90 to 100 km: mean molecular mass M(z).
    const double z_mix = std::min(z, 100.0);
    const double mixed =
        integrate([&](double h) { return polynomial(kMCon, h) * gravity(h) / t_low(h); }, 90.0, z_mix) / kGas;
    // Ideal-gas ratio from the 90 km state, scaled by mean mass and temperature, then reduced by
    // the mixed-layer integral, in g/cm^3.
    const double rho_mix = kRho0 * polynomial(kMCon, z_mix) / kM0 * kT0 / t_low(z_mix) * std::exp(-mixed);
    // The factor 1000 turns g/cm^3 into kg/m^3. Only the total variation applies in the mixed
    // layer, since helium is not separated there.
    if (z <= 100.0) return std::pow(10.0, v.total) * rho_mix * 1000.0;

    // Hydrogen stays zero up to 500 km because only the z > 500 branch sets it.
    double number[6] = {};  // per cm^3
    double sum = 0.0;
    if (z <= 125.0) {
        // Diffusive equilibrium from 100 km.
        const double g_over_t = integrate([&](double h) { return gravity(h) / t_low(h); }, 100.0, z) / kGas;
        const double t = t_low(z), t100 = t_low(100.0);
        for (int i = 0; i < 5; ++i) {
            // Here z > 100, so z_mix = 100 and rho_mix is the 100 km density split into species by
            // their number fractions.
            const double n100 = kNumDens[i] * kAvogadro * rho_mix / kSeaLevelMass;
            // Diffusive equilibrium: each species falls with its own mass, and helium also carries
            // the thermal diffusion exponent.
            number[i] = n100 * std::pow(t100 / t, 1.0 + kAlpha[i]) * std::exp(-kMass[i] * g_over_t);
        }
    } else {
        // Above 125 km: Roberts' boundary densities and the closed-form integral.
        const double sigma = sigma_of(tinf, tx);
        const double integral = upper_integral(z, tinf, tx, sigma) / kGas;
        const double t = temperature(z, tinf);
        for (int i = 0; i < 5; ++i) {
            // Roberts' 125 km number densities are log10 polynomials in tinf, one row per species,
            // in the kMass order.
            const double n125 = std::pow(10.0, polynomial(kConDen[i], tinf));
            number[i] = n125 * std::pow(tx / t, 1.0 + kAlpha[i]) * std::exp(-kMass[i] * integral);
        }
        if (z > 500.0) {  // hydrogen, from its 500 km value
            const double t500 = temperature(500.0, tinf);
            const double l = std::log10(t500);
            const double n500 = std::pow(10.0, 73.13 - 39.4 * l + 5.5 * l * l);
            // The closed-form integral taken from 500 km to z, as the difference of two integrals
            // measured from 125 km.
            const double rise = (upper_integral(z, tinf, tx, sigma) - upper_integral(500.0, tinf, tx, sigma)) / kGas;
            number[5] = n500 * (t500 / t) * std::exp(-kMass[5] * rise);
        }
    }
    // The helium variation scales helium alone, before the masses are summed.
    number[2] *= std::pow(10.0, v.helium);
    for (int i = 0; i < 6; ++i) sum += number[i] * kMass[i];
    return std::pow(10.0, v.total) * sum / kAvogadro * 1000.0;  // g/cm^3 -> kg/m^3
}

}  // namespace jacchia_roberts

double jacchia_roberts_density(const DensityInputs& inputs) {
    const double h = inputs.altitude_km;
    if (std::isnan(h)) return std::numeric_limits<double>::quiet_NaN();
    // Outside 90 to 2500 km the model gives no density.
    if (h < 90.0 || h > 2500.0) return 0.0;
    PreparedValues quiet{};
    // Both F10.7 slots are set to 150 and Kp stays 0 from value initialisation, matching the order
    // in which exospheric_temperature reads the values.
    quiet[0] = quiet[1] = 150.0;
    const auto values = atmosphere::space_weather_values(inputs).value_or(quiet);
    const auto geometry = atmosphere::solar_geometry(inputs);
    // The altitude also chooses the below-200-km geomagnetic form of the temperature.
    const double tinf = jacchia71_exospheric_temperature(values[1], values[0], values[2], h, geometry);
    const auto variations =
        jacchia_roberts::variations(h, values[2], inputs.instant_utc_mjd().value_or(atmosphere::DEFAULT_UTC_MJD),
                                    geometry.latitude, geometry.sun_declination);
    const double rho = jacchia_roberts::density(h, tinf, variations);
    // Negative or NaN results become 0 because the comparison fails for both.
    return rho > 0.0 ? rho : 0.0;
}

}  // namespace tarvelo::bodies
