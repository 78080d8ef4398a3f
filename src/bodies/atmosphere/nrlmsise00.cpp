/*
 * Implements the NRLMSISE-00 neutral atmosphere: temperatures and species number densities, plus
 * total mass density, at one point and time. gtd7 builds a State from the switches, sets surface
 * gravity and effective radius with glatf, then runs gts7 at an altitude held at 72.5 km or above.
 * Below 72.5 km it fills the node temperatures of the lower layers with glob7s, integrates them
 * with densm and blends the species with the thermospheric values. State is shared by every stage:
 * the first globe7 call caches the Legendre and local-time terms and sets dfa, apdf and apt, which
 * glob7s then reads, so globe7 must run first; gts7 leaves meso_tn1, meso_tgn1 and dm28 for gtd7.
 * gtd7d adds anomalous oxygen to the total, and nrlmsise00_density maps DensityInputs onto Input.
 */
#include "bodies/atmosphere/nrlmsise00.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bodies/atmosphere/solar_geometry.hpp"
#include "bodies/atmosphere/space_weather_inputs.hpp"
#include "bodies/tables/coefficient_data.hpp"

namespace tarvelo::bodies::nrlmsise00 {
namespace {

namespace tb = tables;

// Coefficient rows.
const double* pt() { return tb::nrlmsise00_pt; }
const double* ps() { return tb::nrlmsise00_ps; }
// The coefficient tables are flat arrays read row by row: pd rows are 150 wide, ptl and pma rows
// 100, pdl rows 25 and pdm rows 10.
const double* pd(int i) { return tb::nrlmsise00_pd + 150 * i; }
const double* ptl(int i) { return tb::nrlmsise00_ptl + 100 * i; }
const double* pma(int i) { return tb::nrlmsise00_pma + 100 * i; }
double pdl(int i, int j) { return tb::nrlmsise00_pdl[25 * i + j]; }
double pdm(int i, int j) { return tb::nrlmsise00_pdm[10 * i + j]; }
double ptm(int i) { return tb::nrlmsise00_ptm[i]; }
double pavgm(int i) { return tb::nrlmsise00_pavgm[i]; }

// Degrees to radians (about pi/180).
constexpr double kDgtr = 1.74533e-2;
// Day of year to radians of the annual cycle (about 2*pi/365), so a term in kDr*(doy - phase) has
// a one-year period.
constexpr double kDr = 1.72142e-2;
// Gas constant scaled so that scalh gives kilometres when g is in cm/s^2, as glatf sets it: T =
// 1000 K, xm = 16 and g = 980 give about 53 km.
constexpr double kRgas = 831.4;

// Everything one evaluation shares between its stages.
struct State {
    // sw turns a term on only for a switch value of 1, while swc turns cross terms on for any
    // positive value, so a value of 2 keeps the cross terms but drops the main term. Index 9 keeps
    // the raw value so that -1 can select the Ap-history mode.
    double sw[24]{}, swc[24]{};
    // Set by glatf before any profile is computed; scalh, zeta and every gravity term divide by
    // re.
    double gsurf = 0, re = 0;
    // Mixed N2 density written by gts7; gtd7 uses it as the lower-atmosphere reference below 72.5
    // km.
    double dm28 = 0;
    // Node temperatures (tn) and end gradients (tgn) of the three spline layers. gts7 fills
    // tn1[1..4] and tgn1[1], densu overwrites tn1[0] and tgn1[0], and gtd7 fills tn2 and tn3.
    double meso_tn1[5]{}, meso_tn2[4]{}, meso_tn3[5]{};
    double meso_tgn1[2]{}, meso_tgn2[2]{}, meso_tgn3[2]{};
    // plg[m][n] holds the associated Legendre functions of order m and degree n in the sine of the
    // latitude.
    double plg[4][9]{};
    // Sines and cosines of the first three local-time harmonics, cached by the first globe7 call.
    double ctloc = 0, stloc = 0, c2tloc = 0, s2tloc = 0, c3tloc = 0, s3tloc = 0;
    // apdf is the daily-Ap activity function and apt[0] the Ap-history function; globe7 sets
    // whichever mode sw[9] selects, and glob7s reuses it.
    double apdf = 0, apt[4]{};
    // F10.7 81-day average minus 150, set by globe7 and read by glob7s.
    double dfa = 0;
    // Ensures the Legendre and local-time terms are computed only once per State.
    bool terms_ready = false;

    explicit State(const Switches& switches) {
        for (int i = 0; i < 24; ++i) {
            const int v = switches.value[static_cast<std::size_t>(i)];
            if (i == 9) {
                sw[i] = v;
                swc[i] = v;
            } else {
                sw[i] = v == 1 ? 1 : 0;
                swc[i] = v > 0 ? 1 : 0;
            }
        }
    }

    // Gravity-weighted height of zz above zl. For example, with re = 6356.77, zeta(200, 120) = 80
    // * 6476.77 / 6556.77, about 79.0; it is 0 when zz equals zl.
    [[nodiscard]] double zeta(double zz, double zl) const { return (zz - zl) * (re + zl) / (re + zz); }

    // Scale height at altitude alt, with gravity falling off as the inverse square of the distance
    // from the centre.
    [[nodiscard]] double scalh(double alt, double xm, double temp) const {
        const double g = gsurf / ((1.0 + alt / re) * (1.0 + alt / re));
        return kRgas * temp / (g * xm);
    }

