// NRLMSISE-00 (Picone, Hedin, Drob 2002) in f64 with software transcendentals, reading the
// coefficient arrays from `nrlm_coeff` (bound by the program that includes this text).

const NRLM_F64_MAX: f64 = 1.7976931348623157e308lf;

// sqrt in f64: an f32 seed and two Newton steps.
fn f64_sqrt(x: f64) -> f64 {
    if (x <= 0.0lf) { return 0.0lf; }
    var y = f64(sqrt(f32(x)));
    y = 0.5lf * (y + x / y);
    y = 0.5lf * (y + x / y);
    return y;
}

// Truncation to a 32-bit integer: the arguments here are far below 2^31 in magnitude.
fn f64_floor(x: f64) -> f64 {
    let t = f64(i32(x));
    return select(t, t - 1.0lf, t > x);
}

fn f64_exp(x: f64) -> f64 {
    if (x > 709.0lf) { return NRLM_F64_MAX; }
    if (x < -745.0lf) { return 0.0lf; }
    let k = f64_floor(x / 0.6931471805599453lf + 0.5lf);
    let r = (x - k * 0.6931471805599453lf) - k * 2.3190468138462996e-17lf;
    var term = 1.0lf;
    var sum = 1.0lf;
    for (var i = 1; i <= 10; i++) {
        term = term * r / f64(i);
        sum += term;
    }
    // 2^k by repeated squaring
    var n = i32(abs(k));
    var base = 2.0lf;
    var p = 1.0lf;
    while (n > 0) {
        if ((n & 1) != 0) { p *= base; }
        base *= base;
        n = n >> 1u;
    }
    if (k < 0.0lf) { return sum / p; }
    return sum * p;
}

fn f64_log(x: f64) -> f64 {
    if (x <= 0.0lf) { return -NRLM_F64_MAX; }
    var y = f64(log(f32(x)));
    y = y + x / f64_exp(y) - 1.0lf;
    y = y + x / f64_exp(y) - 1.0lf;
    return y;
}

struct NrlmSinCos {
    s: f64,
    c: f64,
}

fn f64_sincos(x: f64) -> NrlmSinCos {
    let k = f64_floor(2.0lf * x / 3.141592653589793lf + 0.5lf);
    let r = (x - k * 1.5707963267948966lf) - k * 6.123233995736766e-17lf;
    let r2 = r * r;
    // Taylor series through r^13 and r^12
    var s = r;
    var c = 1.0lf;
    var ts = r;
    var tc = 1.0lf;
    for (var i = 1; i <= 6; i++) {
        ts = -ts * r2 / f64((2 * i) * (2 * i + 1));
        tc = -tc * r2 / f64((2 * i - 1) * (2 * i));
        s += ts;
        c += tc;
    }
    let q = i32(k - 4.0lf * f64_floor(k / 4.0lf));
    if (q == 0) { return NrlmSinCos(s, c); }
    if (q == 1) { return NrlmSinCos(c, -s); }
    if (q == 2) { return NrlmSinCos(-s, -c); }
    return NrlmSinCos(-c, s);
}

fn f64_sin(x: f64) -> f64 { return f64_sincos(x).s; }
fn f64_cos(x: f64) -> f64 { return f64_sincos(x).c; }

fn f64_pow(x: f64, y: f64) -> f64 {
    if (x <= 0.0lf) { return 0.0lf; }
    return f64_exp(y * f64_log(x));
}

fn nrlm_c(i: u32) -> f64 { return f64(nrlm_coeff[i]); }

// ─── Low-level helpers ───

const NRLM_PT: u32 = 0u;
const NRLM_PD: u32 = 150u;
const NRLM_PS: u32 = 1500u;
const NRLM_PDL: u32 = 1650u;
const NRLM_PTL: u32 = 1700u;
const NRLM_PMA: u32 = 2100u;
const NRLM_PTM: u32 = 3100u;
const NRLM_PDM: u32 = 3110u;
const NRLM_PAVGM: u32 = 3290u;
const NRLM_DGTR: f64 = 1.74533e-2lf;
const NRLM_DR: f64 = 1.72142e-2lf;
const NRLM_RGAS: f64 = 831.4lf;

struct NrlmInput {
    doy: f64,
    sec: f64,
    alt: f64,
    g_lat: f64,
    g_long: f64,
    lst: f64,
    f107a: f64,
    f107: f64,
    ap_a: array<f64, 7>,
}

// The state one evaluation shares between its stages (the model's common blocks).
var<private> nrlm_gsurf: f64;
var<private> nrlm_re: f64;
var<private> nrlm_dm28: f64;
var<private> nrlm_tn1: array<f64, 5>;
var<private> nrlm_tgn1: array<f64, 2>;
var<private> nrlm_zn1: array<f64, 5>;
var<private> nrlm_tn2: array<f64, 4>;
var<private> nrlm_tgn2: array<f64, 2>;
var<private> nrlm_tn3: array<f64, 5>;
var<private> nrlm_tgn3: array<f64, 2>;
var<private> nrlm_plg: array<array<f64, 9>, 4>;
var<private> nrlm_ctloc: f64;
var<private> nrlm_stloc: f64;
var<private> nrlm_c2tloc: f64;
var<private> nrlm_s2tloc: f64;
var<private> nrlm_c3tloc: f64;
var<private> nrlm_s3tloc: f64;
var<private> nrlm_apt0: f64;
var<private> nrlm_dfa: f64;
var<private> nrlm_terms_ready: bool;
var<private> nrlm_xs: array<f64, 10>;
var<private> nrlm_ys: array<f64, 10>;
var<private> nrlm_y2: array<f64, 10>;
var<private> nrlm_u: array<f64, 10>;

fn nrlm_pdl(i: u32, j: u32) -> f64 { return nrlm_c(NRLM_PDL + 25u * i + j); }
fn nrlm_pdm(i: u32, j: u32) -> f64 { return nrlm_c(NRLM_PDM + 10u * i + j); }
fn nrlm_ptm(i: u32) -> f64 { return nrlm_c(NRLM_PTM + i); }
fn nrlm_pavgm(i: u32) -> f64 { return nrlm_c(NRLM_PAVGM + i); }

fn nrlm_zeta(zz: f64, zl: f64) -> f64 { return (zz - zl) * (nrlm_re + zl) / (nrlm_re + zz); }

fn nrlm_sq(x: f64) -> f64 { return x * x; }

fn nrlm_ccor(alt: f64, r: f64, h1: f64, zh: f64) -> f64 {
    let e = (alt - zh) / h1;
    if (e > 70.0lf) { return 1.0lf; }
    if (e < -70.0lf) { return f64_exp(r); }
    return f64_exp(r / (1.0lf + f64_exp(e)));
}

