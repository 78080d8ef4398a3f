/*
 * JB2008 density at one point. evaluate builds the night-time exospheric temperature from the
 * solar indices, then adds the diurnal bulge, Dst heating and the dTc correction, and derives the
 * temperature profile. It then integrates g/T from 90 km, with mean mass up to 105 km and per
 * species above, anchors hydrogen at 500 km, and applies the seasonal-latitudinal and semiannual
 * log variations and the high-altitude factor. density adds range checks, and
 * jacchia_bowman_2008_density fills an Input from DensityInputs and the solar geometry.
 */
#include "bodies/atmosphere/jb2008.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bodies/atmosphere/solar_geometry.hpp"
#include "bodies/atmosphere/space_weather_inputs.hpp"
#include "common/constants.hpp"

namespace tarvelo::bodies::jb2008 {
namespace {

// Species order for kAlpha, kMass and aln: N2, O2, O, Ar, He, then H, which has no thermal
// diffusion term.
constexpr double kAlpha[5] = {0.0, 0.0, 0.0, 0.0, -0.38};  // thermal diffusion: N2 O2 O Ar He
constexpr double kAl10 = 2.3025851;
constexpr double kMass[6] = {28.0134, 31.9988, 15.9994, 39.9480, 4.0026, 1.00797};  // N2 O2 O Ar He H
// Per kmol, so the sum of n_i * M_i divided by this gives mass per volume when n is per m^3.
constexpr double kAvogadro = 6.02257e26;                                             // per kmol
constexpr double kFrac[4] = {0.78110, 0.20955, 9.3400e-3, 1.2890e-5};                 // N2 O2 Ar He
constexpr double kRstar = 8314.32;
// Log-height step sizes for integrate below 105 km, from 105 to 500 km and above 500 km; each step
// multiplies height by at most about exp(step).
constexpr double kR1 = 0.010, kR2 = 0.025, kR3 = 0.075;
// Boole's rule weights, which sum to 4. Multiplied by the quarter-interval dz, they give the
// interval length.
constexpr double kWeight[5] = {0.311111111111111, 1.422222222222222, 0.533333333333333, 1.422222222222222,
                               0.311111111111111};
constexpr double kCht[4] = {0.22, -0.20e-02, 0.115e-02, -0.211e-05};

// Mean molecular weight, 90-105 km (Eq. 1).
double mean_mass(double z) {
    // Horner evaluation in dz = z - 100, so c[0] is the mean mass at 100 km.
    constexpr double c[7] = {28.15204, -8.5586e-2, 1.2840e-4, -1.0056e-5, -1.0210e-5, 1.5044e-6, 9.9826e-8};
    const double dz = z - 100.0;
    double amb = c[6];
    for (int i = 5; i >= 0; --i) amb = dz * amb + c[i];
    return amb;
}

double gravity(double z) { return 9.80665 / std::pow(1.0 + z / 6356.766, 2); }

// tx is the 125 km temperature, gx the gradient there and a the asymptotic amplitude. gx_over_a is
// stored once to avoid dividing at every node.
struct Profile {
    double tx, gx, a, gx_over_a;
    // Local temperature, Eqs. (10) and (13).
    [[nodiscard]] double at(double z) const {
        const double dz = z - 125.0;
        // Both branches give tx at dz = 0, so the profile is continuous at 125 km.
        if (dz <= 0.0) return ((-9.8204695e-6 * dz - 7.3039742e-4) * dz * dz + 1.0) * dz * gx + tx;
        // atan tends to pi/2, and a = (tinf - tx) / (pi/2), so the temperature approaches tinf.
        return tx + a * std::atan(gx_over_a * dz * (1.0 + 4.5e-6 * std::pow(dz, 2.5)));
    }
};

// The temperature correction dTc for local solar time and latitude.
double dtsub(double f10, double xlst, double xlat, double zht) {
    constexpr double b[19] = {-0.457512297e+01, -0.512114909e+01, -0.693003609e+02, 0.203716701e+03, 0.703316291e+03,
                              -0.194349234e+04, 0.110651308e+04,  -0.174378996e+03, 0.188594601e+04, -0.709371517e+04,
                              0.922454523e+04,  -0.384508073e+04, -0.645841789e+01, 0.409703319e+02, -0.482006560e+03,
                              0.181870931e+04,  -0.237389204e+04, 0.996703815e+03,  0.361416936e+02};
    constexpr double c[23] = {-0.155986211e+02, -0.512114909e+01, -0.693003609e+02, 0.203716701e+03, 0.703316291e+03,
                              -0.194349234e+04, 0.110651308e+04,  -0.220835117e+03, 0.143256989e+04, -0.318481844e+04,
                              0.328981513e+04,  -0.135332119e+04, 0.199956489e+02,  -0.127093998e+02, 0.212825156e+02,
                              -0.275555432e+01, 0.110234982e+02,  0.148881951e+03,  -0.751640284e+03, 0.637876542e+03,
                              0.127093998e+02,  -0.212825156e+02, 0.275555432e+01};
    // tx here is local solar time as a fraction of the day, not Profile::tx.
    const double tx = xlst / 24.0, tx2 = tx * tx, tx3 = tx2 * tx, tx4 = tx3 * tx, tx5 = tx4 * tx;
    const double ycs = std::cos(xlat);
    // f is zero at F10.7 = 100 and 1 at 200.
    const double f = (f10 - 100.0) / 100.0;
    // The 120-240 km polynomial: its h-dependent part (times h) and its constant part.
    const double c_slope = c[0] + b[1] * f + c[2] * tx * f + c[3] * tx2 * f + c[4] * tx3 * f + c[5] * tx4 * f +
                           c[6] * tx5 * f + c[7] * tx * ycs + c[8] * tx2 * ycs + c[9] * tx3 * ycs + c[10] * tx4 * ycs +
                           c[11] * tx5 * ycs + c[12] * ycs + c[13] * f * ycs + c[14] * tx * f * ycs +
                           c[15] * tx2 * f * ycs;
    const double c_const = c[16] + c[17] * tx * ycs + c[18] * tx2 * ycs + c[19] * tx3 * ycs + c[20] * f * ycs +
                           c[21] * tx * f * ycs + c[22] * tx2 * f * ycs;
    // The 300-800 km polynomial in h = z/100 and its derivative in h.
    const double b_slope = b[12] * ycs + b[13] * tx * ycs + b[14] * tx2 * ycs + b[15] * tx3 * ycs + b[16] * tx4 * ycs +
                           b[17] * tx5 * ycs;
    const double b_const = b[0] + b[1] * f + b[2] * tx * f + b[3] * tx2 * f + b[4] * tx3 * f + b[5] * tx4 * f +
                           b[6] * tx5 * f + b[7] * tx * ycs + b[8] * tx2 * ycs + b[9] * tx3 * ycs + b[10] * tx4 * ycs +
                           b[11] * tx5 * ycs + b[18] * ycs;
    // A cubic from 0 at 120 km with zero slope, reaching c_const at 200 km, where zp = 1 gives cc
    // + dd = dtc200.
    if (zht >= 120.0 && zht <= 200.0) {
        const double dtc200 = c_const, dtc200dz = c_slope;
        const double cc = 3.0 * dtc200 - dtc200dz, dd = dtc200 - cc;
        const double zp = (zht - 120.0) / 80.0;
        return cc * zp * zp + dd * zp * zp * zp;
    }
    if (zht > 200.0 && zht <= 240.0) return c_slope * (zht - 200.0) / 50.0 + c_const;
    // This cubic starts at aa, the 200-240 km line's value at 240 km, and ends at 300 km at
    // b_const + 3 b_slope. That is the value the 300-600 km line takes there.
    if (zht > 240.0 && zht <= 300.0) {
        const double aa = c_slope * 40.0 / 50.0 + c_const, bb = c_slope;
        const double dtc300 = b_const + b_slope * 3.0, dtc300dz = b_slope;
        const double cc = 3.0 * dtc300 - dtc300dz - 3.0 * aa - 2.0 * bb;
        const double dd = dtc300 - aa - bb - cc;
        const double zp = (zht - 240.0) / 60.0;
        return aa + bb * zp + cc * zp * zp + dd * zp * zp * zp;
    }
    if (zht > 300.0 && zht <= 600.0) return b_const + b_slope * zht / 100.0;
    // This cubic starts at the 600 km line value and reaches zero with zero slope at 800 km, where
    // zp = 2. The correction is 0 below 120 km and above 800 km.
    if (zht > 600.0 && zht <= 800.0) {
        const double zp = (zht - 600.0) / 100.0;
        const double aa = b_const + b_slope * 6.0, bb = b_slope;
        const double cc = -(3.0 * aa + 4.0 * bb) / 4.0, dd = (aa + bb) / 4.0;
        return aa + bb * zp + cc * zp * zp + dd * zp * zp * zp;
    }
    return 0.0;
}

// Semiannual density variation, log10 (global 1997-2006 fit).
double semiannual(double day, double ht, double f10b, double s10b, double m10b) {
    constexpr double fzm[5] = {0.2689, -0.1176e-01, 0.2782e-01, -0.2782e-01, 0.3470e-03};
    constexpr double gtm[10] = {-0.3633, 0.8506e-01, 0.2401, -0.1897, -0.2554,
                                -0.1790e-01, 0.5650e-03, -0.6407e-03, -0.3418e-02, -0.1252e-02};
    // 2 pi truncated to 6.2831853, as in the published model code (SEMIAN08 of the JB2008 release).
    constexpr double two_pi = 6.2831853;
    double fsmb = f10b - 0.70 * s10b - 0.04 * m10b;
    const double htz = ht / 1000.0;
    // The height-dependent amplitude uses one index blend, and gtz below uses another, which is
    // why fsmb is reassigned.
    double fzz = fzm[0] + fzm[1] * fsmb + fzm[2] * fsmb * htz + fzm[3] * fsmb * htz * htz + fzm[4] * fsmb * fsmb * htz;
    fsmb = f10b - 0.75 * s10b - 0.37 * m10b;
    // Fraction of the year, counted from day 1.
    const double tau = (day - 1.0) / 365.0;
    const double s1 = std::sin(two_pi * tau), c1 = std::cos(two_pi * tau);
    const double s2 = std::sin(2.0 * two_pi * tau), c2 = std::cos(2.0 * two_pi * tau);
    const double gtz = gtm[0] + gtm[1] * s1 + gtm[2] * c1 + gtm[3] * s2 + gtm[4] * c2 + gtm[5] * fsmb +
                       gtm[6] * fsmb * s1 + gtm[7] * fsmb * c1 + gtm[8] * fsmb * s2 + gtm[9] * fsmb * c2;
    // The amplitude is floored at 1e-6, which keeps the sign of the variation set by gtz alone.
    fzz = std::max(fzz, 1.0e-6);
    return fzz * gtz;
}

// Running integration state: the accumulated sum, the integrand ain at z_end, and the temperature,
// gravity and mean mass last evaluated there. Passing it from one call to the next lets each
// segment start where the previous one stopped and reuse its last integrand.
struct Integral {
    double sum = 0.0, ain = 0.0, z_end = 0.0, t_last = 0.0, g_last = 0.0, m_last = 0.0;
};

// Newton-Cotes integration of g/T (times the mean mass when with_mass) over a geometric grid.
void integrate(Integral& s, const Profile& p, double z_to, double step, bool with_mass) {
    // The number of steps is chosen so that each ratio stays within exp(step). For example, 90 to
    // 105 km with step 0.010 gives al ≈ 0.154, so n = 16. When z_to equals z_end, the result is
    // one zero-width step that still refreshes t_last, g_last and m_last.
    const double al = std::log(z_to / s.z_end);
    const int n = std::max(static_cast<int>(al / step) + 1, 1);
    const double zr = std::exp(al / n);
    for (int i = 0; i < n; ++i) {
        double z = s.z_end;
        s.z_end = zr * z;
        const double dz = 0.25 * (s.z_end - z);
        // The first Boole node reuses the integrand from the end of the previous step, so each
        // step evaluates only four new points.
        double sum1 = kWeight[0] * s.ain;
        for (int j = 1; j < 5; ++j) {
            z += dz;
            s.t_last = p.at(z);
            s.g_last = gravity(z);
            s.m_last = with_mass ? mean_mass(z) : 1.0;
            // Without with_mass the mean mass is 1, so the integral is of g/T alone, as the
            // per-species diffusive equation needs.
            s.ain = s.m_last * s.g_last / s.t_last;
            sum1 += kWeight[j] * s.ain;
        }
        s.sum += dz * sum1;
    }
}

}  // namespace

Output evaluate(const Input& in) {
    // Eq. (14): nighttime minimum global exospheric temperature.
    const double fn = std::min(std::pow(in.f10b / 240.0, 0.25), 1.0);
    const double fsb = in.f10b * fn + in.s10b * (1.0 - fn);
    const double tsubc = 392.4 + 3.227 * fsb + 0.298 * (in.f10 - in.f10b) + 2.259 * (in.s10 - in.s10b) +
                         0.312 * (in.m10 - in.m10b) + 0.178 * (in.y10 - in.y10b);
    // Eqs. (15)-(17): diurnal variation.
    const double eta = 0.5 * std::abs(in.latitude - in.sun_declination);
    const double theta = 0.5 * std::abs(in.latitude + in.sun_declination);
    const double h = in.hour_angle;
    const double tau = h - 0.64577182 + 0.10471976 * std::sin(h + 0.75049158);
    // Hour angle plus pi converted to hours and wrapped into [0, 24); for example, an hour angle
    // of 0 gives 12 h.
    double glsthr = ((h + constants::PI) * 180.0 / constants::PI) * (24.0 / 360.0);
    glsthr = std::fmod(glsthr, 24.0);
    if (glsthr < 0.0) glsthr += 24.0;
    const double c = std::pow(std::cos(eta), 2.5), s = std::pow(std::sin(theta), 2.5);
    const double df = s + (c - s) * std::pow(std::abs(std::cos(0.5 * tau)), 3);
    const double tsubl = tsubc * (1.0 + 0.31 * df);

    const double zht = in.altitude_km;
    const double dtclst = dtsub(in.f10, glsthr, in.latitude, zht);
    // The first field takes the exospheric temperature before the dTc correction, while tinf below
    // includes it.
    Output out{tsubl + in.dst_dtc, 0.0, 0.0};
    const double tinf = tsubl + in.dst_dtc + dtclst;

    // Eqs. (9), (11), (13): the temperature profile.
    const double tsubx = 444.3807 + 0.02385 * tinf - 392.8292 * std::exp(-0.0021357 * tinf);
    const double gsubx = 0.054285714 * (tsubx - 183.0);
    // a is chosen so that Profile::at tends to tinf at great heights.
    const double a = (tinf - tsubx) / (constants::PI / 2.0);
    const Profile profile{tsubx, gsubx, a, gsubx / a};

    // Eq. (5): mixed atmosphere, 90 to 105 km.
    const double z1 = 90.0;
    const double ambar1 = mean_mass(z1);
    const double tloc1 = profile.at(z1);
    // The 90 km starting state includes the mean mass in the integrand, as the mixed-layer
    // integral requires.
    Integral lower{0.0, ambar1 * gravity(z1) / tloc1, z1, tloc1, gravity(z1), ambar1};
    integrate(lower, profile, std::min(zht, 105.0), kR1, true);
    const double ambar2 = lower.m_last, tloc2 = lower.t_last;
    const double fact1 = 1000.0 / kRstar;
    // Ideal-gas ratio from 90 km to the top of the mixed part (min(zht, 105) km), scaled by mean
    // mass and temperature at both ends.
    const double rho105 = 3.46e-6 * ambar2 * tloc1 * std::exp(-fact1 * lower.sum) / ambar1 / tloc2;

    // Eqs. (2)-(4): number densities at the top of the mixed layer.
    const double anm = kAvogadro * rho105;
    const double an = anm / ambar2;
    double fact2 = anm / 28.960;
    double aln[6];
    // fact2 is the number density computed with the sea-level mean mass. The O2 and O values
    // follow from the difference between that count and the actual count an, which reflects
    // dissociation.
    aln[0] = std::log(kFrac[0] * fact2);
    aln[3] = std::log(kFrac[2] * fact2);
    aln[4] = std::log(kFrac[3] * fact2);
    aln[1] = std::log(fact2 * (1.0 + kFrac[1]) - an);
    aln[2] = std::log(2.0 * (an - fact2));

    if (zht <= 105.0) {
        out.temperature = tloc2;
        // Hydrogen is set 25 e-folds below helium, so it adds essentially nothing.
        aln[5] = aln[4] - 25.0;  // negligible hydrogen
    } else {
        // Eq. (6): diffusive equilibrium above 105 km, to 500 km and beyond (or back down).
        Integral mid{0.0, lower.g_last / tloc2, lower.z_end, tloc2, lower.g_last, 1.0};
        integrate(mid, profile, std::min(zht, 500.0), kR2, false);
        const double tloc3 = mid.t_last;
        Integral top{0.0, mid.ain, mid.z_end, tloc3, mid.g_last, 1.0};
        // This segment always ends at the higher of zht and 500 km. Below 500 km it runs from zht
        // up to 500 km, which is needed only to carry hydrogen down from its 500 km anchor.
        integrate(top, profile, std::max(zht, 500.0), zht > 500.0 ? kR3 : kR2, false);
        const double tloc4 = top.t_last;
        double altr, hsign;
        if (zht > 500.0) {
            out.temperature = tloc4;
            altr = std::log(tloc4 / tloc2);
            fact2 = fact1 * (mid.sum + top.sum);
            hsign = -1.0;
        } else {
            out.temperature = tloc3;
            altr = std::log(tloc3 / tloc2);
            fact2 = fact1 * mid.sum;
            hsign = 1.0;
        }
        // Diffusive equilibrium from 105 km: each log density falls by (1 + alpha) ln(T/T105) and
        // by its mass times the scaled g/T integral.
        for (int i = 0; i < 5; ++i) aln[i] = aln[i] - (1.0 + kAlpha[i]) * altr - fact2 * kMass[i];
        // Eq. (7): hydrogen at 500 km.
        const double al10t5 = std::log10(tinf);
        const double alnh5 = (5.5 * al10t5 - 39.40) * al10t5 + 73.13;
        // Adding 6 to the log10 value scales by 10^6, and kAl10 turns it into a natural log. hsign
        // then moves hydrogen from 500 km up to zht (-1) or down to zht (+1) along the top
        // segment.
        aln[5] = kAl10 * (alnh5 + 6.0) + hsign * (std::log(tloc4 / tloc3) + fact1 * top.sum * kMass[5]);
    }

    // Eq. (24): seasonal-latitudinal variation; Eq. (23): semiannual variation.
    const double capphi = std::fmod((in.mjd - 36204.0) / 365.2422, 1.0);
    const double dlrsl = 0.02 * (zht - 90.0) * std::exp(-0.045 * (zht - 90.0)) * std::copysign(1.0, in.latitude) *
                         std::sin(2.0 * constants::PI * capphi + 1.72) * std::pow(std::sin(in.latitude), 2);
    double dlrsa = 0.0;
    // The semiannual variation is applied only below 2000 km.
    if (zht < 2000.0) dlrsa = semiannual(atmosphere::day_of_year(in.mjd), zht, in.f10b, in.s10b, in.m10b);
    // Both log10 increments are turned into one natural-log shift that applies to every species
    // alike.
    const double dlr = kAl10 * (dlrsl + dlrsa);
    double sumnm = 0.0;
    for (double& v : aln) v += dlr;
    for (int i = 0; i < 6; ++i) sumnm += std::exp(aln[i]) * kMass[i];
    double rho = sumnm / kAvogadro;

    // High-altitude exospheric density correction.
    double fex = 1.0;
    // A cubic in zeta blends from 1 at 1000 km to f15c at 1500 km. fex2 and fex3 are chosen so
    // that both the value and the slope f15c_zeta match the linear form used from 1500 km up.
    if (zht >= 1000.0 && zht < 1500.0) {
        const double zeta = (zht - 1000.0) * 0.002;
        const double f15c = kCht[0] + kCht[1] * in.f10b + kCht[2] * 1500.0 + kCht[3] * in.f10b * 1500.0;
        const double f15c_zeta = (kCht[2] + kCht[3] * in.f10b) * 500.0;
        const double fex2 = 3.0 * f15c - f15c_zeta - 3.0;
        const double fex3 = f15c_zeta - 2.0 * f15c + 2.0;
        fex = 1.0 + fex2 * zeta * zeta + fex3 * zeta * zeta * zeta;
    } else if (zht >= 1500.0) {
        fex = kCht[0] + kCht[1] * in.f10b + kCht[2] * zht + kCht[3] * in.f10b * zht;
    }
    out.density = fex * rho;
    return out;
}

double density(const Input& input) {
    const double h = input.altitude_km;
    if (std::isnan(h)) return std::numeric_limits<double>::quiet_NaN();
    // Outside 90 to 2500 km the model gives no density.
    if (h < 90.0 || h > 2500.0) return 0.0;
    const double rho = evaluate(input).density;
    // Negative or NaN results become 0.
    return rho > 0.0 ? rho : 0.0;
}

}  // namespace tarvelo::bodies::jb2008