    double globe7(const double* p, const Input& in);
    double glob7s(const double* p, const Input& in) const;
    double densu(double alt, double dlb, double tinf, double tlb, double xm, double alpha, double& tz, double zlb,
                 double s2, int mn1, const double* zn1, double* tn1, double* tgn1) const;
    double densm(double alt, double d0, double xm, double& tz, int mn3, const double* zn3, const double* tn3,
                 const double* tgn3, int mn2, const double* zn2, const double* tn2, const double* tgn2) const;
    void gts7(const Input& in, Output& out);
};

// Latitude-dependent surface gravity (cm/s^2) and effective Earth radius (km). At 45 degrees c2 =
// 0, which gives gv = 980.616 and reff of about 6356.4.
void glatf(double lat, double& gv, double& reff) {
    const double c2 = std::cos(2.0 * kDgtr * lat);
    gv = 980.616 * (1.0 - 0.0026373 * c2);
    reff = 2.0 * gv / (3.085462e-6 + 2.27e-9 * c2) * 1.0e-5;
}

// Factor exp(r / (1 + exp(e))): it tends to exp(r) well below zh and to 1 well above. The cutoffs
// at plus or minus 70 keep exp from overflowing.
double ccor(double alt, double r, double h1, double zh) {
    const double e = (alt - zh) / h1;
    if (e > 70) return 1.0;
    if (e < -70) return std::exp(r);
    return std::exp(r / (1.0 + std::exp(e)));
}

// Same as ccor but with two scale heights h1 and h2, whose exponentials are averaged in the
// denominator.
double ccor2(double alt, double r, double h1, double zh, double h2) {
    const double e1 = (alt - zh) / h1, e2 = (alt - zh) / h2;
    if (e1 > 70 || e2 > 70) return 1.0;
    if (e1 < -70 && e2 < -70) return std::exp(r);
    return std::exp(r / (1.0 + 0.5 * (std::exp(e1) + std::exp(e2))));
}

// Turbopause correction: combines diffusive (dd) and mixed (dm) densities.
double dnet(double dd, double dm, double zhm, double xmm, double xm) {
    // Blends as dd * (1 + (dm/dd)^a)^(1/a). If either density is zero the other is returned, and
    // if both are zero the result is 1.
    double a = zhm / (xmm - xm);
    if (!(dm > 0 && dd > 0)) {
        if (dd == 0 && dm == 0) dd = 1;
        if (dm == 0) return dd;
        if (dd == 0) return dm;
    }
    const double ylog = a * std::log(dm / dd);
    // Beyond plus or minus 10 the mixture equals one profile to within rounding, so the pow is
    // skipped.
    if (ylog < -10.0) return dd;
    if (ylog > 10.0) return dm;
    return dd * std::pow(1.0 + std::exp(ylog), 1.0 / a);
}

// Cubic-spline helpers (Numerical Recipes forms); n is at most 10 here.
void spline(const double* x, const double* y, int n, double yp1, double ypn, double* y2) {
    // The fixed work array limits n to 10, which is the largest layer size the callers use.
    double u[10];
    // A first-end derivative above 0.99e30 requests a natural end (zero second derivative); any
    // other value clamps the first derivative to yp1.
    if (yp1 > 0.99e30) {
        y2[0] = 0;
        u[0] = 0;
    } else {
        y2[0] = -0.5;
        u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
    }
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                    (x[i + 1] - x[i - 1]) -
                sig * u[i - 1]) /
               p;
    }
    double qn = 0, un = 0;
    if (!(ypn > 0.99e30)) {
        qn = 0.5;
        un = (3.0 / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
    // Back-substitution of the tridiagonal system leaves the second derivatives in y2.
    for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

// Bisection needs xa to be increasing. An x outside the nodes is extrapolated with the cubic of
// the end interval.
double splint(const double* xa, const double* ya, const double* y2a, int n, double x) {
    int klo = 0, khi = n - 1;
    while (khi - klo > 1) {
        const int k = (khi + klo) / 2;
        if (xa[k] > x) khi = k;
        else klo = k;
    }
    const double h = xa[khi] - xa[klo];
    const double a = (xa[khi] - x) / h, b = (x - xa[klo]) / h;
    return a * ya[klo] + b * ya[khi] + ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) * h * h / 6.0;
}

// Integral of the spline from xa[0] to x.
double splini(const double* xa, const double* ya, const double* y2a, int n, double x) {
    double yi = 0;
    int klo = 0, khi = 1;
    while (x > xa[klo] && khi < n) {
        double xx = x;
        if (khi < n - 1) xx = x < xa[khi] ? x : xa[khi];
        const double h = xa[khi] - xa[klo];
        const double a = (xa[khi] - xx) / h, b = (xx - xa[klo]) / h;
        const double a2 = a * a, b2 = b * b;
        yi += ((1.0 - a2) * ya[klo] / 2.0 + b2 * ya[khi] / 2.0 +
               ((-(1.0 + a2 * a2) / 4.0 + a2 / 2.0) * y2a[klo] + (b2 * b2 / 4.0 - b2 / 2.0) * y2a[khi]) * h * h / 6.0) *
              h;
        ++klo;
        ++khi;
    }
    return yi;
}

// 3-hour magnetic-activity functions of the Ap history.
double g0(double a, const double* p) {
    // The floor on p[24] keeps the division in the next line away from zero.
    const double p24 = std::max(p[24], 1.0e-4);
    return a - 4.0 + (p[25] - 1.0) * (a - 4.0 + (std::exp(-p24 * (a - 4.0)) - 1.0) / p24);
}

// Normalising sum 1 + sqrt(ex) * (1 - ex^19) / (1 - ex); the caller caps ex at 0.99999 so the
// denominator is never zero.
double sumex(double ex) { return 1.0 + (1.0 - std::pow(ex, 19.0)) / (1.0 - ex) * std::sqrt(ex); }

// Decaying weighted mean of ap[1..6]. ap[1] has weight 1, ap[2..4] have ex to the powers 1 to 3,
// and ap[5] and ap[6] have ex^4 and ex^12, each times the 8-term geometric sum (1 - ex^8) / (1 -
// ex). ap[0] is not used.
double sg0(double ex, const double* p, const double* ap) {
    return (g0(ap[1], p) + (g0(ap[2], p) * ex + g0(ap[3], p) * ex * ex + g0(ap[4], p) * std::pow(ex, 3.0) +
                            (g0(ap[5], p) * std::pow(ex, 4.0) + g0(ap[6], p) * std::pow(ex, 12.0)) *
                                (1.0 - std::pow(ex, 8.0)) / (1.0 - ex))) /
           sumex(ex);
}

// Returns p[30] plus the switch-weighted sum of the terms t[i], used by gts7 as a relative
// variation. The cache makes the first call's latitude and local time apply to all later calls on
// the same State; gtd7 passes the same point throughout.
double State::globe7(const double* p, const Input& in) {
    // Angular rates of the solar day: about 2*pi/86400 rad per second (sr) and about 2*pi/24 rad
    // per hour (hr).
    constexpr double sr = 7.2722e-5, hr = 0.2618;
    double t[15] = {};
    const double tloc = in.lst;
    // The Legendre and local-time terms depend only on the input: computed on the first call.
    if (!terms_ready) {
        terms_ready = true;
        // c is the sine and s the cosine of the latitude, so the Legendre polynomials are taken in
        // the sine of the latitude.
        const double c = std::sin(in.g_lat * kDgtr), s = std::cos(in.g_lat * kDgtr);
        const double c2 = c * c, c4 = c2 * c2, s2 = s * s;

        plg[0][1] = c;
        plg[0][2] = 0.5 * (3.0 * c2 - 1.0);
        plg[0][3] = 0.5 * (5.0 * c * c2 - 3.0 * c);
        plg[0][4] = (35.0 * c4 - 30.0 * c2 + 3.0) / 8.0;
        plg[0][5] = (63.0 * c2 * c2 * c - 70.0 * c2 * c + 15.0 * c) / 8.0;
        plg[0][6] = (11.0 * c * plg[0][5] - 5.0 * plg[0][4]) / 6.0;
        plg[1][1] = s;
        plg[1][2] = 3.0 * c * s;
        plg[1][3] = 1.5 * (5.0 * c2 - 1.0) * s;
        plg[1][4] = 2.5 * (7.0 * c2 * c - 3.0 * c) * s;
        plg[1][5] = 1.875 * (21.0 * c4 - 14.0 * c2 + 1.0) * s;
        plg[1][6] = (11.0 * c * plg[1][5] - 6.0 * plg[1][4]) / 5.0;
        plg[2][2] = 3.0 * s2;
        plg[2][3] = 15.0 * s2 * c;
        plg[2][4] = 7.5 * (7.0 * c2 - 1.0) * s2;
        plg[2][5] = 3.0 * c * plg[2][4] - 2.0 * plg[2][3];
        plg[2][6] = (11.0 * c * plg[2][5] - 7.0 * plg[2][4]) / 4.0;
        plg[2][7] = (13.0 * c * plg[2][6] - 8.0 * plg[2][5]) / 5.0;
        plg[3][3] = 15.0 * s2 * s;
        plg[3][4] = 105.0 * s2 * s * c;
        plg[3][5] = (9.0 * c * plg[3][4] - 7.0 * plg[3][3]) / 2.0;
        plg[3][6] = (11.0 * c * plg[3][5] - 8.0 * plg[3][4]) / 3.0;

        // With the diurnal, semidiurnal and terdiurnal switches all off, the harmonics stay zero;
        // the terms that use them are skipped as well.
        if (!(sw[7] == 0 && sw[8] == 0 && sw[14] == 0)) {
            stloc = std::sin(hr * tloc);
            ctloc = std::cos(hr * tloc);
            s2tloc = std::sin(2.0 * hr * tloc);
            c2tloc = std::cos(2.0 * hr * tloc);
            s3tloc = std::sin(3.0 * hr * tloc);
            c3tloc = std::cos(3.0 * hr * tloc);
        }
    }

    // Annual and semiannual cosines whose phase days come from the coefficient row.
    const double cd32 = std::cos(kDr * (in.doy - p[31]));
    const double cd18 = std::cos(2.0 * kDr * (in.doy - p[17]));
    const double cd14 = std::cos(kDr * (in.doy - p[13]));
    const double cd39 = std::cos(2.0 * kDr * (in.doy - p[38]));

    // F10.7
    const double df = in.f107 - in.f107a;
    dfa = in.f107a - 150.0;
    t[0] = p[19] * df * (1.0 + p[59] * dfa) + p[20] * df * df + p[21] * dfa + p[29] * dfa * dfa;
    // f1 and f2 scale the asymmetric annual term and the tides with solar activity, but only when
    // swc[1] is set.
    const double f1 = 1.0 + (p[47] * dfa + p[19] * df + p[20] * df * df) * swc[1];
    const double f2 = 1.0 + (p[49] * dfa + p[19] * df + p[20] * df * df) * swc[1];

    // time independent; symmetrical and asymmetrical annual and semiannual
    t[1] = (p[1] * plg[0][2] + p[2] * plg[0][4] + p[22] * plg[0][6]) + (p[14] * plg[0][2]) * dfa * swc[1] +
           p[26] * plg[0][1];
    t[2] = p[18] * cd32;
    t[3] = (p[15] + p[16] * plg[0][2]) * cd18;
    t[4] = f1 * (p[9] * plg[0][1] + p[10] * plg[0][3]) * cd14;
    t[5] = p[37] * plg[0][1] * cd39;

    if (sw[7] != 0) {  // diurnal
        const double t71 = (p[11] * plg[1][2]) * cd14 * swc[5];
        const double t72 = (p[12] * plg[1][2]) * cd14 * swc[5];
        t[6] = f2 * ((p[3] * plg[1][1] + p[4] * plg[1][3] + p[27] * plg[1][5] + t71) * ctloc +
                     (p[6] * plg[1][1] + p[7] * plg[1][3] + p[28] * plg[1][5] + t72) * stloc);
    }
    if (sw[8] != 0) {  // semidiurnal
        const double t81 = (p[23] * plg[2][3] + p[35] * plg[2][5]) * cd14 * swc[5];
        const double t82 = (p[33] * plg[2][3] + p[36] * plg[2][5]) * cd14 * swc[5];
        t[7] = f2 * ((p[5] * plg[2][2] + p[41] * plg[2][4] + t81) * c2tloc +
                     (p[8] * plg[2][2] + p[42] * plg[2][4] + t82) * s2tloc);
    }
    if (sw[14] != 0) {  // terdiurnal
        t[13] = f2 * ((p[39] * plg[3][3] + (p[93] * plg[3][4] + p[46] * plg[3][6]) * cd14 * swc[5]) * s3tloc +
                      (p[40] * plg[3][3] + (p[94] * plg[3][4] + p[48] * plg[3][6]) * cd14 * swc[5]) * c3tloc);
    }

    // magnetic activity
    if (sw[9] == -1) {
        if (p[51] != 0) {
            // The decay depends on |latitude|. The cap at 0.99999 keeps sumex and sg0 from
            // dividing by zero when exp1 reaches 1.
            double exp1 = std::exp(-10800.0 * std::abs(p[51]) / (1.0 + p[138] * (45.0 - std::abs(in.g_lat))));
            exp1 = std::min(exp1, 0.99999);
            apt[0] = sg0(exp1, p, in.ap_a.data());
            if (sw[9] != 0) {
                t[8] = apt[0] * (p[50] + p[96] * plg[0][2] + p[54] * plg[0][4] +
                                 (p[125] * plg[0][1] + p[126] * plg[0][3] + p[127] * plg[0][5]) * cd14 * swc[5] +
                                 (p[128] * plg[1][1] + p[129] * plg[1][3] + p[130] * plg[1][5]) * swc[7] *
                                     std::cos(hr * (tloc - p[131])));
            }
        }
    } else {
        // Daily-Ap mode: apdf bends Ap - 4 by a saturating exponential, and a negative p[43] is
        // replaced by 1e-5.
        const double apd = in.ap - 4.0;
        double p44 = p[43];
        const double p45 = p[44];
        if (p44 < 0) p44 = 1.0e-5;
        apdf = apd + (p45 - 1.0) * (apd + (std::exp(-p44 * apd) - 1.0) / p44);
        if (sw[9] != 0) {
            t[8] = apdf * (p[32] + p[45] * plg[0][2] + p[34] * plg[0][4] +
                           (p[100] * plg[0][1] + p[101] * plg[0][3] + p[102] * plg[0][5]) * cd14 * swc[5] +
                           (p[121] * plg[1][1] + p[122] * plg[1][3] + p[123] * plg[1][5]) * swc[7] *
                               std::cos(hr * (tloc - p[124])));
        }
    }

    // A longitude at or below -1000 turns off every longitude-dependent term.
    if (sw[10] != 0 && in.g_long > -1000.0) {
        if (sw[11] != 0) {  // longitudinal
            t[10] = (1.0 + p[80] * dfa * swc[1]) *
                    ((p[64] * plg[1][2] + p[65] * plg[1][4] + p[66] * plg[1][6] + p[103] * plg[1][1] +
                      p[104] * plg[1][3] + p[105] * plg[1][5] +
                      swc[5] * (p[109] * plg[1][1] + p[110] * plg[1][3] + p[111] * plg[1][5]) * cd14) *
                         std::cos(kDgtr * in.g_long) +
                     (p[90] * plg[1][2] + p[91] * plg[1][4] + p[92] * plg[1][6] + p[106] * plg[1][1] +
                      p[107] * plg[1][3] + p[108] * plg[1][5] +
                      swc[5] * (p[112] * plg[1][1] + p[113] * plg[1][3] + p[114] * plg[1][5]) * cd14) *
                         std::sin(kDgtr * in.g_long));
        }
        if (sw[12] != 0) {  // UT and mixed UT, longitude
            t[11] = (1.0 + p[95] * plg[0][1]) * (1.0 + p[81] * dfa * swc[1]) *
                    (1.0 + p[119] * plg[0][1] * swc[5] * cd14) *
                    ((p[68] * plg[0][1] + p[69] * plg[0][3] + p[70] * plg[0][5]) * std::cos(sr * (in.sec - p[71])));
            t[11] += swc[11] * (p[76] * plg[2][3] + p[77] * plg[2][5] + p[78] * plg[2][7]) *
                     std::cos(sr * (in.sec - p[79]) + 2.0 * kDgtr * in.g_long) * (1.0 + p[137] * dfa * swc[1]);
        }
        if (sw[13] != 0) {  // UT, longitude magnetic activity
            if (sw[9] == -1) {
                if (p[51] != 0) {
                    t[12] = apt[0] * swc[11] * (1. + p[132] * plg[0][1]) *
                                ((p[52] * plg[1][2] + p[98] * plg[1][4] + p[67] * plg[1][6]) *
                                 std::cos(kDgtr * (in.g_long - p[97]))) +
                            apt[0] * swc[11] * swc[5] * (p[133] * plg[1][1] + p[134] * plg[1][3] + p[135] * plg[1][5]) *
                                cd14 * std::cos(kDgtr * (in.g_long - p[136])) +
                            apt[0] * swc[12] * (p[55] * plg[0][1] + p[56] * plg[0][3] + p[57] * plg[0][5]) *
                                std::cos(sr * (in.sec - p[58]));
                }
            } else {
                t[12] = apdf * swc[11] * (1.0 + p[120] * plg[0][1]) *
                            ((p[60] * plg[1][2] + p[61] * plg[1][4] + p[62] * plg[1][6]) *
                             std::cos(kDgtr * (in.g_long - p[63]))) +
                        apdf * swc[11] * swc[5] * (p[115] * plg[1][1] + p[116] * plg[1][3] + p[117] * plg[1][5]) *
                            cd14 * std::cos(kDgtr * (in.g_long - p[118])) +
                        apdf * swc[12] * (p[83] * plg[0][1] + p[84] * plg[0][3] + p[85] * plg[0][5]) *
                            std::cos(sr * (in.sec - p[75]));
            }
        }
    }

    double tinf = p[30];
    // |sw| is used so that sw[9] = -1 still weights the magnetic term t[8] by 1. t[9] is never
    // set, so it adds nothing.
    for (int i = 0; i < 14; ++i) tinf += std::abs(sw[i + 1]) * t[i];
    return tinf;
}

// The lower-atmosphere version of globe7; reads the Legendre and local-time terms globe7 set.
double State::glob7s(const double* p, const Input& in) const {
    double t[14] = {};
    const double cd32 = std::cos(kDr * (in.doy - p[31]));
    const double cd18 = std::cos(2.0 * kDr * (in.doy - p[17]));
    const double cd14 = std::cos(kDr * (in.doy - p[13]));
    const double cd39 = std::cos(2.0 * kDr * (in.doy - p[38]));

    t[0] = p[21] * dfa;
    t[1] = p[1] * plg[0][2] + p[2] * plg[0][4] + p[22] * plg[0][6] + p[26] * plg[0][1] + p[14] * plg[0][3] +
           p[59] * plg[0][5];
    t[2] = (p[18] + p[47] * plg[0][2] + p[29] * plg[0][4]) * cd32;
    t[3] = (p[15] + p[16] * plg[0][2] + p[30] * plg[0][4]) * cd18;
    t[4] = (p[9] * plg[0][1] + p[10] * plg[0][3] + p[20] * plg[0][5]) * cd14;
    t[5] = (p[37] * plg[0][1]) * cd39;
    if (sw[7] != 0) {
        const double t71 = p[11] * plg[1][2] * cd14 * swc[5];
        const double t72 = p[12] * plg[1][2] * cd14 * swc[5];
        t[6] = (p[3] * plg[1][1] + p[4] * plg[1][3] + t71) * ctloc + (p[6] * plg[1][1] + p[7] * plg[1][3] + t72) * stloc;
    }
    if (sw[8] != 0) {
        const double t81 = (p[23] * plg[2][3] + p[35] * plg[2][5]) * cd14 * swc[5];
        const double t82 = (p[33] * plg[2][3] + p[36] * plg[2][5]) * cd14 * swc[5];
        t[7] = (p[5] * plg[2][2] + p[41] * plg[2][4] + t81) * c2tloc + (p[8] * plg[2][2] + p[42] * plg[2][4] + t82) * s2tloc;
    }
    if (sw[14] != 0) t[13] = p[39] * plg[3][3] * s3tloc + p[40] * plg[3][3] * c3tloc;
    if (sw[9] != 0) {
        // sw[9] equal to 1 uses the daily-Ap function and -1 the history function; any other
        // nonzero value leaves t[8] at zero.
        if (sw[9] == 1) t[8] = apdf * (p[32] + p[45] * plg[0][2] * swc[2]);
        if (sw[9] == -1) t[8] = p[50] * apt[0] + p[96] * plg[0][2] * apt[0] * swc[2];
    }
    // The longitude term is scaled by a seasonal factor and runs only when sw[10] and sw[11] are
    // on and a longitude is given.
    if (!(sw[10] == 0 || sw[11] == 0 || in.g_long <= -1000.0)) {
        t[10] = (1.0 +
                 plg[0][1] * (p[80] * swc[5] * std::cos(kDr * (in.doy - p[81])) +
                              p[85] * swc[6] * std::cos(2.0 * kDr * (in.doy - p[86]))) +
                 p[83] * swc[3] * std::cos(kDr * (in.doy - p[84])) +
                 p[87] * swc[4] * std::cos(2.0 * kDr * (in.doy - p[88]))) *
                ((p[64] * plg[1][2] + p[65] * plg[1][4] + p[66] * plg[1][6] + p[74] * plg[1][1] + p[75] * plg[1][3] +
                  p[76] * plg[1][5]) *
                     std::cos(kDgtr * in.g_long) +
                 (p[90] * plg[1][2] + p[91] * plg[1][4] + p[92] * plg[1][6] + p[77] * plg[1][1] + p[78] * plg[1][3] +
                  p[79] * plg[1][5]) *
                     std::sin(kDgtr * in.g_long));
    }
    double tt = 0;
    for (int i = 0; i < 14; ++i) tt += std::abs(sw[i + 1]) * t[i];
    return tt;
}

// Temperature and density profiles of the thermosphere (Bates profile above zn1[0], spline below).
double State::densu(double alt, double dlb, double tinf, double tlb, double xm, double alpha, double& tz, double zlb,
                    double s2, int mn1, const double* zn1, double* tn1, double* tgn1) const {
    double xs[5] = {}, ys[5] = {}, y2out[5] = {};
    double x = 0, z1 = 0, t1 = 0, zgdif = 0;
    int mn = 0;
    const double za = zn1[0];
    double z = alt > za ? alt : za;
    const double zg2 = zeta(z, zlb);
    const double tt = tinf - (tinf - tlb) * std::exp(-s2 * zg2);
    const double ta = tt;
    tz = tt;
    double result = tz;

    if (alt < za) {
        // Writes the Bates value and slope at za into tn1[0] and tgn1[0], so the lower spline
        // matches the upper profile in both value and gradient.
        const double dta = (tinf - ta) * s2 * std::pow((re + zlb) / (re + za), 2.0);
        tgn1[0] = dta;
        tn1[0] = ta;
        // The spline is never evaluated below its lowest node, 72.5 km in gts7.
        z = alt > zn1[mn1 - 1] ? alt : zn1[mn1 - 1];
        mn = mn1;
        z1 = zn1[0];
        const double z2 = zn1[mn - 1];
        t1 = tn1[0];
        const double t2 = tn1[mn - 1];
        const double zg = zeta(z, z1);
        zgdif = zeta(z2, z1);
        for (int k = 0; k < mn; ++k) {
            xs[k] = zeta(zn1[k], z1) / zgdif;
            ys[k] = 1.0 / tn1[k];
        }
        // End slopes of 1/T, converted from altitude to the normalised zeta coordinate.
        const double yd1 = -tgn1[0] / (t1 * t1) * zgdif;
        const double yd2 = -tgn1[1] / (t2 * t2) * zgdif * std::pow((re + z2) / (re + z1), 2.0);
        spline(xs, ys, mn, yd1, yd2, y2out);
        x = zg / zgdif;
        tz = 1.0 / splint(xs, ys, y2out, mn, x);
        result = tz;
    }
    // An xm of 0 marks a call that only wants the temperature.
    if (xm == 0) return result;

    // density above za
    double glb = gsurf / std::pow(1.0 + zlb / re, 2.0);
    const double gamma = xm * glb / (s2 * kRgas * tinf);
    double expl = std::exp(-s2 * gamma * zg2);
    // Caps the exponential factor at 50 and also uses 50 when the temperature is not positive.
    if (expl > 50.0 || tt <= 0) expl = 50.0;
    // Diffusive-equilibrium density above za, scaled from the value dlb at the lower boundary zlb.
    result = dlb * std::pow(tlb / tt, 1.0 + alpha + gamma) * expl;
    if (alt >= za) return result;

    // density below za
    glb = gsurf / std::pow(1.0 + z1 / re, 2.0);
    // Below za the hydrostatic integral of 1/T over the spline continues the density down from za.
    const double gamm = xm * glb * zgdif / kRgas;
    expl = gamm * splini(xs, ys, y2out, mn, x);
    if (expl > 50.0 || tz <= 0) expl = 50.0;
    return result * std::pow(t1 / tz, 1.0 + alpha) * std::exp(-expl);
}

// Temperature and density profiles of the lower atmosphere.
double State::densm(double alt, double d0, double xm, double& tz, int mn3, const double* zn3, const double* tn3,
                    const double* tgn3, int mn2, const double* zn2, const double* tn2, const double* tgn2) const {
    double xs[10], ys[10], y2out[10];
    double result = d0;
    if (alt > zn2[0]) return xm == 0.0 ? tz : d0;

    // Evaluates one spline layer at z: it sets tz and, for a density, multiplies result by (t1/tz)
    // * exp(-integral). It shares the xs, ys and y2out buffers with the second layer call.
    auto layer = [&](double z, int mn, const double* zn, const double* tn, const double* tgn) {
        const double z1 = zn[0], z2 = zn[mn - 1];
        const double t1 = tn[0], t2 = tn[mn - 1];
        const double zg = zeta(z, z1), zgdif = zeta(z2, z1);
        for (int k = 0; k < mn; ++k) {
            xs[k] = zeta(zn[k], z1) / zgdif;
            ys[k] = 1.0 / tn[k];
        }
        const double yd1 = -tgn[0] / (t1 * t1) * zgdif;
        const double yd2 = -tgn[1] / (t2 * t2) * zgdif * std::pow((re + z2) / (re + z1), 2.0);
        spline(xs, ys, mn, yd1, yd2, y2out);
        const double x = zg / zgdif;
        tz = 1.0 / splint(xs, ys, y2out, mn, x);
        if (xm != 0.0) {
            const double glb = gsurf / std::pow(1.0 + z1 / re, 2.0);
            const double gamm = xm * glb * zgdif / kRgas;
            // The hydrostatic exponent is capped at 50 here as well.
            const double expl = std::min(gamm * splini(xs, ys, y2out, mn, x), 50.0);
            result = result * (t1 / tz) * std::exp(-expl);
        }
    };

    // stratosphere / mesosphere
    layer(alt > zn2[mn2 - 1] ? alt : zn2[mn2 - 1], mn2, zn2, tn2, tgn2);
    if (alt > zn3[0]) return xm == 0.0 ? tz : result;
    // troposphere / stratosphere
    layer(alt, mn3, zn3, tn3, tgn3);
    return xm == 0.0 ? tz : result;
}

// The thermosphere, altitudes above 72.5 km.
void State::gts7(const Input& in, Output& out) {
    // Per-species thermal diffusion exponents, indexed like out.d.
    constexpr double alpha[9] = {-0.38, 0.0, 0.0, 0.0, 0.17, 0.0, -0.38, 0.0, 0.0};
    // Altitudes below which each species, indexed like out.d, gets its turbopause mixing and
    // chemistry corrections.
    constexpr double altl[8] = {200.0, 300.0, 160.0, 250.0, 240.0, 450.0, 320.0, 450.0};
    constexpr int mn1 = 5;
    double zn1[5] = {120.0, 110.0, 100.0, 90.0, 72.5};
    const double za = pdl(1, 15);
    zn1[0] = za;
    out.d.fill(0.0);

    // Above za the exospheric temperature has its full variation; at or below za only the mean
    // value is used.
    const double tinf = in.alt > zn1[0] ? ptm(0) * pt()[0] * (1.0 + sw[16] * globe7(pt(), in)) : ptm(0) * pt()[0];
    out.t[0] = tinf;
    const double g0v = in.alt > zn1[4] ? ptm(3) * ps()[0] * (1.0 + sw[19] * globe7(ps(), in)) : ptm(3) * ps()[0];
    // This globe7 call runs at every altitude, so the cached terms, dfa and the Ap functions are
    // always set before any glob7s call.
    const double tlb = ptm(1) * (1.0 + sw[17] * globe7(pd(3), in)) * pd(3)[0];
    // Shape parameter of the Bates profile: the boundary gradient divided by the temperature span.
    const double s = g0v / (tinf - tlb);

    if (in.alt < 300.0) {
        // Below 300 km the lower node temperatures include their variations; above, the means are
        // used.
        meso_tn1[1] = ptm(6) * ptl(0)[0] / (1.0 - sw[18] * glob7s(ptl(0), in));
        meso_tn1[2] = ptm(2) * ptl(1)[0] / (1.0 - sw[18] * glob7s(ptl(1), in));
        meso_tn1[3] = ptm(7) * ptl(2)[0] / (1.0 - sw[18] * glob7s(ptl(2), in));
        meso_tn1[4] = ptm(4) * ptl(3)[0] / (1.0 - sw[18] * sw[20] * glob7s(ptl(3), in));
        // Gradient at the lowest node, scaled by the squared ratio of the varied to the mean node
        // temperature.
        meso_tgn1[1] = ptm(8) * pma(8)[0] * (1.0 + sw[18] * sw[20] * glob7s(pma(8), in)) * meso_tn1[4] * meso_tn1[4] /
                       std::pow(ptm(4) * ptl(3)[0], 2.0);
    } else {
        meso_tn1[1] = ptm(6) * ptl(0)[0];
        meso_tn1[2] = ptm(2) * ptl(1)[0];
        meso_tn1[3] = ptm(7) * ptl(2)[0];
        meso_tn1[4] = ptm(4) * ptl(3)[0];
        meso_tgn1[1] = ptm(8) * pma(8)[0] * meso_tn1[4] * meso_tn1[4] / std::pow(ptm(4) * ptl(3)[0], 2.0);
    }

    const double g28 = sw[21] * globe7(pd(2), in);
    // Turbopause height factor with a latitude-times-season term.
    const double zhf = pdl(1, 24) * (1.0 + sw[5] * pdl(0, 24) * std::sin(kDgtr * in.g_lat) *
                                               std::cos(kDr * (in.doy - pt()[13])));
    out.t[0] = tinf;
    const double xmm = pdm(2, 4);
    const double z = in.alt;
    double tz = 0;
    // densu with the shared boundary height ptm(5), the shape parameter and the zn1 layer; all
    // species calls go through it.
    auto du = [&](double zz, double dlb, double xm, double alph, double& t) {
        return densu(zz, dlb, tinf, tlb, xm, alph, t, ptm(5), s, mn1, zn1, meso_tn1, meso_tgn1);
    };

    // N2
    const double db28 = pdm(2, 0) * std::exp(g28) * pd(2)[0];
    out.d[2] = du(z, db28, 28.0, alpha[2], out.t[1]);
    const double zh28 = pdm(2, 2) * zhf;
    const double zhm28 = pdm(2, 3) * pdl(1, 5);
    const double xmd = 28.0 - xmm;
    // Diffusive density at the turbopause height for the reduced mass 28 - xmm; it anchors the
    // mixed profile.
    const double b28 = du(zh28, db28, xmd, alpha[2] - 1.0, tz);
    // Below 160 km the mixed N2 profile is computed, kept in dm28 for gtd7 and blended in.
    if (sw[15] != 0 && z <= altl[2]) {
        dm28 = du(z, b28, xmm, alpha[2], tz);
        out.d[2] = dnet(out.d[2], dm28, zhm28, xmm, 28.0);
    }

    // A species' diffusive profile: its density at the lower boundary (dlb) from the
    // expansion pd(p) and the row m of pdm, then at z.
    auto diffusive = [&](int p, int m, double mass, double alph, double& dlb) {
        // The lower-boundary variation of each species is switched by sw[21].
        const double g = sw[21] * globe7(pd(p), in);
        dlb = pdm(m, 0) * std::exp(g) * pd(p)[0];
        return du(z, dlb, mass, alph, out.t[1]);
    };
    // Mixes the diffusive density d with the turbopause profile; returns the lower-boundary
    // density of the mixed profile.
    auto mix = [&](int m, double mass, double alph, double dlb, double& d) {
        // Density at the height pdm(m, 2) for the reduced mass; the mixed profile at z is scaled
        // from it.
        const double b = du(pdm(m, 2), dlb, mass - xmm, alph - 1.0, out.t[1]);
        const double dm = du(z, b, xmm, 0.0, out.t[1]);
        d = dnet(d, dm, zhm28, xmm, mass);
        return b;
    };

    // He
    double db04 = 0;
    out.d[0] = diffusive(0, 0, 4.0, alpha[0], db04);
    if (sw[15] != 0 && z < altl[0]) {
        const double b04 = mix(0, 4.0, alpha[0], db04, out.d[0]);
        // Chemistry correction from the log ratio of the N2 anchor (times the pdm(m, 1) ratio) to
        // the species anchor.
        const double rl = std::log(b28 * pdm(0, 1) / b04);
        out.d[0] *= ccor(z, rl, pdm(0, 5) * pdl(1, 1), pdm(0, 4) * pdl(1, 0));
    }

    // O
    double db16 = 0;
    out.d[1] = diffusive(1, 1, 16.0, alpha[1], db16);
    if (sw[15] != 0 && z <= altl[1]) {
        mix(1, 16.0, alpha[1], db16, out.d[1]);
        // For O the correction strength also scales with the F10.7 average.
        const double rl = pdm(1, 1) * pdl(1, 16) * (1.0 + sw[1] * pdl(0, 23) * (in.f107a - 150.0));
        out.d[1] *= ccor2(z, rl, pdm(1, 5) * pdl(1, 3), pdm(1, 4) * pdl(1, 2), pdm(1, 5) * pdl(1, 4));
        out.d[1] *= ccor(z, pdm(1, 3) * pdl(1, 14), pdm(1, 7) * pdl(1, 13), pdm(1, 6) * pdl(1, 12));
    }

    // O2
    double db32 = 0;
    out.d[3] = diffusive(4, 3, 32.0, alpha[3], db32);
    // The O2 ccor2 factor applies at any altitude when sw[15] is on; only the mixing step is
    // limited to 240 km.
    if (sw[15] != 0) {
        if (z <= altl[3]) {
            const double b32 = mix(3, 32.0, alpha[3], db32, out.d[3]);
            const double rl = std::log(b28 * pdm(3, 1) / b32);
            out.d[3] *= ccor(z, rl, pdm(3, 5) * pdl(1, 7), pdm(3, 4) * pdl(1, 6));
        }
        const double rc32 = pdm(3, 3) * pdl(1, 23) * (1.0 + sw[1] * pdl(0, 23) * (in.f107a - 150.0));
        out.d[3] *= ccor2(z, rc32, pdm(3, 7) * pdl(1, 22), pdm(3, 6) * pdl(1, 21), pdm(3, 7) * pdl(0, 22));
    }

    // Ar
    double db40 = 0;
    out.d[4] = diffusive(5, 4, 40.0, alpha[4], db40);
    if (sw[15] != 0 && z <= altl[4]) {
        const double b40 = mix(4, 40.0, alpha[4], db40, out.d[4]);
        const double rl = std::log(b28 * pdm(4, 1) / b40);
        out.d[4] *= ccor(z, rl, pdm(4, 5) * pdl(1, 9), pdm(4, 4) * pdl(1, 8));
    }

    // H
    double db01 = 0;
    out.d[6] = diffusive(6, 5, 1.0, alpha[6], db01);
    if (sw[15] != 0 && z <= altl[6]) {
        const double b01 = mix(5, 1.0, alpha[6], db01, out.d[6]);
        const double rl = std::log(b28 * pdm(5, 1) * std::abs(pdl(1, 17)) / b01);
        out.d[6] *= ccor(z, rl, pdm(5, 5) * pdl(1, 11), pdm(5, 4) * pdl(1, 10));
        out.d[6] *= ccor(z, pdm(5, 3) * pdl(1, 20), pdm(5, 7) * pdl(1, 19), pdm(5, 6) * pdl(1, 18));
    }

    // N
    double db14 = 0;
    out.d[7] = diffusive(7, 6, 14.0, alpha[7], db14);
    if (sw[15] != 0 && z <= altl[7]) {
        const double b14 = mix(6, 14.0, alpha[7], db14, out.d[7]);
        const double rl = std::log(b28 * pdm(6, 1) * std::abs(pdl(0, 2)) / b14);
        out.d[7] *= ccor(z, rl, pdm(6, 5) * pdl(0, 1), pdm(6, 4) * pdl(0, 0));
        out.d[7] *= ccor(z, pdm(6, 3) * pdl(0, 5), pdm(6, 7) * pdl(0, 4), pdm(6, 6) * pdl(0, 3));
    }

    // anomalous O
    const double g16h = sw[21] * globe7(pd(8), in);
    const double db16h = pdm(7, 0) * std::exp(g16h) * pd(8)[0];
    const double tho = pdm(7, 9) * pdl(0, 6);
    const double dd = densu(z, db16h, tho, tho, 16.0, alpha[8], out.t[1], ptm(5), s, mn1, zn1, meso_tn1, meso_tgn1);
    const double zsht = pdm(7, 5), zmho = pdm(7, 4);
    const double zsho = scalh(zmho, 16.0, tho);
    out.d[8] = dd * std::exp(-zsht / zsho * (std::exp(-(z - zmho) / zsht) - 1.0));

    // Total mass from the number densities times amu masses (1.66e-24 g); anomalous O is left out
    // here and added by gtd7d.
    out.d[5] = 1.66e-24 * (4.0 * out.d[0] + 16.0 * out.d[1] + 28.0 * out.d[2] + 32.0 * out.d[3] + 40.0 * out.d[4] +
                           out.d[6] + 14.0 * out.d[7]);

    // temperature at altitude
    (void)densu(std::abs(in.alt), 1.0, tinf, tlb, 0.0, 0.0, out.t[1], ptm(5), s, mn1, zn1, meso_tn1, meso_tgn1);
    // With sw[0] on, densities go from per cm^3 to per m^3 (times 1e6), and the total goes to
    // kg/m^3 (a net factor of 1000).
    if (sw[0] != 0) {
        for (auto& v : out.d) v *= 1.0e6;
        out.d[5] /= 1000;
    }
}

}  // namespace

// Every switch is on; switch 9 = -1 selects the Ap-history magnetic term.
Switches Switches::standard() {
    Switches s;
    s.value.fill(1);
    s.value[9] = -1;
    return s;
}

Output gtd7(const Input& input, const Switches& switches) {
    constexpr int mn3 = 5, mn2 = 4;
    constexpr double zn3[5] = {32.5, 20.0, 15.0, 10.0, 0.0};
    constexpr double zn2[4] = {72.5, 55.0, 45.0, 32.5};
    constexpr double zmix = 62.5;
    State st(switches);
    Output out;

    glatf(st.sw[2] == 0 ? 45.0 : input.g_lat, st.gsurf, st.re);
    const double xmm = pdm(2, 4);

    Input upper = input;
    upper.alt = std::max(input.alt, zn2[0]);
    Output thermo;
    st.gts7(upper, thermo);
    // dm28 is scaled like thermo.d so the ratios below compare values in the same units.
    const double dm28m = st.sw[0] != 0 ? st.dm28 * 1.0e6 : st.dm28;
    out.t = thermo.t;
    if (input.alt >= zn2[0]) {
        out.d = thermo.d;
        return out;
    }

    // lower mesosphere and upper stratosphere: inverse temperature at the nodes
    st.meso_tgn2[0] = st.meso_tgn1[1];
    st.meso_tn2[0] = st.meso_tn1[4];
    st.meso_tn2[1] = pma(0)[0] * pavgm(0) / (1.0 - st.sw[20] * st.glob7s(pma(0), input));
    st.meso_tn2[2] = pma(1)[0] * pavgm(1) / (1.0 - st.sw[20] * st.glob7s(pma(1), input));
    st.meso_tn2[3] = pma(2)[0] * pavgm(2) / (1.0 - st.sw[20] * st.sw[22] * st.glob7s(pma(2), input));
    st.meso_tgn2[1] = pavgm(8) * pma(9)[0] * (1.0 + st.sw[20] * st.sw[22] * st.glob7s(pma(9), input)) *
                      st.meso_tn2[3] * st.meso_tn2[3] / std::pow(pma(2)[0] * pavgm(2), 2.0);
    st.meso_tn3[0] = st.meso_tn2[3];

    // The bottom layer is filled only when densm will reach it, below 32.5 km.
    if (input.alt < zn3[0]) {  // lower stratosphere and troposphere
        st.meso_tgn3[0] = st.meso_tgn2[1];
        st.meso_tn3[1] = pma(3)[0] * pavgm(3) / (1.0 - st.sw[22] * st.glob7s(pma(3), input));
        st.meso_tn3[2] = pma(4)[0] * pavgm(4) / (1.0 - st.sw[22] * st.glob7s(pma(4), input));
        st.meso_tn3[3] = pma(5)[0] * pavgm(5) / (1.0 - st.sw[22] * st.glob7s(pma(5), input));
        st.meso_tn3[4] = pma(6)[0] * pavgm(6) / (1.0 - st.sw[22] * st.glob7s(pma(6), input));
        st.meso_tgn3[1] = pma(7)[0] * pavgm(7) * (1.0 + st.sw[22] * st.glob7s(pma(7), input)) * st.meso_tn3[4] *
                          st.meso_tn3[4] / std::pow(pma(6)[0] * pavgm(6), 2.0);
    }

    // linear transition to full mixing below zn2[0]
    const double dmc = input.alt > zmix ? 1.0 - (zn2[0] - input.alt) / (zn2[0] - zmix) : 0.0;
    const double dz28 = thermo.d[2];
    double tz = 0;

    // Relative gap between the thermospheric and mixed N2 at 72.5 km; it fades out with dmc.
    double dmr = thermo.d[2] / dm28m - 1.0;
    out.d[2] = st.densm(input.alt, dm28m, xmm, tz, mn3, zn3, st.meso_tn3, st.meso_tgn3, mn2, zn2, st.meso_tn2,
                        st.meso_tgn2);
    out.d[2] *= 1.0 + dmr * dmc;
    // He, O2 and Ar follow N2 by the fixed ratio pdm(m, 1), plus a fading correction; O, H, N and
    // anomalous O are set to zero.
    dmr = thermo.d[0] / (dz28 * pdm(0, 1)) - 1.0;
    out.d[0] = out.d[2] * pdm(0, 1) * (1.0 + dmr * dmc);
    out.d[1] = 0;
    out.d[8] = 0;
    dmr = thermo.d[3] / (dz28 * pdm(3, 1)) - 1.0;
    out.d[3] = out.d[2] * pdm(3, 1) * (1.0 + dmr * dmc);
    dmr = thermo.d[4] / (dz28 * pdm(4, 1)) - 1.0;
    out.d[4] = out.d[2] * pdm(4, 1) * (1.0 + dmr * dmc);
    out.d[6] = 0;
    out.d[7] = 0;
    out.d[5] = 1.66e-24 * (4.0 * out.d[0] + 32.0 * out.d[3] + 28.0 * out.d[2] + 40.0 * out.d[4]);
    // The components already carry the sw[0] scaling through thermo.d and dm28m, so only the
    // division by 1000 for kg/m^3 is left.
    if (st.sw[0] != 0) out.d[5] /= 1000;

    (void)st.densm(input.alt, 1.0, 0, tz, mn3, zn3, st.meso_tn3, st.meso_tgn3, mn2, zn2, st.meso_tn2, st.meso_tgn2);
    out.t[1] = tz;
    return out;
}

// Recomputes the total with anomalous oxygen. Below 72.5 km d[1], d[6], d[7] and d[8] are zero, so
// the total there matches gtd7.
Output gtd7d(const Input& input, const Switches& switches) {
    Output out = gtd7(input, switches);
    out.d[5] = 1.66e-24 * (4.0 * out.d[0] + 16.0 * out.d[1] + 28.0 * out.d[2] + 32.0 * out.d[3] + 40.0 * out.d[4] +
                           out.d[6] + 14.0 * out.d[7] + 16.0 * out.d[8]);
    if (switches.value[0] == 1) out.d[5] /= 1000;
    return out;
}

}  // namespace tarvelo::bodies::nrlmsise00