fn nrlm_ccor2(alt: f64, r: f64, h1: f64, zh: f64, h2: f64) -> f64 {
    let e1 = (alt - zh) / h1;
    let e2 = (alt - zh) / h2;
    if (e1 > 70.0lf || e2 > 70.0lf) { return 1.0lf; }
    if (e1 < -70.0lf && e2 < -70.0lf) { return f64_exp(r); }
    return f64_exp(r / (1.0lf + 0.5lf * (f64_exp(e1) + f64_exp(e2))));
}

// Turbopause correction: combines the diffusive (dd) and mixed (dm) densities.
fn nrlm_dnet(dd_in: f64, dm: f64, zhm: f64, xmm: f64, xm: f64) -> f64 {
    var dd = dd_in;
    let a = zhm / (xmm - xm);
    if (!(dm > 0.0lf && dd > 0.0lf)) {
        if (dd == 0.0lf && dm == 0.0lf) { dd = 1.0lf; }
        if (dm == 0.0lf) { return dd; }
        if (dd == 0.0lf) { return dm; }
    }
    let ylog = a * f64_log(dm / dd);
    if (ylog < -10.0lf) { return dd; }
    if (ylog > 10.0lf) { return dm; }
    return dd * f64_pow(1.0lf + f64_exp(ylog), 1.0lf / a);
}

// Cubic spline of (nrlm_xs, nrlm_ys) into nrlm_y2 (Numerical Recipes forms).
fn nrlm_spline(n: i32, yp1: f64, ypn: f64) {
    if (yp1 > 0.99e30lf) {
        nrlm_y2[0] = 0.0lf;
        nrlm_u[0] = 0.0lf;
    } else {
        nrlm_y2[0] = -0.5lf;
        nrlm_u[0] = (3.0lf / (nrlm_xs[1] - nrlm_xs[0])) * ((nrlm_ys[1] - nrlm_ys[0]) / (nrlm_xs[1] - nrlm_xs[0]) - yp1);
    }
    for (var i = 1; i < n - 1; i++) {
        let sig = (nrlm_xs[i] - nrlm_xs[i - 1]) / (nrlm_xs[i + 1] - nrlm_xs[i - 1]);
        let p = sig * nrlm_y2[i - 1] + 2.0lf;
        nrlm_y2[i] = (sig - 1.0lf) / p;
        nrlm_u[i] = (6.0lf * ((nrlm_ys[i + 1] - nrlm_ys[i]) / (nrlm_xs[i + 1] - nrlm_xs[i])
                    - (nrlm_ys[i] - nrlm_ys[i - 1]) / (nrlm_xs[i] - nrlm_xs[i - 1])) / (nrlm_xs[i + 1] - nrlm_xs[i - 1])
                    - sig * nrlm_u[i - 1]) / p;
    }
    var qn = 0.0lf;
    var un = 0.0lf;
    if (!(ypn > 0.99e30lf)) {
        qn = 0.5lf;
        un = (3.0lf / (nrlm_xs[n - 1] - nrlm_xs[n - 2]))
            * (ypn - (nrlm_ys[n - 1] - nrlm_ys[n - 2]) / (nrlm_xs[n - 1] - nrlm_xs[n - 2]));
    }
    nrlm_y2[n - 1] = (un - qn * nrlm_u[n - 2]) / (qn * nrlm_y2[n - 2] + 1.0lf);
    for (var k = n - 2; k >= 0; k--) { nrlm_y2[k] = nrlm_y2[k] * nrlm_y2[k + 1] + nrlm_u[k]; }
}

fn nrlm_splint(n: i32, x: f64) -> f64 {
    var klo = 0;
    var khi = n - 1;
    while (khi - klo > 1) {
        let k = (khi + klo) / 2;
        if (nrlm_xs[k] > x) { khi = k; } else { klo = k; }
    }
    let h = nrlm_xs[khi] - nrlm_xs[klo];
    let a = (nrlm_xs[khi] - x) / h;
    let b = (x - nrlm_xs[klo]) / h;
    return a * nrlm_ys[klo] + b * nrlm_ys[khi]
        + ((a * a * a - a) * nrlm_y2[klo] + (b * b * b - b) * nrlm_y2[khi]) * h * h / 6.0lf;
}

// Integral of the spline from nrlm_xs[0] to x.
fn nrlm_splini(n: i32, x: f64) -> f64 {
    var yi = 0.0lf;
    var klo = 0;
    var khi = 1;
    while (x > nrlm_xs[klo] && khi < n) {
        var xx = x;
        if (khi < n - 1) { xx = select(nrlm_xs[khi], x, x < nrlm_xs[khi]); }
        let h = nrlm_xs[khi] - nrlm_xs[klo];
        let a = (nrlm_xs[khi] - xx) / h;
        let b = (xx - nrlm_xs[klo]) / h;
        let a2 = a * a;
        let b2 = b * b;
        yi += ((1.0lf - a2) * nrlm_ys[klo] / 2.0lf + b2 * nrlm_ys[khi] / 2.0lf
               + ((-(1.0lf + a2 * a2) / 4.0lf + a2 / 2.0lf) * nrlm_y2[klo] + (b2 * b2 / 4.0lf - b2 / 2.0lf) * nrlm_y2[khi])
               * h * h / 6.0lf) * h;
        klo++;
        khi++;
    }
    return yi;
}

// 3-hour magnetic-activity functions of the Ap history.
fn nrlm_g0(a: f64, p: u32) -> f64 {
    let p24 = max(nrlm_c(p + 24u), 1.0e-4lf);
    return a - 4.0lf + (nrlm_c(p + 25u) - 1.0lf) * (a - 4.0lf + (f64_exp(-p24 * (a - 4.0lf)) - 1.0lf) / p24);
}

fn nrlm_sumex(ex: f64) -> f64 { return 1.0lf + (1.0lf - f64_pow(ex, 19.0lf)) / (1.0lf - ex) * f64_sqrt(ex); }

fn nrlm_sg0(ex: f64, p: u32, ap: array<f64, 7>) -> f64 {
    return (nrlm_g0(ap[1], p) + (nrlm_g0(ap[2], p) * ex + nrlm_g0(ap[3], p) * ex * ex + nrlm_g0(ap[4], p) * f64_pow(ex, 3.0lf)
            + (nrlm_g0(ap[5], p) * f64_pow(ex, 4.0lf) + nrlm_g0(ap[6], p) * f64_pow(ex, 12.0lf))
            * (1.0lf - f64_pow(ex, 8.0lf)) / (1.0lf - ex))) / nrlm_sumex(ex);
}