namespace tarvelo::bodies {

double jacchia_bowman_2008_density(const DensityInputs& inputs) {
    const auto geometry = atmosphere::solar_geometry(inputs);
    jb2008::Input in;
    // Without an instant, the model falls back to DEFAULT_UTC_MJD.
    in.mjd = inputs.instant_utc_mjd().value_or(atmosphere::DEFAULT_UTC_MJD);
    // Without JB2008 indices, Input keeps its own defaults for every index and for dst_dtc.
    if (const auto indices = atmosphere::jb2008_indices(inputs)) {
        in.f10 = indices->f10, in.f10b = indices->f10b, in.s10 = indices->s10, in.s10b = indices->s10b;
        in.m10 = indices->m10, in.m10b = indices->m10b, in.y10 = indices->y10, in.y10b = indices->y10b;
        in.dst_dtc = indices->dst_dtc;
    }
    in.sun_declination = geometry.sun_declination;
    in.hour_angle = geometry.hour_angle;
    // Geocentric latitude of the point.
    constexpr double one_minus_e2 = 0.9933056200098587;
    // With a body-fixed position the geocentric latitude comes straight from it. Otherwise the
    // geodetic latitude is converted by tan(phi_c) = (1 - e^2) tan(phi).
    in.latitude = inputs.position_body_fixed
                      ? std::atan2(inputs.position_body_fixed->z(), std::hypot(inputs.position_body_fixed->x(),
                                                                               inputs.position_body_fixed->y()))
                      : std::atan(one_minus_e2 * std::tan(geometry.latitude));
    in.altitude_km = inputs.altitude_km;
    return jb2008::density(in);
}

}  // namespace tarvelo::bodies