namespace tarvelo::bodies {

double nrlmsise00_density(const DensityInputs& inputs) {
    using nrlmsise00::Input;
    double h = inputs.altitude_km;
    // A NaN altitude gives NaN, an altitude of 1500 km or more gives 0, and negative altitudes are
    // evaluated at 0.
    if (std::isnan(h)) return std::numeric_limits<double>::quiet_NaN();
    if (h >= 1500.0) return 0.0;
    Input in;
    in.alt = std::max(h, 0.0);
    in.g_lat = inputs.latitude_deg;
    in.g_long = inputs.longitude_deg;
    // Without a finite instant, doy and sec keep their Input defaults.
    if (const auto instant = inputs.instant_utc_mjd(); instant && std::isfinite(*instant)) {
        const double mjd = *instant;
        in.doy = std::floor(atmosphere::day_of_year(mjd));
        in.sec = (mjd - std::floor(mjd)) * 86400.0;
    }
    // Local solar time in hours from UT seconds and longitude; for example, sec = 43200 at 90
    // degrees east gives 12 + 6 = 18 h.
    in.lst = in.sec / 3600.0 + in.g_long / 15.0;
    // Slot 0 is the F10.7 average, slot 1 the daily F10.7, and slots from 3 on fill ap_a, whose
    // first value is the daily Ap. Slot 2 is not read. Without values the Input defaults are kept.
    if (const auto values = atmosphere::space_weather_values(inputs)) {
        in.f107a = (*values)[0];
        in.f107 = (*values)[1];
        std::copy(values->begin() + 3, values->end(), in.ap_a.begin());
        in.ap = in.ap_a[0];
    }
    const double rho = nrlmsise00::gtd7d(in, nrlmsise00::Switches::standard()).d[5];
    // With the standard switches, d[5] is in kg/m^3; a total that is not positive, NaN included,
    // gives 0.
    return rho > 0.0 ? rho : 0.0;
}

}  // namespace tarvelo::bodies