fn nrlm_globe7(p: u32, inp: NrlmInput) -> f64 {
    let sr = 7.2722e-5lf;
    let hr = 0.2618lf;
    var t: array<f64, 15>;
    let tloc = inp.lst;
    // The Legendre and local-time terms depend only on the input: computed on the first call.
    if (!nrlm_terms_ready) {
        nrlm_terms_ready = true;
        let c = f64_sin(inp.g_lat * NRLM_DGTR);
        let s = f64_cos(inp.g_lat * NRLM_DGTR);
        let c2 = c * c;
        let c4 = c2 * c2;
        let s2 = s * s;
        nrlm_plg[0][1] = c;
        nrlm_plg[0][2] = 0.5lf * (3.0lf * c2 - 1.0lf);
        nrlm_plg[0][3] = 0.5lf * (5.0lf * c * c2 - 3.0lf * c);
        nrlm_plg[0][4] = (35.0lf * c4 - 30.0lf * c2 + 3.0lf) / 8.0lf;
        nrlm_plg[0][5] = (63.0lf * c2 * c2 * c - 70.0lf * c2 * c + 15.0lf * c) / 8.0lf;
        nrlm_plg[0][6] = (11.0lf * c * nrlm_plg[0][5] - 5.0lf * nrlm_plg[0][4]) / 6.0lf;
        nrlm_plg[1][1] = s;
        nrlm_plg[1][2] = 3.0lf * c * s;
        nrlm_plg[1][3] = 1.5lf * (5.0lf * c2 - 1.0lf) * s;
        nrlm_plg[1][4] = 2.5lf * (7.0lf * c2 * c - 3.0lf * c) * s;
        nrlm_plg[1][5] = 1.875lf * (21.0lf * c4 - 14.0lf * c2 + 1.0lf) * s;
        nrlm_plg[1][6] = (11.0lf * c * nrlm_plg[1][5] - 6.0lf * nrlm_plg[1][4]) / 5.0lf;
        nrlm_plg[2][2] = 3.0lf * s2;
        nrlm_plg[2][3] = 15.0lf * s2 * c;
        nrlm_plg[2][4] = 7.5lf * (7.0lf * c2 - 1.0lf) * s2;
        nrlm_plg[2][5] = 3.0lf * c * nrlm_plg[2][4] - 2.0lf * nrlm_plg[2][3];
        nrlm_plg[2][6] = (11.0lf * c * nrlm_plg[2][5] - 7.0lf * nrlm_plg[2][4]) / 4.0lf;
        nrlm_plg[2][7] = (13.0lf * c * nrlm_plg[2][6] - 8.0lf * nrlm_plg[2][5]) / 5.0lf;
        nrlm_plg[3][3] = 15.0lf * s2 * s;
        nrlm_plg[3][4] = 105.0lf * s2 * s * c;
        nrlm_plg[3][5] = (9.0lf * c * nrlm_plg[3][4] - 7.0lf * nrlm_plg[3][3]) / 2.0lf;
        nrlm_plg[3][6] = (11.0lf * c * nrlm_plg[3][5] - 8.0lf * nrlm_plg[3][4]) / 3.0lf;
        nrlm_stloc = f64_sin(hr * tloc);
        nrlm_ctloc = f64_cos(hr * tloc);
        nrlm_s2tloc = f64_sin(2.0lf * hr * tloc);
        nrlm_c2tloc = f64_cos(2.0lf * hr * tloc);
        nrlm_s3tloc = f64_sin(3.0lf * hr * tloc);
        nrlm_c3tloc = f64_cos(3.0lf * hr * tloc);
    }
    let plg = nrlm_plg;
    let cd32 = f64_cos(NRLM_DR * (inp.doy - nrlm_c(p + 31u)));
    let cd18 = f64_cos(2.0lf * NRLM_DR * (inp.doy - nrlm_c(p + 17u)));
    let cd14 = f64_cos(NRLM_DR * (inp.doy - nrlm_c(p + 13u)));
    let cd39 = f64_cos(2.0lf * NRLM_DR * (inp.doy - nrlm_c(p + 38u)));

    // F10.7
    let df = inp.f107 - inp.f107a;
    nrlm_dfa = inp.f107a - 150.0lf;
    let dfa = nrlm_dfa;
    t[0] = nrlm_c(p + 19u) * df * (1.0lf + nrlm_c(p + 59u) * dfa) + nrlm_c(p + 20u) * df * df + nrlm_c(p + 21u) * dfa
        + nrlm_c(p + 29u) * dfa * dfa;
    let f1 = 1.0lf + (nrlm_c(p + 47u) * dfa + nrlm_c(p + 19u) * df + nrlm_c(p + 20u) * df * df);
    let f2 = 1.0lf + (nrlm_c(p + 49u) * dfa + nrlm_c(p + 19u) * df + nrlm_c(p + 20u) * df * df);

    // time independent; symmetrical and asymmetrical annual and semiannual
    t[1] = (nrlm_c(p + 1u) * plg[0][2] + nrlm_c(p + 2u) * plg[0][4] + nrlm_c(p + 22u) * plg[0][6])
        + (nrlm_c(p + 14u) * plg[0][2]) * dfa + nrlm_c(p + 26u) * plg[0][1];
    t[2] = nrlm_c(p + 18u) * cd32;
    t[3] = (nrlm_c(p + 15u) + nrlm_c(p + 16u) * plg[0][2]) * cd18;
    t[4] = f1 * (nrlm_c(p + 9u) * plg[0][1] + nrlm_c(p + 10u) * plg[0][3]) * cd14;
    t[5] = nrlm_c(p + 37u) * plg[0][1] * cd39;

    // diurnal
    let t71 = (nrlm_c(p + 11u) * plg[1][2]) * cd14;
    let t72 = (nrlm_c(p + 12u) * plg[1][2]) * cd14;
    t[6] = f2 * ((nrlm_c(p + 3u) * plg[1][1] + nrlm_c(p + 4u) * plg[1][3] + nrlm_c(p + 27u) * plg[1][5] + t71) * nrlm_ctloc
        + (nrlm_c(p + 6u) * plg[1][1] + nrlm_c(p + 7u) * plg[1][3] + nrlm_c(p + 28u) * plg[1][5] + t72) * nrlm_stloc);
    // semidiurnal
    let t81 = (nrlm_c(p + 23u) * plg[2][3] + nrlm_c(p + 35u) * plg[2][5]) * cd14;
    let t82 = (nrlm_c(p + 33u) * plg[2][3] + nrlm_c(p + 36u) * plg[2][5]) * cd14;
    t[7] = f2 * ((nrlm_c(p + 5u) * plg[2][2] + nrlm_c(p + 41u) * plg[2][4] + t81) * nrlm_c2tloc
        + (nrlm_c(p + 8u) * plg[2][2] + nrlm_c(p + 42u) * plg[2][4] + t82) * nrlm_s2tloc);
    // terdiurnal
    t[13] = f2 * ((nrlm_c(p + 39u) * plg[3][3] + (nrlm_c(p + 93u) * plg[3][4] + nrlm_c(p + 46u) * plg[3][6]) * cd14)
        * nrlm_s3tloc
        + (nrlm_c(p + 40u) * plg[3][3] + (nrlm_c(p + 94u) * plg[3][4] + nrlm_c(p + 48u) * plg[3][6]) * cd14) * nrlm_c3tloc);

    // magnetic activity from the 3-hour Ap history
    if (nrlm_c(p + 51u) != 0.0lf) {
        var exp1 = f64_exp(-10800.0lf * abs(nrlm_c(p + 51u)) / (1.0lf + nrlm_c(p + 138u) * (45.0lf - abs(inp.g_lat))));
        exp1 = min(exp1, 0.99999lf);
        nrlm_apt0 = nrlm_sg0(exp1, p, inp.ap_a);
        t[8] = nrlm_apt0 * (nrlm_c(p + 50u) + nrlm_c(p + 96u) * plg[0][2] + nrlm_c(p + 54u) * plg[0][4]
            + (nrlm_c(p + 125u) * plg[0][1] + nrlm_c(p + 126u) * plg[0][3] + nrlm_c(p + 127u) * plg[0][5]) * cd14
            + (nrlm_c(p + 128u) * plg[1][1] + nrlm_c(p + 129u) * plg[1][3] + nrlm_c(p + 130u) * plg[1][5])
            * f64_cos(hr * (tloc - nrlm_c(p + 131u))));
    }

    if (inp.g_long > -1000.0lf) {
        // longitudinal
        t[10] = (1.0lf + nrlm_c(p + 80u) * dfa)
            * ((nrlm_c(p + 64u) * plg[1][2] + nrlm_c(p + 65u) * plg[1][4] + nrlm_c(p + 66u) * plg[1][6]
                + nrlm_c(p + 103u) * plg[1][1] + nrlm_c(p + 104u) * plg[1][3] + nrlm_c(p + 105u) * plg[1][5]
                + (nrlm_c(p + 109u) * plg[1][1] + nrlm_c(p + 110u) * plg[1][3] + nrlm_c(p + 111u) * plg[1][5]) * cd14)
                * f64_cos(NRLM_DGTR * inp.g_long)
            + (nrlm_c(p + 90u) * plg[1][2] + nrlm_c(p + 91u) * plg[1][4] + nrlm_c(p + 92u) * plg[1][6]
                + nrlm_c(p + 106u) * plg[1][1] + nrlm_c(p + 107u) * plg[1][3] + nrlm_c(p + 108u) * plg[1][5]
                + (nrlm_c(p + 112u) * plg[1][1] + nrlm_c(p + 113u) * plg[1][3] + nrlm_c(p + 114u) * plg[1][5]) * cd14)
                * f64_sin(NRLM_DGTR * inp.g_long));
        // UT and mixed UT, longitude
        t[11] = (1.0lf + nrlm_c(p + 95u) * plg[0][1]) * (1.0lf + nrlm_c(p + 81u) * dfa)
            * (1.0lf + nrlm_c(p + 119u) * plg[0][1] * cd14)
            * ((nrlm_c(p + 68u) * plg[0][1] + nrlm_c(p + 69u) * plg[0][3] + nrlm_c(p + 70u) * plg[0][5])
                * f64_cos(sr * (inp.sec - nrlm_c(p + 71u))));
        t[11] += (nrlm_c(p + 76u) * plg[2][3] + nrlm_c(p + 77u) * plg[2][5] + nrlm_c(p + 78u) * plg[2][7])
            * f64_cos(sr * (inp.sec - nrlm_c(p + 79u)) + 2.0lf * NRLM_DGTR * inp.g_long) * (1.0lf + nrlm_c(p + 137u) * dfa);
        // UT, longitude magnetic activity
        if (nrlm_c(p + 51u) != 0.0lf) {
            t[12] = nrlm_apt0 * (1.0lf + nrlm_c(p + 132u) * plg[0][1])
                * ((nrlm_c(p + 52u) * plg[1][2] + nrlm_c(p + 98u) * plg[1][4] + nrlm_c(p + 67u) * plg[1][6])
                    * f64_cos(NRLM_DGTR * (inp.g_long - nrlm_c(p + 97u))))
                + nrlm_apt0 * (nrlm_c(p + 133u) * plg[1][1] + nrlm_c(p + 134u) * plg[1][3] + nrlm_c(p + 135u) * plg[1][5])
                * cd14 * f64_cos(NRLM_DGTR * (inp.g_long - nrlm_c(p + 136u)))
                + nrlm_apt0 * (nrlm_c(p + 55u) * plg[0][1] + nrlm_c(p + 56u) * plg[0][3] + nrlm_c(p + 57u) * plg[0][5])
                * f64_cos(sr * (inp.sec - nrlm_c(p + 58u)));
        }
    }

    var tinf = nrlm_c(p + 30u);
    for (var i = 0; i < 14; i++) { tinf += t[i]; }
    return tinf;
}

