/*
 * Supplies the environment terms for the XP rates. getlsdata evaluates short Sun and Moon series
 * at a DS50 time and returns directions, distances, the Sun longitude and the obliquity in the
 * slot layout that rp.cpp reads. On the drag side, drag_fyklok turns DS50 into a year and day, and
 * drag_genflx models flux and ap over an 11-year cycle. drag_jach70xp interpolates a tabulated log
 * density in temperature and height. sdrag samples that density around perigee with a 13-point
 * Gauss-Legendre rule and returns six drag rates with a status code.
 */
#include "propagation/xp/time_drag_ls.hpp"

#include <algorithm>
#include <tuple>
#include <cmath>

#include "propagation/xp/drag_density_table.hpp"

namespace tarvelo::propagation::xp {
namespace {

constexpr double AU_KM = 149597870.0;

struct SunData {
    double t, mean_anomaly, obliquity, eccentricity;
};

SunData sun_data(double ds50) noexcept {
    // t counts 36525-day centuries from DS50 18263.5. Mean anomaly and obliquity are cubics in t
    // reduced to one turn, and the eccentricity is a quadratic in t.
    const double t = (ds50 - 18263.5) / 36525.0;
    const double m = mod2pi(
        (357.52772333333 + 35999.05034 * t - 0.00016027777777777733 * t * t - 3.3333333333333244e-6 * t * t * t) *
        DEGREE);
    const double eps = mod2pi((23.4392635861111 - 0.013025380555555521 * t - 1.305555555555552e-7 * t * t +
                               5.027777777777764e-7 * t * t * t) *
                              DEGREE);
    const double e = 0.01670832 - 4.2229e-5 * t - 1.26e-7 * t * t;
    return {t, m, eps, e};
}

double arcsec_reduced(double a0, double a1, double a2, double a3, double t) noexcept {
    // The coefficients are in arcseconds; the polynomial is turned into radians and reduced to one
    // turn.
    return mod2pi((a0 + a1 * t + a2 * t * t + a3 * t * t * t) * ARCSECOND);
}

}  // namespace

LsData getlsdata(double ds50, double radius_km) noexcept {
    const SunData sd = sun_data(ds50);
    const double t = sd.t, m = sd.mean_anomaly, eps = sd.obliquity, e = sd.eccentricity;

    // Sun: equation of the centre and radius to e^5.
    const double varpi = mod2pi((282.938346111111 + 1.719457222222222 * t + 0.0004627777777777765 * t * t +
                                 3.3333333333333244e-6 * t * t * t) *
                                DEGREE);
    // sk[k] and ck[k] hold sin(kM) and cos(kM) for k = 0..5 through sin(kM) = 2 cos M sin((k-1)M)
    // - sin((k-2)M), needing only one sincos pair.
    double sk[6], ck[6];
    sk[0] = 0.0;
    ck[0] = 1.0;
    const Angle am = angle(m);
    sk[1] = am.s;
    ck[1] = am.c;
    const double two_cos = 2.0 * ck[1];
    for (int k = 2; k <= 5; ++k) {
        sk[k] = two_cos * sk[k - 1] - sk[k - 2];
        ck[k] = two_cos * ck[k - 1] - ck[k - 2];
    }
    const double e2 = e * e, e3 = e2 * e, e4 = e3 * e, e5 = e4 * e;
    // lambda is varpi + M plus the equation of the centre, and r_over_a is the Sun distance over
    // its semi-major axis; both are series in e up to e^5.
    const double lambda = varpi + m + (2.0 * e - 0.25 * e3 + 0.0520833333333333 * e5) * sk[1] +
                          (1.25 * e2 - 0.458333333333333 * e4) * sk[2] +
                          (1.08333333333333 * e3 - 0.671875 * e5) * sk[3] + 1.07291666666667 * e4 * sk[4] +
                          1.14270833333333 * e5 * sk[5];
    const double r_over_a = 1.0 - e * ck[1] - (e2 / 2.0) * (ck[2] - 1.0) - (3.0 * e3 / 8.0) * (ck[3] - ck[1]) -
                            (e4 / 3.0) * (ck[4] - ck[2]) -
                            (5.0 * e5 / 384.0) * (25.0 * ck[5] - 27.0 * ck[3] + 2.0 * ck[1]);
    const double ce = std::cos(eps), se = std::sin(eps);
    const double sl = std::sin(lambda), cl = std::cos(lambda);

    // Moon.
    const double l = arcsec_reduced(485866.733, 1717915922.633, 31.31, 0.064, t);
    // lm is the base of the Moon longitude and f the base of the argument s; l, f and d, with am
    // (the Sun mean anomaly), build the periodic arguments.
    const double lm = arcsec_reduced(785939.157, 1732564372.598, -5.802, 0.019, t);
    const double f = arcsec_reduced(335778.877, 1739527263.137, -13.257, 0.011, t);
    const double d = arcsec_reduced(1072261.307, 1602961601.328, -6.891, 0.019, t);
    // The series' arguments are sums of multiples of l, M, F and D: their sines and
    // cosines come from four sincos pairs by the addition theorems.
    const Angle al = angle(l), af = angle(f), ad = angle(d);
    const Angle a2l = al + al, a2d = ad + ad, a2f = af + af;
    const Angle l_2d = al - a2d, l_m = al - am, lm_2d = al + am - a2d;
    const double dl = 22639.5 * al.s - 4586.465 * l_2d.s + 2369.912 * a2d.s + 769.016 * a2l.s - 668.146 * am.s -
                      411.608 * a2f.s - 109.673 * (al + am).s - 211.656 * (a2l - a2d).s - 205.962 * lm_2d.s +
                      191.953 * (al + a2d).s - 165.145 * (am - a2d).s + 147.687 * l_m.s - 125.154 * ad.s;
    // The arcsecond sums dl and ds are converted to radians and added to lm and f.
    const double lambda_m = lm + dl * ARCSECOND;
    const double ds = 22609.07 * al.s - 4578.13 * l_2d.s + 2373.36 * a2d.s + 767.96 * a2l.s + 192.72 * (al + a2d).s -
                      182.36 * lm_2d.s - 152.53 * (a2l - a2d).s + 138.76 * l_m.s - 126.98 * am.s -
                      165.06 * (am - a2d).s - 115.18 * (al + am).s - 112.79 * ad.s;
    const double s = f + ds * ARCSECOND;
    const double v = 1.00000271 - 139.978 * 1e-6 *
                                      (0.53858 * std::cos(3.040944319 - 9.253193406 * t) +
                                       3.33179 * std::cos(4.523601504 - 9.242202921 * t) +
                                       0.064043 * std::cos(3.295762417 - 9.246503573 * t));
    const Angle as = angle(s), a3s = as + as + as;
    const double beta = 0.089785955 * v * as.s - 3.02572e-5 * v * v * v * a3s.s +
                        1.94e-8 * v * v * v * v * v * (a3s + as + as).s - 0.00255045 * (af - a2d).s;
    const Angle a4d = a2d + a2d, a3l = a2l + al;
    const double parallax =
        3422.7 + 186.5398 * al.c + 34.3117 * l_2d.c + 28.2333 * a2d.c + 10.1657 * a2l.c + 0.2607 * a4d.c +
        3.0861 * (al + a2d).c + 0.6008 * (al - a4d).c - 0.3 * (am + a2d).c - 0.3997 * am.c + 1.9178 * (am - a2d).c -
        0.9781 * ad.c + 0.2833 * (a2l + a2d).c - 0.3039 * (a2l - a2d).c + 0.3722 * (a2l - a4d).c +
        0.2302 * (l_m + a2d).c + 1.1528 * l_m.c - 0.2257 * (l_m - a2d).c - 0.1052 * (a2f - a2d).c -
        0.1093 * (al + ad).c + 0.1494 * (am + ad).c + 0.6215 * a3l.c - 0.1187 * (a3l - a2d).c -
        0.1038 * (a2l + am).c + 0.1268 * (a2l - am).c - 0.7136 * (al - a2f).c - 0.949 * (al + am).c +
        1.4437 * lm_2d.c;
    // The parallax sum is in arcseconds, and the reciprocal of its sine gives the Moon distance in
    // Earth radii.
    const double dist = 1.0 / std::sin(parallax * ARCSECOND);
    const double cb = std::cos(beta), sb = std::sin(beta);
    const double slm = std::sin(lambda_m), clm = std::cos(lambda_m);
    // Ecliptic longitude lambda_m and latitude beta become a vector, which is rotated by eps into
    // the equatorial frame.
    const double x = dist * clm * cb;
    const double y = dist * (slm * cb * ce - sb * se);
    const double z = dist * (slm * cb * se + sb * ce);
    const double moon_r = std::sqrt(x * x + y * y + z * z);

    // Slots 1 to 3 hold the Moon unit vector and slot 4 its distance. Slots 5 to 7 hold the Sun
    // unit vector at zero ecliptic latitude, slot 8 its distance in units of radius_km, and slot 9
    // (r/a)^2. Slots 10 and 11 hold the longitude and obliquity, and slots 0, 12 and 13 are 0.
    return {0.0,
            x / moon_r,
            y / moon_r,
            z / moon_r,
            moon_r,
            cl,
            ce * sl,
            se * sl,
            r_over_a * AU_KM / radius_km,
            r_over_a * r_over_a,
            lambda,
            eps,
            0.0,
            0.0};
}

// ---- drag ----

namespace {

constexpr double DRAG_HITE[8] = {0, 10, 90, 110, 160, 400, 1000, 1500};
constexpr double DRAG_DHT[8] = {1000, 5, 2, 5, 10, 20, 50, 100};
constexpr double DRAG_IHT[8] = {2, 3, 19, 29, 39, 63, 93, 103};
constexpr double DRAG_F_AMP[9] = {3941.23, 45065.1, 1125.51, 11732.2, 11696.1, 1367.0, 8881.53, 3213.79, 5106.98};
constexpr double DRAG_F_ALPHA[9] = {2.10492, 3.20864, 1.51623, 2.81733, 2.15674, 1.11698, 3.06443, 2.18364, 2.10492};
constexpr double DRAG_F_BETA[9] = {2.85759, 5.10803, 2.34156, 3.66706, 5.01571, 3.21707, 4.09606, 3.2952, 3.6753};
// 13-point Gauss-Legendre rule on [-1, 1].
constexpr double DRAG_PNT_8[13] = {-0.9841830547185881,  -0.9175983992229779, -0.8015780907333099,
                                   -0.6423493394403402,  -0.44849275103644687, -0.2304583159551348,
                                   0.0,                  0.2304583159551348,   0.44849275103644687,
                                   0.6423493394403402,   0.8015780907333099,   0.9175983992229779,
                                   0.9841830547185881};
constexpr double DRAG_W_7[13] = {0.04048400476531557, 0.0921214998377288,  0.13887351021978733, 0.17814598076194552,
                                 0.2078160475368885,  0.22628318026289737, 0.2325515532308739,  0.22628318026289737,
                                 0.2078160475368885,  0.17814598076194552, 0.13887351021978733, 0.0921214998377288,
                                 0.04048400476531557};

double drag_dent(int column, int row) noexcept {
    // The table is column-major with 112 rows per column. Column 0 holds heights, and each later
    // column holds log densities for one temperature.
    return drag_dentbl[static_cast<std::size_t>(112 * column + row)];
}

// (geodetic latitude, height in ER) of a point at radius r with geocentric sin(lat).
std::pair<double, double> drag_gctogd(double r, double z) noexcept {
    // e2 = (2 - f) f is the squared eccentricity of the ellipsoid. Two arctangent corrections move
    // the geocentric latitude to geodetic, the second using the height found by the first.
    const double e2 = (2.0 - EGM96_F) * EGM96_F;
    const double c = std::sqrt(1.0 - z * z);
    const double phi = std::asin(z);
    const double w0 = std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const double t = e2 * z * c / (1.0 - e2 * c * c + w0 * (r - w0));
    const double sp = std::sin(phi + std::atan(t));
    const double w1 = std::sqrt(1.0 - e2 * sp * sp);
    const double h = r / std::sqrt(1.0 + t * t) - w1;
    const double phig = phi + std::atan(e2 * z * c / (1.0 - e2 * c * c + w1 * h));
    return {phig, h};
}

double positive_angle(double a) noexcept {
    return a < 0.0 ? a + TWO_PI : a;
}

struct DateTerms {
    double day = 0.0, days_in_year = 365.0, flux = 0.0, ap = 0.0;
};

double drag_atmspxp(const DateTerms& date, double r, double xp, double yp, double sin_phi,
                    std::span<const double> sun) noexcept {
    const auto [phig, h_er] = drag_gctogd(r, sin_phi);
    double height = EGM96_RE * h_er;
    // Above 2500 km a fixed 1e-20 is returned without the table; heights below the ellipsoid are
    // clamped to 0.
    if (height > 2500.0) return 1e-20;
    if (height < 0.0) height = 0.0;
    // With at least three slots, the sun vector's third component gives the declination and its
    // first two the right ascension.
    const double dec = sun.size() >= 3 ? std::asin(sun[2]) : std::asin(sin_phi);
    const double ra_point = positive_angle(std::atan2(yp, xp));
    const double ra_sun =
        positive_angle(sun.size() >= 2 ? std::atan2(sun[1], sun[0]) : std::atan2(sin_phi, r));
    // The hour angle is the point's right ascension minus the Sun's, reduced to one turn.
    const double hour_angle = mod2pi(ra_point - ra_sun);
    return drag_jach70xp(date.day, date.days_in_year, height, sin_phi, hour_angle, phig, dec, date.flux, date.ap);
}

}  // namespace

bool drag_isleapyr(int year) noexcept {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

std::pair<int, double> drag_fyklok(double ds50) noexcept {
    // Every DS50 value before 2192 maps to 1956, day 1.0.
    if (ds50 < 2192.0) return {1956, 1.0};
    // DS50 2192 is 1956 January 1, 0h; walk whole years from there.
    const double whole = std::trunc(ds50 + 1.74e-9);
    const double fraction = ds50 - whole;
    long days = static_cast<long>(whole) - 2192;  // days since 1956 January 1
    int year = 1956;
    for (;;) {
        const long len = drag_isleapyr(year) ? 366 : 365;
        if (days < len) break;
        days -= len;
        ++year;
    }
    return {year, static_cast<double>(days) + 1.0 + fraction};
}

std::pair<double, double> drag_genflx(double ds50) noexcept {
    // y counts years of 365.2425 days from DS50 25567. It is split into 11-year cycles, yc is the
    // position within the current cycle, and x = yc/11 is the fraction of the cycle.
    const double y = (ds50 - 25567.0) / 365.2425;
    const double cycles = std::floor(y / 11.0);
    const double yc = y - 11.0 * cycles;
    const double c = 7.0 + cycles;
    // c = 7 + cycles selects the amplitude row. Values below 8 wrap into 0..8, so y = 5 gives c =
    // 7 and row 7, while any c of 8 or more uses row 8.
    int row = 8;
    if (c < 8.0) {
        const long ci = static_cast<long>(c);
        row = static_cast<int>(((ci % 9) + 9) % 9);
    }
    const double x = yc / 11.0;
    // seasonal varies once per year within the cycle and multiplies the flux squared.
    const double seasonal = (1.0 + 0.01671 * std::cos(TWO_PI * (yc - std::trunc(yc)))) / 0.999721;
    const double flux =
        (DRAG_F_AMP[row] * std::pow(x, DRAG_F_ALPHA[row]) * std::pow(1.0 - x, DRAG_F_BETA[row]) + 70.0) * seasonal *
        seasonal;
    // ap is a beta-shaped curve in x plus 8, like the flux curve plus 70 above.
    const double ap = 8.0 + 27.6558 * std::pow(x, 0.93682) * std::pow(1.0 - x, 0.92198);
    return {flux, ap};
}

double drag_jach70xp(double day, double days_in_year, double height, double sin_lat, double hour_angle,
                     double geodetic_lat, double sun_declination, double flux, double ap) noexcept {
    const double phi = std::asin(sin_lat);
    // tau is the fraction of the year, 0 on day 1, plus a semi-annual adjustment.
    const double tau = (day - 1.0) / days_in_year +
                       0.1145 * (std::pow(0.5 * (1.0 + std::sin((360.0 * (day - 1.0) / days_in_year + 342.3) * DEGREE)),
                                          2.16) -
                                 0.5);
    double hp = hour_angle - 0.64577182 + 0.10471976 * std::sin(hour_angle + 0.75049158);
    // hp is folded into [-pi, pi] so that cos(hp/2), and with it ch cubed, is never negative.
    if (hp > PI) hp -= TWO_PI;
    else if (hp < -PI) hp += TWO_PI;
    const double s_theta = std::fabs(std::sin((sun_declination + phi) / 2.0));
    const double c_eta = std::cos((phi - sun_declination) / 2.0);
    const double s25 = std::pow(s_theta, 2.5);
    const double ch = std::cos(hp / 2.0);
    double temp = ap + 100.0 * (1.0 - std::exp(-0.08 * ap)) + 2.41 +
                  (0.349 + 0.206 * std::sin((360.0 * tau + 226.5) * DEGREE)) * flux *
                      std::sin((720.0 * tau + 247.6) * DEGREE) +
                  (383.0 + 1.52 * flux + 1.8 * flux) * (1.0 + 0.31 * (s25 + (std::pow(c_eta, 2.5) - s25) * ch * ch * ch));
    // The temperature is held to 600..2000, and the columns are spaced 50 apart from column 1 at
    // 600. Example: 725 gives lower 3 (700), upper 4 (750) and frac 0.5, while exactly 2000 uses
    // column 29 alone.
    temp = std::clamp(temp, 600.0, 2000.0);
    int lower = 29, upper = 29;
    double frac = 0.0;
    if (temp < 2000.0) {
        lower = 1 + static_cast<int>(std::floor((temp - 600.0) / 50.0));
        upper = lower + 1;
        frac = (temp - (550.0 + 50.0 * lower)) / 50.0;
    }
    int band = 0;
    // Picks the highest band whose base lies at or below the height, and heights under 10 stay in
    // band 0. Example: 95 gives band 2 and kk = trunc(5/2 + 19) = 21, so rows 19 and 20 are used.
    for (int b = 7; b >= 1; --b) {
        if (height >= DRAG_HITE[b]) {
            band = b;
            break;
        }
    }
    const int kk = std::min(
        112, static_cast<int>(std::trunc((height - DRAG_HITE[band]) / DRAG_DHT[band] + DRAG_IHT[band] + 1e-5)));
    double log_density = 0.0, seasonal = 0.0;
    // A kk of 2 (heights below 10) leaves log_density at 0, so only the +3 remains.
    if (kk != 2) {
        const int r0 = kk - 2, r1 = kk - 1;
        const auto value = [&](int row) {
            const double lo = drag_dent(lower, row);
            return lo + frac * (drag_dent(upper, row) - lo);
        };
        const double h0 = drag_dent(0, r0), h1 = drag_dent(0, r1);
        // Interpolates first across temperature on both rows, then linearly in height between the
        // two row heights from column 0.
        log_density = value(r0) + (height - h0) / (h1 - h0) * (value(r1) - value(r0));
        // Between 90 and 300 km, a term scaled by cos^2 of the geodetic latitude shifts the log
        // density, with its sign flipped in the southern hemisphere.
        if (height > 90.0 && height < 300.0) {
            const double cg = std::cos(geodetic_lat);
            seasonal = cg * cg * (height - 90.0) * std::exp(-0.045 * (height - 90.0)) *
                       std::sin(TWO_PI * (day - 1.0 + 100.0) / days_in_year) / 50.0;
            if (geodetic_lat < 0.0) seasonal = -seasonal;
        }
    }
    return std::pow(10.0, log_density + seasonal + 3.0);
}

DragRates sdrag(std::span<const double> kep, std::span<const double> sun_frame, double n, double drag_coeff,
                double epoch_ds50, double t_minutes) noexcept {
    DragRates out;
    // Returns status 98 for fewer than six elements, 10 when 1 - e^2 is 1e-12 or less, and 9 for a
    // mean motion of zero or below; the rates stay zero in each case.
    if (kep.size() < 6) {
        out.status = 98;
        return out;
    }
    const double e = kep[1];
    if (1.0 - e * e <= 1e-12) {
        out.status = 10;
        return out;
    }
    if (n <= 0.0) {
        out.status = 9;
        return out;
    }
    const double inc = kep[2], node = kep[4], argp = kep[5];
    // Kepler's third law with EGM96_XKE gives a from n, in Earth radii.
    const double a = std::pow(EGM96_XKE / n, 2.0 / 3.0);
    const double one_e2 = 1.0 - e * e;
    const double beta = std::sqrt(one_e2);
    const double rp = a * (1.0 - e);
    const double k = EGM96_J2 / (4.0 * a * one_e2);
    const double si = std::sin(inc), ci = std::cos(inc);
    const double k3 = k * (3.0 * ci * ci - 1.0);
    const double w = EARTH_ROTATION_RATE * one_e2 * beta / n;
    const double wc = w * ci;
    const double big_a = n * a / 2.0;
    const double p = big_a * one_e2;
    const double sw = std::sin(argp), cw = std::cos(argp);
    // hp is the perigee height in km, reduced by a flattening term in sin^2 i sin^2 w.
    const double hp = (rp - 1.0 + EGM96_F * si * si * sw * sw) * EGM96_RE;

    // Below 90 km the scale h_avg keeps its fixed value. Otherwise it is a polynomial in a height
    // capped at 900, and either way it is then divided into Earth radii.
    double h_avg = 20.50484668637776;
    if (hp >= 90.0) {
        const double h = std::min(hp, 900.0);
        h_avg = h * (-3.130124 +
                     h * (0.061710434 +
                          h * (-0.00034111266 + h * (8.7321429e-7 + h * (-1.122534e-9 + h * (7.1123451e-13 -
                                                                                                 1.776575e-16 * h))))));
    }
    h_avg /= EGM96_RE;
    double nu_max = PI, q_len = 3189068.15;
    // When the radial span 2ae exceeds h_avg, only |nu| up to nu_max is sampled, where
    // a(1-e^2)/(1+e cos nu) reaches rp + h_avg, and q_len shrinks by nu_max/pi. Otherwise the full
    // range -pi to pi is used.
    if (2.0 * a * e > h_avg) {
        nu_max = std::acos((e * rp - h_avg) / (e * rp + e * h_avg));
        q_len = nu_max * 3189068.15 / PI;
    }

    // When zero_exponent flags drag_coeff, no date terms are computed and rho stays 0, so every
    // sum and rate is 0.
    const bool drag_on = !zero_exponent(drag_coeff);
    DateTerms date;
    const double ds50 = t_minutes / 1440.0 + epoch_ds50;
    if (drag_on) {
        const auto [year, day] = drag_fyklok(ds50);
        date.day = day;
        date.days_in_year = drag_isleapyr(year) ? 366.0 : 365.0;
        std::tie(date.flux, date.ap) = drag_genflx(ds50);
    }
    const double so = std::sin(node), co = std::cos(node);
    double s[9] = {};
    // The nodes, scaled by nu_max, sample nu symmetrically about perigee, and the weights sum to
    // 2. The radius r adds terms in k and k3 to the conic, and sin_phi, xp and yp place the point
    // through the argument of latitude.
    for (int j = 0; j < 13; ++j) {
        const double nu = DRAG_PNT_8[j] * nu_max;
        const double c = std::cos(nu), sn = std::sin(nu), g = 1.0 + e * c;
        const double cu = cw * c - sw * sn, su = sw * c + cw * sn;
        const double r = a * one_e2 / g + k * si * si * (2.0 * cu * cu - 1.0) - k3 - 2.0 * beta * k3 / g -
                         e * c * k3 / (1.0 + beta);
        const double sin_phi = si * su;
        const double xp = co * cu - so * ci * su, yp = so * cu + co * ci * su;
        const double rho = drag_on ? drag_atmspxp(date, r, xp, yp, sin_phi, sun_frame) : 0.0;
        const double v = std::sqrt(1.0 + 2.0 * e * c + e * e - 2.0 * wc + (1.0 - sin_phi * sin_phi) * w * w / (g * g));
        // q weights the density by the speed factor v, the quadrature weight and 1/g^2; s[0..8]
        // accumulate its moments in cos nu, sin nu and the argument of latitude.
        const double q = rho * v * DRAG_W_7[j] / (g * g);
        const double g2 = g * g;
        s[0] += q;
        s[1] += q * g;
        s[2] += q * sn * (1.0 - wc / g2);
        s[3] += q * (e + c);
        s[4] += q * sn / g;
        s[5] += q * (g * c + e + c) / g2;
        s[6] += q * cu * su / g2;
        s[7] += q * sn * c / g2;
        s[8] += q * cu * cu / g2;
    }
    // b = drag_coeff * q_len scales the six combinations of sums into rates, so halving nu_max
    // halves every rate for the same sums.
    const double b = drag_coeff * q_len;
    out.rates[0] = 3.0 * n * big_a * b * (s[1] + e * s[3] - wc * s[0]);
    out.rates[1] = b * p * (wc * s[5] - 2.0 * s[3]);
    out.rates[2] = -b * p * w * si * s[8];
    out.rates[3] = b * (p * wc * e * (s[6] + s[7]) - 2.0 * p * s[2]);
    out.rates[4] = -b * p * w * s[6];
    out.rates[5] = b * (p * wc * s[6] + (1.0 - beta) * p * wc * s[7] + 2.0 * p * beta * e * s[4] -
                        2.0 * p * e * s[2] / (1.0 + beta));
    return out;
}

}  // namespace tarvelo::propagation::xp