// The lower-atmosphere version of globe7; reads the Legendre and local-time terms globe7 set.
fn nrlm_glob7s(p: u32, inp: NrlmInput) -> f64 {
    var t: array<f64, 14>;
    let plg = nrlm_plg;
    let cd32 = f64_cos(NRLM_DR * (inp.doy - nrlm_c(p + 31u)));
    let cd18 = f64_cos(2.0lf * NRLM_DR * (inp.doy - nrlm_c(p + 17u)));
    let cd14 = f64_cos(NRLM_DR * (inp.doy - nrlm_c(p + 13u)));
    let cd39 = f64_cos(2.0lf * NRLM_DR * (inp.doy - nrlm_c(p + 38u)));
    t[0] = nrlm_c(p + 21u) * nrlm_dfa;
    t[1] = nrlm_c(p + 1u) * plg[0][2] + nrlm_c(p + 2u) * plg[0][4] + nrlm_c(p + 22u) * plg[0][6]
        + nrlm_c(p + 26u) * plg[0][1] + nrlm_c(p + 14u) * plg[0][3] + nrlm_c(p + 59u) * plg[0][5];
    t[2] = (nrlm_c(p + 18u) + nrlm_c(p + 47u) * plg[0][2] + nrlm_c(p + 29u) * plg[0][4]) * cd32;
    t[3] = (nrlm_c(p + 15u) + nrlm_c(p + 16u) * plg[0][2] + nrlm_c(p + 30u) * plg[0][4]) * cd18;
    t[4] = (nrlm_c(p + 9u) * plg[0][1] + nrlm_c(p + 10u) * plg[0][3] + nrlm_c(p + 20u) * plg[0][5]) * cd14;
    t[5] = (nrlm_c(p + 37u) * plg[0][1]) * cd39;
    let t71 = nrlm_c(p + 11u) * plg[1][2] * cd14;
    let t72 = nrlm_c(p + 12u) * plg[1][2] * cd14;
    t[6] = (nrlm_c(p + 3u) * plg[1][1] + nrlm_c(p + 4u) * plg[1][3] + t71) * nrlm_ctloc
        + (nrlm_c(p + 6u) * plg[1][1] + nrlm_c(p + 7u) * plg[1][3] + t72) * nrlm_stloc;
    let t81 = (nrlm_c(p + 23u) * plg[2][3] + nrlm_c(p + 35u) * plg[2][5]) * cd14;
    let t82 = (nrlm_c(p + 33u) * plg[2][3] + nrlm_c(p + 36u) * plg[2][5]) * cd14;
    t[7] = (nrlm_c(p + 5u) * plg[2][2] + nrlm_c(p + 41u) * plg[2][4] + t81) * nrlm_c2tloc
        + (nrlm_c(p + 8u) * plg[2][2] + nrlm_c(p + 42u) * plg[2][4] + t82) * nrlm_s2tloc;
    t[13] = nrlm_c(p + 39u) * plg[3][3] * nrlm_s3tloc + nrlm_c(p + 40u) * plg[3][3] * nrlm_c3tloc;
    t[8] = nrlm_c(p + 50u) * nrlm_apt0 + nrlm_c(p + 96u) * plg[0][2] * nrlm_apt0;
    if (inp.g_long > -1000.0lf) {
        t[10] = (1.0lf + plg[0][1] * (nrlm_c(p + 80u) * f64_cos(NRLM_DR * (inp.doy - nrlm_c(p + 81u)))
                + nrlm_c(p + 85u) * f64_cos(2.0lf * NRLM_DR * (inp.doy - nrlm_c(p + 86u))))
                + nrlm_c(p + 83u) * f64_cos(NRLM_DR * (inp.doy - nrlm_c(p + 84u)))
                + nrlm_c(p + 87u) * f64_cos(2.0lf * NRLM_DR * (inp.doy - nrlm_c(p + 88u))))
            * ((nrlm_c(p + 64u) * plg[1][2] + nrlm_c(p + 65u) * plg[1][4] + nrlm_c(p + 66u) * plg[1][6]
                + nrlm_c(p + 74u) * plg[1][1] + nrlm_c(p + 75u) * plg[1][3] + nrlm_c(p + 76u) * plg[1][5])
                * f64_cos(NRLM_DGTR * inp.g_long)
            + (nrlm_c(p + 90u) * plg[1][2] + nrlm_c(p + 91u) * plg[1][4] + nrlm_c(p + 92u) * plg[1][6]
                + nrlm_c(p + 77u) * plg[1][1] + nrlm_c(p + 78u) * plg[1][3] + nrlm_c(p + 79u) * plg[1][5])
                * f64_sin(NRLM_DGTR * inp.g_long));
    }
    var tt = 0.0lf;
    for (var i = 0; i < 14; i++) { tt += t[i]; }
    return tt;
}

// glob7s of the first n rows of `rows`, from one call site.
fn nrlm_glob7s_rows(rows_in: array<u32, 5>, n: i32, inp: NrlmInput) -> array<f64, 5> {
    var rows = rows_in;
    var out: array<f64, 5>;
    for (var k = 0; k < n; k++) { out[k] = nrlm_glob7s(rows[k], inp); }
    return out;
}

struct NrlmProfile {
    d: f64,
    tz: f64,
}

// Temperature and density of the thermosphere at alt (Bates profile above nrlm_zn1[0],
// spline of the nodes nrlm_zn1 / nrlm_tn1 below).
fn nrlm_densu(alt: f64, dlb: f64, tinf: f64, tlb: f64, xm: f64, alpha: f64, zlb: f64, s2: f64) -> NrlmProfile {
    let mn1 = 5;
    var x = 0.0lf;
    var z1 = 0.0lf;
    var t1 = 0.0lf;
    var zgdif = 0.0lf;
    let za = nrlm_zn1[0];
    var z = max(alt, za);
    let zg2 = nrlm_zeta(z, zlb);
    let tt = tinf - (tinf - tlb) * f64_exp(-s2 * zg2);
    let ta = tt;
    var tz = tt;
    var result = tz;
    if (alt < za) {
        let dta = (tinf - ta) * s2 * nrlm_sq((nrlm_re + zlb) / (nrlm_re + za));
        nrlm_tgn1[0] = dta;
        nrlm_tn1[0] = ta;
        z = max(alt, nrlm_zn1[mn1 - 1]);
        z1 = nrlm_zn1[0];
        let z2 = nrlm_zn1[mn1 - 1];
        t1 = nrlm_tn1[0];
        let t2 = nrlm_tn1[mn1 - 1];
        let zg = nrlm_zeta(z, z1);
        zgdif = nrlm_zeta(z2, z1);
        for (var k = 0; k < mn1; k++) {
            nrlm_xs[k] = nrlm_zeta(nrlm_zn1[k], z1) / zgdif;
            nrlm_ys[k] = 1.0lf / nrlm_tn1[k];
        }
        let yd1 = -nrlm_tgn1[0] / (t1 * t1) * zgdif;
        let yd2 = -nrlm_tgn1[1] / (t2 * t2) * zgdif * nrlm_sq((nrlm_re + z2) / (nrlm_re + z1));
        nrlm_spline(mn1, yd1, yd2);
        x = zg / zgdif;
        tz = 1.0lf / nrlm_splint(mn1, x);
        result = tz;
    }
    if (xm == 0.0lf) { return NrlmProfile(result, tz); }

    // density above za
    var glb = nrlm_gsurf / nrlm_sq(1.0lf + zlb / nrlm_re);
    let gamma = xm * glb / (s2 * NRLM_RGAS * tinf);
    var expl = f64_exp(-s2 * gamma * zg2);
    if (expl > 50.0lf || tt <= 0.0lf) { expl = 50.0lf; }
    result = dlb * f64_pow(tlb / tt, 1.0lf + alpha + gamma) * expl;
    if (alt >= za) { return NrlmProfile(result, tz); }

    // density below za
    glb = nrlm_gsurf / nrlm_sq(1.0lf + z1 / nrlm_re);
    let gamm = xm * glb * zgdif / NRLM_RGAS;
    expl = gamm * nrlm_splini(mn1, x);
    if (expl > 50.0lf || tz <= 0.0lf) { expl = 50.0lf; }
    return NrlmProfile(result * f64_pow(t1 / tz, 1.0lf + alpha) * f64_exp(-expl), tz);
}

// One layer of the lower atmosphere: nodes of the stratosphere-mesosphere (upper = true,
// 4 nodes from 72.5 km) or the troposphere-stratosphere (5 nodes from 32.5 km).
fn nrlm_layer(z: f64, upper: bool, xm: f64, result: f64) -> NrlmProfile {
    var zn: array<f64, 5>;
    var tn: array<f64, 5>;
    var tgn: array<f64, 2>;
    var mn = 5;
    if (upper) {
        mn = 4;
        zn = array<f64, 5>(72.5lf, 55.0lf, 45.0lf, 32.5lf, 0.0lf);
        tn = array<f64, 5>(nrlm_tn2[0], nrlm_tn2[1], nrlm_tn2[2], nrlm_tn2[3], 0.0lf);
        tgn = nrlm_tgn2;
    } else {
        zn = array<f64, 5>(32.5lf, 20.0lf, 15.0lf, 10.0lf, 0.0lf);
        tn = nrlm_tn3;
        tgn = nrlm_tgn3;
    }
    let z1 = zn[0];
    let z2 = zn[mn - 1];
    let t1 = tn[0];
    let t2 = tn[mn - 1];
    let zg = nrlm_zeta(z, z1);
    let zgdif = nrlm_zeta(z2, z1);
    for (var k = 0; k < mn; k++) {
        nrlm_xs[k] = nrlm_zeta(zn[k], z1) / zgdif;
        nrlm_ys[k] = 1.0lf / tn[k];
    }
    let yd1 = -tgn[0] / (t1 * t1) * zgdif;
    let yd2 = -tgn[1] / (t2 * t2) * zgdif * nrlm_sq((nrlm_re + z2) / (nrlm_re + z1));
    nrlm_spline(mn, yd1, yd2);
    let x = zg / zgdif;
    let tz = 1.0lf / nrlm_splint(mn, x);
    var out = result;
    if (xm != 0.0lf) {
        let glb = nrlm_gsurf / nrlm_sq(1.0lf + z1 / nrlm_re);
        let gamm = xm * glb * zgdif / NRLM_RGAS;
        let expl = min(gamm * nrlm_splini(mn, x), 50.0lf);
        out = result * (t1 / tz) * f64_exp(-expl);
    }
    return NrlmProfile(out, tz);
}

// Temperature and density of the lower atmosphere.
fn nrlm_densm(alt: f64, d0: f64, xm: f64, tz_in: f64) -> NrlmProfile {
    if (alt > 72.5lf) { return NrlmProfile(select(d0, tz_in, xm == 0.0lf), tz_in); }
    var r = nrlm_layer(max(alt, 32.5lf), true, xm, d0);
    if (alt > 32.5lf) { return NrlmProfile(select(r.d, r.tz, xm == 0.0lf), r.tz); }
    r = nrlm_layer(alt, false, xm, r.d);
    return NrlmProfile(select(r.d, r.tz, xm == 0.0lf), r.tz);
}

// Everything gts7 hands on: the number densities and the lower-boundary values.
struct NrlmThermo {
    d: array<f64, 9>,
    tinf: f64,
}

// The thermosphere, altitudes above 72.5 km.
fn nrlm_gts7(inp: NrlmInput) -> NrlmThermo {
    var out: NrlmThermo;
    var alpha = array<f64, 9>(-0.38lf, 0.0lf, 0.0lf, 0.0lf, 0.17lf, 0.0lf, -0.38lf, 0.0lf, 0.0lf);
    var altl = array<f64, 8>(200.0lf, 300.0lf, 160.0lf, 250.0lf, 240.0lf, 450.0lf, 320.0lf, 450.0lf);
    nrlm_zn1 = array<f64, 5>(nrlm_pdl(1u, 15u), 110.0lf, 100.0lf, 90.0lf, 72.5lf);
    let z = inp.alt;

    // Every globe7 expansion of the evaluation, in the model's order and from one call site (the
    // compiler inlines each call site): the Ap term of the third one feeds the node temperatures.
    var rows = array<u32, 11>(NRLM_PT, NRLM_PS, NRLM_PD + 450u, NRLM_PD + 300u, NRLM_PD, NRLM_PD + 150u,
                              NRLM_PD + 600u, NRLM_PD + 750u, NRLM_PD + 900u, NRLM_PD + 1050u, NRLM_PD + 1200u);
    var g: array<f64, 11>;
    var apt_nodes = 0.0lf;
    for (var k = 0; k < 11; k++) {
        let skip = (k == 0 && !(z > nrlm_zn1[0])) || (k == 1 && !(z > nrlm_zn1[4]));
        if (!skip) { g[k] = nrlm_globe7(rows[k], inp); }
        if (k == 2) { apt_nodes = nrlm_apt0; }
    }
    let apt_last = nrlm_apt0;
    nrlm_apt0 = apt_nodes;

    let tinf = nrlm_ptm(0u) * nrlm_c(NRLM_PT) * (1.0lf + g[0]);
    out.tinf = tinf;
    let g0v = nrlm_ptm(3u) * nrlm_c(NRLM_PS) * (1.0lf + g[1]);
    let tlb = nrlm_ptm(1u) * (1.0lf + g[2]) * nrlm_c(NRLM_PD + 450u);
    let s = g0v / (tinf - tlb);

    if (z < 300.0lf) {
        let ls = nrlm_glob7s_rows(array<u32, 5>(NRLM_PTL, NRLM_PTL + 100u, NRLM_PTL + 200u, NRLM_PTL + 300u,
                                                NRLM_PMA + 800u), 5, inp);
        nrlm_tn1[1] = nrlm_ptm(6u) * nrlm_c(NRLM_PTL) / (1.0lf - ls[0]);
        nrlm_tn1[2] = nrlm_ptm(2u) * nrlm_c(NRLM_PTL + 100u) / (1.0lf - ls[1]);
        nrlm_tn1[3] = nrlm_ptm(7u) * nrlm_c(NRLM_PTL + 200u) / (1.0lf - ls[2]);
        nrlm_tn1[4] = nrlm_ptm(4u) * nrlm_c(NRLM_PTL + 300u) / (1.0lf - ls[3]);
        nrlm_tgn1[1] = nrlm_ptm(8u) * nrlm_c(NRLM_PMA + 800u) * (1.0lf + ls[4])
            * nrlm_tn1[4] * nrlm_tn1[4] / nrlm_sq(nrlm_ptm(4u) * nrlm_c(NRLM_PTL + 300u));
    } else {
        nrlm_tn1[1] = nrlm_ptm(6u) * nrlm_c(NRLM_PTL);
        nrlm_tn1[2] = nrlm_ptm(2u) * nrlm_c(NRLM_PTL + 100u);
        nrlm_tn1[3] = nrlm_ptm(7u) * nrlm_c(NRLM_PTL + 200u);
        nrlm_tn1[4] = nrlm_ptm(4u) * nrlm_c(NRLM_PTL + 300u);
        nrlm_tgn1[1] = nrlm_ptm(8u) * nrlm_c(NRLM_PMA + 800u) * nrlm_tn1[4] * nrlm_tn1[4]
            / nrlm_sq(nrlm_ptm(4u) * nrlm_c(NRLM_PTL + 300u));
    }
    nrlm_apt0 = apt_last;

    let g28 = g[3];
    let xmm = nrlm_pdm(2u, 4u);
    let zlb = nrlm_ptm(5u);

    // N2
    let db28 = nrlm_pdm(2u, 0u) * f64_exp(g28) * nrlm_c(NRLM_PD + 300u);
    out.d[2] = nrlm_densu(z, db28, tinf, tlb, 28.0lf, alpha[2], zlb, s).d;
    let zh28 = nrlm_pdm(2u, 2u) * nrlm_pdl(1u, 24u)
        * (1.0lf + nrlm_pdl(0u, 24u) * f64_sin(NRLM_DGTR * inp.g_lat) * f64_cos(NRLM_DR * (inp.doy - nrlm_c(NRLM_PT + 13u))));
    let zhm28 = nrlm_pdm(2u, 3u) * nrlm_pdl(1u, 5u);
    let xmd = 28.0lf - xmm;
    let b28 = nrlm_densu(zh28, db28, tinf, tlb, xmd, alpha[2] - 1.0lf, zlb, s).d;
    if (z <= altl[2]) {
        nrlm_dm28 = nrlm_densu(z, b28, tinf, tlb, xmm, alpha[2], zlb, s).d;
        out.d[2] = nrlm_dnet(out.d[2], nrlm_dm28, zhm28, xmm, 28.0lf);
    }

    // The diffusive profile of each minor species, mixed with its turbopause profile and
    // corrected for chemistry and flow below the altitude limit.
    var species_pd = array<u32, 6>(0u, 1u, 4u, 5u, 6u, 7u);
    var species_pdm = array<u32, 6>(0u, 1u, 3u, 4u, 5u, 6u);
    var species_d = array<u32, 6>(0u, 1u, 3u, 4u, 6u, 7u);
    var species_mass = array<f64, 6>(4.0lf, 16.0lf, 32.0lf, 40.0lf, 1.0lf, 14.0lf);
    var species_alt = array<u32, 6>(0u, 1u, 3u, 4u, 6u, 7u);
    for (var k = 0; k < 6; k++) {
        let pdi = NRLM_PD + 150u * species_pd[k];
        let m = species_pdm[k];
        let mass = species_mass[k];
        let alph = alpha[species_d[k]];
        let dlb = nrlm_pdm(m, 0u) * f64_exp(g[4 + k]) * nrlm_c(pdi);
        var d = nrlm_densu(z, dlb, tinf, tlb, mass, alph, zlb, s).d;
        let limit = altl[species_alt[k]];
        // O mixes up to and including its limit, He below it, the others up to it.
        let below = select(z <= limit, z < limit, k == 0);
        var b = 0.0lf;
        if (below) {
            b = nrlm_densu(nrlm_pdm(m, 2u), dlb, tinf, tlb, mass - xmm, alph - 1.0lf, zlb, s).d;
            let dm = nrlm_densu(z, b, tinf, tlb, xmm, 0.0lf, zlb, s).d;
            d = nrlm_dnet(d, dm, zhm28, xmm, mass);
        }
        if (k == 0 && below) {
            let rl = f64_log(b28 * nrlm_pdm(0u, 1u) / b);
            d *= nrlm_ccor(z, rl, nrlm_pdm(0u, 5u) * nrlm_pdl(1u, 1u), nrlm_pdm(0u, 4u) * nrlm_pdl(1u, 0u));
        } else if (k == 1 && below) {
            let rl = nrlm_pdm(1u, 1u) * nrlm_pdl(1u, 16u) * (1.0lf + nrlm_pdl(0u, 23u) * (inp.f107a - 150.0lf));
            d *= nrlm_ccor2(z, rl, nrlm_pdm(1u, 5u) * nrlm_pdl(1u, 3u), nrlm_pdm(1u, 4u) * nrlm_pdl(1u, 2u),
                            nrlm_pdm(1u, 5u) * nrlm_pdl(1u, 4u));
            d *= nrlm_ccor(z, nrlm_pdm(1u, 3u) * nrlm_pdl(1u, 14u), nrlm_pdm(1u, 7u) * nrlm_pdl(1u, 13u),
                           nrlm_pdm(1u, 6u) * nrlm_pdl(1u, 12u));
        } else if (k == 2) {
            if (below) {
                let rl = f64_log(b28 * nrlm_pdm(3u, 1u) / b);
                d *= nrlm_ccor(z, rl, nrlm_pdm(3u, 5u) * nrlm_pdl(1u, 7u), nrlm_pdm(3u, 4u) * nrlm_pdl(1u, 6u));
            }
            let rc32 = nrlm_pdm(3u, 3u) * nrlm_pdl(1u, 23u) * (1.0lf + nrlm_pdl(0u, 23u) * (inp.f107a - 150.0lf));
            d *= nrlm_ccor2(z, rc32, nrlm_pdm(3u, 7u) * nrlm_pdl(1u, 22u), nrlm_pdm(3u, 6u) * nrlm_pdl(1u, 21u),
                            nrlm_pdm(3u, 7u) * nrlm_pdl(0u, 22u));
        } else if (k == 3 && below) {
            let rl = f64_log(b28 * nrlm_pdm(4u, 1u) / b);
            d *= nrlm_ccor(z, rl, nrlm_pdm(4u, 5u) * nrlm_pdl(1u, 9u), nrlm_pdm(4u, 4u) * nrlm_pdl(1u, 8u));
        } else if (k == 4 && below) {
            let rl = f64_log(b28 * nrlm_pdm(5u, 1u) * abs(nrlm_pdl(1u, 17u)) / b);
            d *= nrlm_ccor(z, rl, nrlm_pdm(5u, 5u) * nrlm_pdl(1u, 11u), nrlm_pdm(5u, 4u) * nrlm_pdl(1u, 10u));
            d *= nrlm_ccor(z, nrlm_pdm(5u, 3u) * nrlm_pdl(1u, 20u), nrlm_pdm(5u, 7u) * nrlm_pdl(1u, 19u),
                           nrlm_pdm(5u, 6u) * nrlm_pdl(1u, 18u));
        } else if (k == 5 && below) {
            let rl = f64_log(b28 * nrlm_pdm(6u, 1u) * abs(nrlm_pdl(0u, 2u)) / b);
            d *= nrlm_ccor(z, rl, nrlm_pdm(6u, 5u) * nrlm_pdl(0u, 1u), nrlm_pdm(6u, 4u) * nrlm_pdl(0u, 0u));
            d *= nrlm_ccor(z, nrlm_pdm(6u, 3u) * nrlm_pdl(0u, 5u), nrlm_pdm(6u, 7u) * nrlm_pdl(0u, 4u),
                           nrlm_pdm(6u, 6u) * nrlm_pdl(0u, 3u));
        }
        out.d[species_d[k]] = d;
    }

    // anomalous O
    let g16h = g[10];
    let db16h = nrlm_pdm(7u, 0u) * f64_exp(g16h) * nrlm_c(NRLM_PD + 1200u);
    let tho = nrlm_pdm(7u, 9u) * nrlm_pdl(0u, 6u);
    let dd = nrlm_densu(z, db16h, tho, tho, 16.0lf, alpha[8], zlb, s).d;
    let zsht = nrlm_pdm(7u, 5u);
    let zmho = nrlm_pdm(7u, 4u);
    let gz = nrlm_gsurf / nrlm_sq(1.0lf + zmho / nrlm_re);
    let zsho = NRLM_RGAS * tho / (gz * 16.0lf);
    out.d[8] = dd * f64_exp(-zsht / zsho * (f64_exp(-(z - zmho) / zsht) - 1.0lf));
    // metric units (cm^-3 to m^-3)
    for (var k = 0; k < 9; k++) { out.d[k] *= 1.0e6lf; }
    return out;
}

// Total mass density (kg/m^3) of gtd7d with the standard switches, anomalous oxygen included.
fn nrlm_gtd7d(inp: NrlmInput) -> f64 {
    nrlm_terms_ready = false;
    let c2 = f64_cos(2.0lf * NRLM_DGTR * inp.g_lat);
    nrlm_gsurf = 980.616lf * (1.0lf - 0.0026373lf * c2);
    nrlm_re = 2.0lf * nrlm_gsurf / (3.085462e-6lf + 2.27e-9lf * c2) * 1.0e-5lf;
    let xmm = nrlm_pdm(2u, 4u);
    var upper = inp;
    upper.alt = max(inp.alt, 72.5lf);
    let thermo = nrlm_gts7(upper);
    var d = thermo.d;
    if (inp.alt < 72.5lf) {
        let dm28m = nrlm_dm28 * 1.0e6lf;
        // lower mesosphere and upper stratosphere: inverse temperature at the nodes
        nrlm_tgn2[0] = nrlm_tgn1[1];
        nrlm_tn2[0] = nrlm_tn1[4];
        let m2 = nrlm_glob7s_rows(array<u32, 5>(NRLM_PMA, NRLM_PMA + 100u, NRLM_PMA + 200u, NRLM_PMA + 900u, 0u), 4, inp);
        nrlm_tn2[1] = nrlm_c(NRLM_PMA) * nrlm_pavgm(0u) / (1.0lf - m2[0]);
        nrlm_tn2[2] = nrlm_c(NRLM_PMA + 100u) * nrlm_pavgm(1u) / (1.0lf - m2[1]);
        nrlm_tn2[3] = nrlm_c(NRLM_PMA + 200u) * nrlm_pavgm(2u) / (1.0lf - m2[2]);
        nrlm_tgn2[1] = nrlm_pavgm(8u) * nrlm_c(NRLM_PMA + 900u) * (1.0lf + m2[3])
            * nrlm_tn2[3] * nrlm_tn2[3] / nrlm_sq(nrlm_c(NRLM_PMA + 200u) * nrlm_pavgm(2u));
        nrlm_tn3[0] = nrlm_tn2[3];
        if (inp.alt < 32.5lf) {
            nrlm_tgn3[0] = nrlm_tgn2[1];
            let m3 = nrlm_glob7s_rows(array<u32, 5>(NRLM_PMA + 300u, NRLM_PMA + 400u, NRLM_PMA + 500u,
                                                    NRLM_PMA + 600u, NRLM_PMA + 700u), 5, inp);
            for (var k = 1u; k < 5u; k++) {
                nrlm_tn3[k] = nrlm_c(NRLM_PMA + 100u * (k + 2u)) * nrlm_pavgm(k + 2u) / (1.0lf - m3[k - 1u]);
            }
            nrlm_tgn3[1] = nrlm_c(NRLM_PMA + 700u) * nrlm_pavgm(7u) * (1.0lf + m3[4])
                * nrlm_tn3[4] * nrlm_tn3[4] / nrlm_sq(nrlm_c(NRLM_PMA + 600u) * nrlm_pavgm(6u));
        }
        // linear transition to full mixing below 72.5 km
        var dmc = 0.0lf;
        if (inp.alt > 62.5lf) { dmc = 1.0lf - (72.5lf - inp.alt) / (72.5lf - 62.5lf); }
        let dz28 = thermo.d[2];
        var dmr = thermo.d[2] / dm28m - 1.0lf;
        d[2] = nrlm_densm(inp.alt, dm28m, xmm, 0.0lf).d * (1.0lf + dmr * dmc);
        dmr = thermo.d[0] / (dz28 * nrlm_pdm(0u, 1u)) - 1.0lf;
        d[0] = d[2] * nrlm_pdm(0u, 1u) * (1.0lf + dmr * dmc);
        d[1] = 0.0lf;
        d[8] = 0.0lf;
        dmr = thermo.d[3] / (dz28 * nrlm_pdm(3u, 1u)) - 1.0lf;
        d[3] = d[2] * nrlm_pdm(3u, 1u) * (1.0lf + dmr * dmc);
        dmr = thermo.d[4] / (dz28 * nrlm_pdm(4u, 1u)) - 1.0lf;
        d[4] = d[2] * nrlm_pdm(4u, 1u) * (1.0lf + dmr * dmc);
        d[6] = 0.0lf;
        d[7] = 0.0lf;
    }
    return 1.66e-24lf * (4.0lf * d[0] + 16.0lf * d[1] + 28.0lf * d[2] + 32.0lf * d[3] + 40.0lf * d[4] + d[6]
        + 14.0lf * d[7] + 16.0lf * d[8]) / 1000.0lf;
}

// Density in kg/m^3: heights below 0 at 0 km, none from 1500 km, never negative.
fn nrlmsise_density_kg_m3(inp_in: NrlmInput) -> f64 {
    var inp = inp_in;
    if (inp.alt >= 1500.0lf) { return 0.0lf; }
    inp.alt = max(inp.alt, 0.0lf);
    return max(nrlm_gtd7d(inp), 0.0lf);
}

// ─── Drag acceleration via NRLMSISE density (f64 wrapper) ───
