// SGP4-XP on the GPU in native f64: the model's constants and the 64-bit
// mathematical functions its rates and output conversion call. WGSL has no f64
// transcendentals, so each is built here from f64 arithmetic alone; a 32-bit
// function only ever gives a starting value that Newton steps then refine.
// Accuracy: about 1e-15 relative for the arguments an orbit produces (angles
// within a few thousand radians, magnitudes within the f32 exponent range).
//
// Everything the integration loop calls is written without loops where the count is
// small and fixed: some drivers (lavapipe among them) cap the iterations of all loops
// nested in an outer loop together and leave the outer loop silently when the cap is
// reached. The kernel detects such an early end (code 204).

const XP_PI: f64 = 3.141592653589793lf;
const XP_TWO_PI: f64 = 6.283185307179586lf;
const XP_HALF_PI: f64 = 1.5707963267948966lf;
const XP_F64_MAX: f64 = 1.7976931348623157e308lf;

// Valid within the i32 range, which covers every step count and revolution count.
fn xp_trunc(x: f64) -> f64 {
    return f64(i32(x));
}

fn xp_floor(x: f64) -> f64 {
    let t = f64(i32(x));
    if (t > x) {
        return t - 1.0lf;
    }
    return t;
}

fn xp_sqrt(x: f64) -> f64 {
    if (x <= 0.0lf) {
        return 0.0lf;
    }
    var y = f64(sqrt(f32(x)));
    y = 0.5lf * (y + x / y);
    y = 0.5lf * (y + x / y);
    return y;
}

// x^(2/3): Newton on y^3 = x^2 from the 32-bit power.
fn xp_pow_two_thirds(x: f64) -> f64 {
    if (x <= 0.0lf) {
        return 0.0lf;
    }
    let x2 = x * x;
    var y = f64(pow(f32(x), 0.6666667));
    y = (2.0lf * y + x2 / (y * y)) / 3.0lf;
    y = (2.0lf * y + x2 / (y * y)) / 3.0lf;
    return y;
}

// Real cube root; a negative argument keeps its sign.
fn xp_cbrt(x: f64) -> f64 {
    if (x == 0.0lf) {
        return 0.0lf;
    }
    let m = abs(x);
    var y = f64(pow(f32(m), 0.33333334));
    y = (2.0lf * y + m / (y * y)) / 3.0lf;
    y = (2.0lf * y + m / (y * y)) / 3.0lf;
    return select(y, -y, x < 0.0lf);
}


// k ln 2 is removed in two parts (the second the rounding error of the first), so
// |r| <= ln 2 / 2 and the Taylor terms past r^11 stay below 1e-14 relative.
fn xp_exp(x: f64) -> f64 {
    if (x > 709.0lf) {
        return XP_F64_MAX;
    }
    if (x < -745.0lf) {
        return 0.0lf;
    }
    let k = xp_floor(x / 0.6931471805599453lf + 0.5lf);
    let r = (x - k * 0.6931471805599453lf) - k * 2.3190468138462996e-17lf;
    var p = 1.0lf / 39916800.0lf;
    p = p * r + 1.0lf / 3628800.0lf;
    p = p * r + 1.0lf / 362880.0lf;
    p = p * r + 1.0lf / 40320.0lf;
    p = p * r + 1.0lf / 5040.0lf;
    p = p * r + 1.0lf / 720.0lf;
    p = p * r + 1.0lf / 120.0lf;
    p = p * r + 1.0lf / 24.0lf;
    p = p * r + 1.0lf / 6.0lf;
    p = p * r + 0.5lf;
    p = p * r + 1.0lf;
    p = p * r + 1.0lf;
    // Split 2^k so that neither factor overflows or flushes on its own.
    let ki = i32(k);
    let k1 = ki / 2;
    return ldexp(ldexp(p, k1), ki - k1);
}

// Newton on exp(y) = x from the 32-bit logarithm: each step doubles the correct bits.
fn xp_log(x: f64) -> f64 {
    if (x <= 0.0lf) {
        return -XP_F64_MAX;
    }
    var y = f64(log(f32(x)));
    y = y + x / xp_exp(y) - 1.0lf;
    y = y + x / xp_exp(y) - 1.0lf;
    return y;
}

fn xp_pow(x: f64, y: f64) -> f64 {
    if (x <= 0.0lf) {
        return 0.0lf;
    }
    return xp_exp(y * xp_log(x));
}

struct XpSinCos {
    sn: f64,
    cs: f64,
}

// Sine and cosine together: k pi/2 removed in two parts (Cody-Waite), Taylor series
// of the remainder (|r| <= pi/4) to r^21 and r^20, then the quadrant of k.
fn xp_sincos(x: f64) -> XpSinCos {
    let k = xp_floor(x * 0.6366197723675814lf + 0.5lf);
    let r = (x - k * 1.5707963267948966lf) - k * 6.123233995736766e-17lf;
    let r2 = r * r;
    var s = -1.0lf / 51090942171709440000.0lf;
    s = s * r2 + 1.0lf / 121645100408832000.0lf;
    s = s * r2 - 1.0lf / 355687428096000.0lf;
    s = s * r2 + 1.0lf / 1307674368000.0lf;
    s = s * r2 - 1.0lf / 6227020800.0lf;
    s = s * r2 + 1.0lf / 39916800.0lf;
    s = s * r2 - 1.0lf / 362880.0lf;
    s = s * r2 + 1.0lf / 5040.0lf;
    s = s * r2 - 1.0lf / 120.0lf;
    s = s * r2 + 1.0lf / 6.0lf;
    let sn = r - r * r2 * s;
    var c = 1.0lf / 2432902008176640000.0lf;
    c = c * r2 - 1.0lf / 6402373705728000.0lf;
    c = c * r2 + 1.0lf / 20922789888000.0lf;
    c = c * r2 - 1.0lf / 87178291200.0lf;
    c = c * r2 + 1.0lf / 479001600.0lf;
    c = c * r2 - 1.0lf / 3628800.0lf;
    c = c * r2 + 1.0lf / 40320.0lf;
    c = c * r2 - 1.0lf / 720.0lf;
    c = c * r2 + 1.0lf / 24.0lf;
    c = c * r2 - 0.5lf;
    let cs = 1.0lf + r2 * c;
    let quadrant = i32(k - 4.0lf * xp_floor(k * 0.25lf));
    switch (quadrant) {
        case 0: {
            return XpSinCos(sn, cs);
        }
        case 1: {
            return XpSinCos(cs, -sn);
        }
        case 2: {
            return XpSinCos(-sn, -cs);
        }
        default: {
            return XpSinCos(-cs, sn);
        }
    }
}

fn xp_sin(x: f64) -> f64 {
    return xp_sincos(x).sn;
}

fn xp_cos(x: f64) -> f64 {
    return xp_sincos(x).cs;
}

fn xp_tan(x: f64) -> f64 {
    let sc = xp_sincos(x);
    return sc.sn / sc.cs;
}

// atan(z) = 2 atan(q) with q = z / (1 + sqrt(1 + z^2)) <= tan(pi/8): the odd series to
// q^39 then leaves under 1e-17. Beyond |z| = 1 the reciprocal is used.
fn xp_atan_series(z: f64) -> f64 {
    let q = z / (1.0lf + xp_sqrt(1.0lf + z * z));
    let q2 = q * q;
    // Horner form of q - q^3/3 + q^5/5 - ... - q^39/39 in q^2.
    var s = -1.0lf / 39.0lf;
    s = s * q2 + 1.0lf / 37.0lf;
    s = s * q2 - 1.0lf / 35.0lf;
    s = s * q2 + 1.0lf / 33.0lf;
    s = s * q2 - 1.0lf / 31.0lf;
    s = s * q2 + 1.0lf / 29.0lf;
    s = s * q2 - 1.0lf / 27.0lf;
    s = s * q2 + 1.0lf / 25.0lf;
    s = s * q2 - 1.0lf / 23.0lf;
    s = s * q2 + 1.0lf / 21.0lf;
    s = s * q2 - 1.0lf / 19.0lf;
    s = s * q2 + 1.0lf / 17.0lf;
    s = s * q2 - 1.0lf / 15.0lf;
    s = s * q2 + 1.0lf / 13.0lf;
    s = s * q2 - 1.0lf / 11.0lf;
    s = s * q2 + 1.0lf / 9.0lf;
    s = s * q2 - 1.0lf / 7.0lf;
    s = s * q2 + 1.0lf / 5.0lf;
    s = s * q2 - 1.0lf / 3.0lf;
    s = s * q2 + 1.0lf / 1.0lf;
    return 2.0lf * q * s;
}

fn xp_atan(z: f64) -> f64 {
    let m = abs(z);
    var t: f64;
    if (m <= 1.0lf) {
        t = xp_atan_series(m);
    } else {
        t = XP_HALF_PI - xp_atan_series(1.0lf / m);
    }
    return select(t, -t, z < 0.0lf);
}

fn xp_atan2(y: f64, x: f64) -> f64 {
    if (x > 0.0lf) {
        return xp_atan(y / x);
    }
    if (x < 0.0lf) {
        return select(xp_atan(y / x) - XP_PI, xp_atan(y / x) + XP_PI, y >= 0.0lf);
    }
    if (y > 0.0lf) {
        return XP_HALF_PI;
    }
    if (y < 0.0lf) {
        return -XP_HALF_PI;
    }
    return 0.0lf;
}

// atan2 moved into [0, 2 pi).
fn xp_actan(y: f64, x: f64) -> f64 {
    let t = xp_atan2(y, x);
    return select(t, t + XP_TWO_PI, t < 0.0lf);
}

fn xp_asin(x: f64) -> f64 {
    let c = clamp(x, -1.0lf, 1.0lf);
    return xp_atan2(c, xp_sqrt(1.0lf - c * c));
}

fn xp_acos(x: f64) -> f64 {
    let c = clamp(x, -1.0lf, 1.0lf);
    return xp_atan2(xp_sqrt(1.0lf - c * c), c);
}

fn xp_mod2pi(x: f64) -> f64 {
    let r = x - xp_floor(x / XP_TWO_PI) * XP_TWO_PI;
    return select(r, r + XP_TWO_PI, r < 0.0lf);
}

// ---- The XP model: units of Earth radii, minutes and radians; dates in DS50. ----

const XP_XKE: f64 = 0.07436685995417885lf;
const XP_RE_KM: f64 = 6378.1363lf;
const XP_J2: f64 = 0.00108262668355315lf;
const XP_J3: f64 = -2.53265648533224e-6lf;
const XP_J4: f64 = -1.619621591367e-6lf;
const XP_J5: f64 = -2.27296082868698e-7lf;
const XP_FLATTENING: f64 = 0.003352819752990295lf;
const XP_EARTH_ROTATION: f64 = 0.0043752690880113lf;
const XP_DEGREE: f64 = 0.017453292519943295lf;
const XP_ARCSECOND: f64 = 4.848136811095359e-6lf;
const XP_AU_KM: f64 = 149597870.0lf;
const XP_SUN_MASS: f64 = 332946.038lf;
const XP_MOON_MASS: f64 = 0.012300034lf;
const XP_MIN_NORMAL: f64 = 2.2250738585072014e-308lf;

alias XpSix = array<f64, 6>;
alias XpLs = array<f64, 14>;

// Keplerian view of the mean elements: a (ER), e, i, M, node, argument of perigee.
struct XpKep {
    a: f64,
    e: f64,
    i: f64,
    m: f64,
    node: f64,
    w: f64,
}

// Zero or subnormal.
fn xp_zero_exponent(x: f64) -> bool {
    return abs(x) < XP_MIN_NORMAL;
}

// An angle as (sine, cosine); sums and differences by the addition theorems.
fn xp_angle(x: f64) -> vec2<f64> {
    let sc = xp_sincos(x);
    return vec2<f64>(sc.sn, sc.cs);
}

fn xp_ang_add(a: vec2<f64>, b: vec2<f64>) -> vec2<f64> {
    return vec2<f64>(a.x * b.y + a.y * b.x, a.y * b.y - a.x * b.x);
}

fn xp_ang_sub(a: vec2<f64>, b: vec2<f64>) -> vec2<f64> {
    return vec2<f64>(a.x * b.y - a.y * b.x, a.y * b.y + a.x * b.x);
}

// Elements (n, chi, psi, af, ag, L) to the Keplerian view; no angle is reduced.
fn xp_eqnx2kep(y: XpSix) -> XpKep {
    let n = y[0];
    let chi = y[1];
    let psi = y[2];
    let af = y[3];
    let ag = y[4];
    let a = xp_pow_two_thirds(XP_XKE / n);
    let e = xp_sqrt(af * af + ag * ag);
    let inc = 2.0lf * xp_atan(xp_sqrt(chi * chi + psi * psi));
    var node = 0.0lf;
    if (!(xp_zero_exponent(chi) && xp_zero_exponent(psi))) {
        node = xp_atan2(chi, psi);
    }
    var varpi = 0.0lf;
    if (!(xp_zero_exponent(ag) && xp_zero_exponent(af))) {
        varpi = xp_atan2(ag, af);
    }
    return XpKep(a, e, inc, y[5] - varpi, node, varpi - node);
}

fn xp_reduced_kep(y: XpSix) -> XpKep {
    var k = xp_eqnx2kep(y);
    k.m = xp_mod2pi(k.m);
    k.node = xp_mod2pi(k.node);
    k.w = xp_mod2pi(k.w);
    return k;
}

// Kepler's equation by Newton from E = M + e sin M, steps limited to one radian: twelve
// steps without an early exit (a converged step is zero), so the function holds no loop.
fn xp_kepler_step(big_e: f64, k: XpKep) -> f64 {
    let sc = xp_sincos(big_e);
    let delta = (big_e - k.e * sc.sn - k.m) / (1.0lf - k.e * sc.cs);
    return big_e - clamp(delta, -1.0lf, 1.0lf);
}

fn xp_finde(k: XpKep) -> f64 {
    var big_e = k.m + k.e * xp_sin(k.m);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    big_e = xp_kepler_step(big_e, k);
    return xp_kepler_step(big_e, k);
}

// ---- Luni-solar data of one instant: 0, Moon unit vector, Moon distance (ER), Sun
// unit vector, Sun distance (ER), (r/a)^2 of the Sun, Sun longitude, obliquity, 0, 0. ----

fn xp_arcsec_reduced(a0: f64, a1: f64, a2: f64, a3: f64, t: f64) -> f64 {
    return xp_mod2pi((a0 + a1 * t + a2 * t * t + a3 * t * t * t) * XP_ARCSECOND);
}

fn xp_getlsdata(ds50: f64) -> XpLs {
    let t = (ds50 - 18263.5lf) / 36525.0lf;
    let m = xp_mod2pi((357.52772333333lf + 35999.05034lf * t - 0.00016027777777777733lf * t * t
                       - 3.3333333333333244e-6lf * t * t * t) * XP_DEGREE);
    let eps = xp_mod2pi((23.4392635861111lf - 0.013025380555555521lf * t - 1.305555555555552e-7lf * t * t
                         + 5.027777777777764e-7lf * t * t * t) * XP_DEGREE);
    let e = 0.01670832lf - 4.2229e-5lf * t - 1.26e-7lf * t * t;
    // Sun: equation of the centre and radius to e^5.
    let varpi = xp_mod2pi((282.938346111111lf + 1.719457222222222lf * t + 0.0004627777777777765lf * t * t
                           + 3.3333333333333244e-6lf * t * t * t) * XP_DEGREE);
    var sk: array<f64, 6>;
    var ck: array<f64, 6>;
    let am = xp_angle(m);
    sk[0] = 0.0lf;
    ck[0] = 1.0lf;
    sk[1] = am.x;
    ck[1] = am.y;
    let two_cos = 2.0lf * ck[1];
    sk[2] = two_cos * sk[1] - sk[0];
    ck[2] = two_cos * ck[1] - ck[0];
    sk[3] = two_cos * sk[2] - sk[1];
    ck[3] = two_cos * ck[2] - ck[1];
    sk[4] = two_cos * sk[3] - sk[2];
    ck[4] = two_cos * ck[3] - ck[2];
    sk[5] = two_cos * sk[4] - sk[3];
    ck[5] = two_cos * ck[4] - ck[3];
    let e2 = e * e;
    let e3 = e2 * e;
    let e4 = e3 * e;
    let e5 = e4 * e;
    let lambda = varpi + m + (2.0lf * e - 0.25lf * e3 + 0.0520833333333333lf * e5) * sk[1]
        + (1.25lf * e2 - 0.458333333333333lf * e4) * sk[2] + (1.08333333333333lf * e3 - 0.671875lf * e5) * sk[3]
        + 1.07291666666667lf * e4 * sk[4] + 1.14270833333333lf * e5 * sk[5];
    let r_over_a = 1.0lf - e * ck[1] - (e2 / 2.0lf) * (ck[2] - 1.0lf) - (3.0lf * e3 / 8.0lf) * (ck[3] - ck[1])
        - (e4 / 3.0lf) * (ck[4] - ck[2]) - (5.0lf * e5 / 384.0lf) * (25.0lf * ck[5] - 27.0lf * ck[3] + 2.0lf * ck[1]);
    let ce = xp_cos(eps);
    let se = xp_sin(eps);
    let asl = xp_angle(lambda);

    // Moon: the series' arguments are sums of multiples of l, M, F and D.
    let l = xp_arcsec_reduced(485866.733lf, 1717915922.633lf, 31.31lf, 0.064lf, t);
    let lm = xp_arcsec_reduced(785939.157lf, 1732564372.598lf, -5.802lf, 0.019lf, t);
    let f = xp_arcsec_reduced(335778.877lf, 1739527263.137lf, -13.257lf, 0.011lf, t);
    let d = xp_arcsec_reduced(1072261.307lf, 1602961601.328lf, -6.891lf, 0.019lf, t);
    let al = xp_angle(l);
    let af = xp_angle(f);
    let ad = xp_angle(d);
    let a2l = xp_ang_add(al, al);
    let a2d = xp_ang_add(ad, ad);
    let a2f = xp_ang_add(af, af);
    let l_2d = xp_ang_sub(al, a2d);
    let l_m = xp_ang_sub(al, am);
    let lm_2d = xp_ang_sub(xp_ang_add(al, am), a2d);
    let l_p_m = xp_ang_add(al, am);
    let l2_m_d2 = xp_ang_sub(a2l, a2d);
    let l_p_d2 = xp_ang_add(al, a2d);
    let m_m_d2 = xp_ang_sub(am, a2d);
    let dl = 22639.5lf * al.x - 4586.465lf * l_2d.x + 2369.912lf * a2d.x + 769.016lf * a2l.x - 668.146lf * am.x
        - 411.608lf * a2f.x - 109.673lf * l_p_m.x - 211.656lf * l2_m_d2.x - 205.962lf * lm_2d.x
        + 191.953lf * l_p_d2.x - 165.145lf * m_m_d2.x + 147.687lf * l_m.x - 125.154lf * ad.x;
    let lambda_m = lm + dl * XP_ARCSECOND;
    let ds = 22609.07lf * al.x - 4578.13lf * l_2d.x + 2373.36lf * a2d.x + 767.96lf * a2l.x + 192.72lf * l_p_d2.x
        - 182.36lf * lm_2d.x - 152.53lf * l2_m_d2.x + 138.76lf * l_m.x - 126.98lf * am.x - 165.06lf * m_m_d2.x
        - 115.18lf * l_p_m.x - 112.79lf * ad.x;
    let s = f + ds * XP_ARCSECOND;
    let v = 1.00000271lf - 139.978lf * 1e-6lf * (0.53858lf * xp_cos(3.040944319lf - 9.253193406lf * t)
        + 3.33179lf * xp_cos(4.523601504lf - 9.242202921lf * t) + 0.064043lf * xp_cos(3.295762417lf - 9.246503573lf * t));
    let as1 = xp_angle(s);
    let as3 = xp_ang_add(xp_ang_add(as1, as1), as1);
    let as5 = xp_ang_add(xp_ang_add(as3, as1), as1);
    let beta = 0.089785955lf * v * as1.x - 3.02572e-5lf * v * v * v * as3.x + 1.94e-8lf * v * v * v * v * v * as5.x
        - 0.00255045lf * xp_ang_sub(af, a2d).x;
    let a4d = xp_ang_add(a2d, a2d);
    let a3l = xp_ang_add(a2l, al);
    let parallax = 3422.7lf + 186.5398lf * al.y + 34.3117lf * l_2d.y + 28.2333lf * a2d.y + 10.1657lf * a2l.y
        + 0.2607lf * a4d.y + 3.0861lf * l_p_d2.y + 0.6008lf * xp_ang_sub(al, a4d).y
        - 0.3lf * xp_ang_add(am, a2d).y - 0.3997lf * am.y + 1.9178lf * m_m_d2.y - 0.9781lf * ad.y
        + 0.2833lf * xp_ang_add(a2l, a2d).y - 0.3039lf * l2_m_d2.y + 0.3722lf * xp_ang_sub(a2l, a4d).y
        + 0.2302lf * xp_ang_add(l_m, a2d).y + 1.1528lf * l_m.y - 0.2257lf * xp_ang_sub(l_m, a2d).y
        - 0.1052lf * xp_ang_sub(a2f, a2d).y - 0.1093lf * xp_ang_add(al, ad).y + 0.1494lf * xp_ang_add(am, ad).y
        + 0.6215lf * a3l.y - 0.1187lf * xp_ang_sub(a3l, a2d).y - 0.1038lf * xp_ang_add(a2l, am).y
        + 0.1268lf * xp_ang_sub(a2l, am).y - 0.7136lf * xp_ang_sub(al, a2f).y - 0.949lf * l_p_m.y
        + 1.4437lf * lm_2d.y;
    let dist = 1.0lf / xp_sin(parallax * XP_ARCSECOND);
    let cb = xp_cos(beta);
    let sb = xp_sin(beta);
    let slm = xp_sin(lambda_m);
    let clm = xp_cos(lambda_m);
    let x = dist * clm * cb;
    let y = dist * (slm * cb * ce - sb * se);
    let z = dist * (slm * cb * se + sb * ce);
    let moon_r = xp_sqrt(x * x + y * y + z * z);
    return XpLs(0.0lf, x / moon_r, y / moon_r, z / moon_r, moon_r, asl.y, ce * asl.x, se * asl.x,
                r_over_a * XP_AU_KM / XP_RE_KM, r_over_a * r_over_a, lambda, eps, 0.0lf, 0.0lf);
}

// ---- Zonal rates (J2 to J5) of (n, e, i, e (w + node)', sin(i) node', L' - n). ----

fn xp_gdotz(k: XpKep, n: f64) -> XpSix {
    let a = k.a;
    let e = k.e;
    let inc = k.i;
    let w = k.w;
    let sci = xp_sincos(inc);
    let s = sci.sn;
    let c = sci.cs;
    let s2 = s * s;
    let s4 = s2 * s2;
    let c2 = c * c;
    let sin2i = 2.0lf * s * c;
    let e2 = e * e;
    let eta = xp_sqrt(1.0lf - e2);
    let p = a * (1.0lf - e2);
    let p2 = p * p;
    let p3 = p2 * p;
    let p4 = p3 * p;
    let p5 = p4 * p;
    let k2 = n * XP_J2 / p2;
    let q = n * (XP_J2 * XP_J2) / p4;
    let k3 = n * XP_J3 / p3;
    let k4 = n * XP_J4 / p4;
    let k5 = n * XP_J5 / p5;
    let r3 = 0.375lf * k3;
    let a5 = -0.41015625lf * k5 * (1.0lf - 10.0lf * c2 + 9.0lf * c2 * c2);
    let b5 = 0.1171875lf * k5 * (1.0lf - 14.0lf * c2 + 21.0lf * c2 * c2);
    let aw = xp_angle(w);
    let a2w = xp_angle(2.0lf * w);
    let a3w = xp_angle(3.0lf * w);
    let sw = aw.x;
    let cw = aw.y;
    let s2w = a2w.x;
    let c2w = a2w.y;
    let s3w = a3w.x;
    let c3w = a3w.y;
    let c4w = xp_cos(4.0lf * w);
    let q1 = 1.0lf - e2;

    let edot = -0.09375lf * q * s2 * (14.0lf - 15.0lf * s2) * e * q1 * s2w - r3 * s * (4.0lf - 5.0lf * s2) * q1 * cw
        - 0.46875lf * k4 * s2 * (6.0lf - 7.0lf * s2) * e * q1 * s2w + b5 * q1 * s * (4.0lf + 3.0lf * e2) * cw
        + a5 * q1 * s * e2 * c3w;
    let idot = r3 * c * (4.0lf - 5.0lf * s2) * e * cw + 0.046875lf * q * sin2i * (14.0lf - 15.0lf * s2) * e2 * s2w
        + 0.234375lf * k4 * sin2i * (6.0lf - 7.0lf * s2) * e2 * s2w - b5 * e * c * (4.0lf + 3.0lf * e2) * cw
        - a5 * c * e2 * e * c3w;
    let node = -1.5lf * k2 * c - 1.5lf * q * c * (1.5lf * eta + 2.25lf - s2 * (2.25lf * eta + 2.5lf)
        + 0.25lf * (1.0lf + 1.25lf * s2) * e2 + 0.125lf * (7.0lf - 15.0lf * s2) * e2 * c2w)
        + 0.9375lf * k4 * c * ((4.0lf - 7.0lf * s2) * (1.0lf + 1.5lf * e2) - (3.0lf - 7.0lf * s2) * e2 * c2w);
    let perigee = 0.75lf * k2 * (4.0lf - 5.0lf * s2) + 0.1875lf * q * (48.0lf - 103.0lf * s2 + 53.75lf * s4
        + e2 * (7.0lf - 4.5lf * s2 - 5.625lf * s4) + 6.0lf * eta * (1.0lf - 1.5lf * s2) * (4.0lf - 5.0lf * s2)
        - 0.25lf * c2w * (2.0lf * (14.0lf - 15.0lf * s2) * s2 - (28.0lf - 158.0lf * s2 + 135.0lf * s4) * e2))
        - 0.46875lf * k4 * (16.0lf - 62.0lf * s2 + 49.0lf * s4 + 0.75lf * e2 * (24.0lf - 84.0lf * s2 + 63.0lf * s4)
        + c2w * ((6.0lf - 7.0lf * s2) * s2 - 0.5lf * (12.0lf - 70.0lf * s2 + 63.0lf * s4) * e2));
    let one_m = 1.0lf - 1.5lf * s2;
    let anomaly = 1.5lf * k2 * eta * one_m
        + 1.5lf * q * (eta * (0.625lf * (1.0lf - s2 - 0.625lf * s4) * e2 + 1.25lf * (1.0lf - 2.5lf * s2 + 1.625lf * s4)
        + 0.0625lf * c2w * (1.0lf - 2.5lf * e2) * s2 * (14.0lf - 15.0lf * s2)) + one_m * one_m * q1)
        + 0.375lf * (q / eta) * (0.125lf * e2 * s2 * c2w * (70.0lf - 123.0lf * s2 + e2 * (56.0lf - 66.0lf * s2))
        + 3.0lf * (3.0lf - 7.5lf * s2 + 5.875lf * s4 + e2 * (1.5lf - 5.0lf * s2 + 7.3125lf * s4)
        - 0.125lf * e2 * e2 * (1.0lf + 5.0lf * s2 - 12.625lf * s4)) + 0.2109375lf * e2 * e2 * s4 * c4w)
        + 0.234375lf * k4 * eta * s2 * (6.0lf - 7.0lf * s2) * (2.0lf - 5.0lf * e2) * c2w
        - 0.3515625lf * k4 * eta * e2 * (8.0lf - 40.0lf * s2 + 35.0lf * s4);
    let z5 = -b5 * e * c * (4.0lf + 3.0lf * e2) * sw - 0.46875lf * k5 * (7.0lf - 21.0lf * c2) * e * s2 * c * (4.0lf + 3.0lf * e2) * sw
        - (1.0lf / 3.0lf) * a5 * c * e2 * e * s3w + 0.546875lf * k5 * (5.0lf - 9.0lf * c2) * s2 * c * e2 * e * s3w;
    let h = s * c * (4.0lf + 5.0lf * c + 5.0lf * c2) / (1.0lf + c);
    let r_3 = e * (perigee + node)
        + r3 * sw * (e2 * h + (4.0lf - 5.0lf * s2) * s - 15.0lf * c * e2 * s + 2.0lf * e2 * (13.0lf - 15.0lf * s2) * s)
        + e * s * z5 / (1.0lf + c) - b5 * s * e2 * (41.0lf + 18.0lf * e2) * sw
        - a5 * e2 * s * (1.0lf + 2.0lf * e2) * s3w - 4.0lf * b5 * s * sw;
    let r_4 = s * node - r3 * (15.0lf * s2 - 4.0lf) * e * c * sw + z5;
    let r_5 = perigee + node + anomaly
        + r3 * e * sw * (h + (1.0lf / (1.0lf + eta) + 4.0lf * eta) * (4.0lf - 5.0lf * s2) * s - 15.0lf * c * s
        + 2.0lf * s * (13.0lf - 15.0lf * s2))
        + s * z5 / (1.0lf + c) - b5 * s * e * eta * (7.0lf + 18.0lf * e2) * sw
        - 4.0lf * b5 * s * e * sw / (1.0lf + eta) + a5 * e * eta * s * (1.0lf - 2.0lf * e2) * s3w
        - b5 * s * e * (41.0lf + 18.0lf * e2) * sw - a5 * e * s * (1.0lf + 2.0lf * e2) * s3w;
    return XpSix(0.0lf, edot, idot, r_3, r_4, r_5);
}

// ---- Tesseral resonance rates from the satellite's table of Kaula's F and G (with their
// derivatives 420 slots on), one straight-line sum of terms per resonance type. ----

const XP_DERIVATIVE_OFFSET: u32 = 420u;

const XP_C22: f64 = 1.57446037456404e-6lf;
const XP_S22: f64 = -9.03803806638557e-7lf;
const XP_C31: f64 = 2.19263852916859e-6lf;
const XP_S31: f64 = 2.68424890296779e-7lf;
const XP_C32: f64 = 3.08989206880511e-7lf;
const XP_S32: f64 = -2.11437612437343e-7lf;
const XP_C33: f64 = 1.00548778064384e-7lf;
const XP_S33: f64 = 1.97222559005906e-7lf;
const XP_C41: f64 = -5.08799360403833e-7lf;
const XP_S41: f64 = -4.49144872839336e-7lf;
const XP_C42: f64 = 7.84175859843762e-8lf;
const XP_S42: f64 = 1.48177868295612e-7lf;
const XP_C43: f64 = 5.92099402629132e-8lf;
const XP_S43: f64 = -1.20077667633627e-8lf;
const XP_C44: f64 = -3.98407411766274e-9lf;
const XP_S44: f64 = 6.5257142537043e-9lf;
const XP_C52: f64 = 1.05587168390898e-7lf;
const XP_S52: f64 = -5.23291936216342e-8lf;
const XP_C53: f64 = -1.49300637492288e-8lf;
const XP_S53: f64 = -7.09734236889537e-9lf;
const XP_C54: f64 = -2.29930029012696e-9lf;
const XP_S54: f64 = 3.86712335850938e-10lf;
const XP_C63: f64 = 1.18542072651316e-9lf;
const XP_S63: f64 = 1.87163685038141e-10lf;

// What every term of one evaluation shares.
struct XpTesseralArgs {
    k: XpKep,
    n: f64,
    eta: f64,
    s: f64,
    c: f64,
    theta: f64,
    offset: u32,
    len: u32,
    a_pow: array<f64, 7>,
}

// The running sums; `short` once the table is too short for a term, which abandons the
// whole evaluation.
struct XpTesseralSum {
    total: XpSix,
    short: bool,
}

fn xp_tesral_term(acc: XpTesseralSum, g: XpTesseralArgs, l: i32, m: i32, hc: f64, hs: f64, p: i32, q: i32)
    -> XpTesseralSum {
    var out = acc;
    let f_slot = u32(139 + l + 5 * m + 35 * p);
    let g_slot = u32(979 + l + 5 * p + 35 * q);
    if (acc.short || max(f_slot, g_slot) + XP_DERIVATIVE_OFFSET >= g.len) {
        out.short = true;
        return out;
    }
    let f = tesseral_values[g.offset + f_slot];
    let df = tesseral_values[g.offset + f_slot + XP_DERIVATIVE_OFFSET];
    let gv = tesseral_values[g.offset + g_slot];
    let dg = tesseral_values[g.offset + g_slot + XP_DERIVATIVE_OFFSET];
    let a = g.k.a;
    let e = g.k.e;
    let eta = g.eta;
    let fac = g.n / g.a_pow[l];
    let k1 = f64(l - 2 * p);
    let k2 = f64(l - 2 * p + q);
    let psi = k1 * g.k.w + k2 * g.k.m + f64(m) * (g.k.node - g.theta);
    let scp = xp_sincos(psi);
    var sf: f64;
    var ds: f64;
    if ((l - m) % 2 == 0) {
        sf = hc * scp.cs + hs * scp.sn;
        ds = -hc * scp.sn + hs * scp.cs;
    } else {
        sf = hc * scp.sn - hs * scp.cs;
        ds = hc * scp.cs + hs * scp.sn;
    }
    out.total[0] = out.total[0] + 2.0lf * a * fac * f * gv * k2 * ds;
    out.total[1] = out.total[1] + (k2 * eta - k1) * eta * fac * f * gv * ds / e;
    out.total[2] = out.total[2] + (k1 * g.c - f64(m)) * fac * f * gv * ds / (eta * g.s);
    out.total[3] = out.total[3] + fac * df * gv * sf / (eta * g.s);
    out.total[4] = out.total[4] + (eta * f * dg / e - g.c * df * gv / (eta * g.s)) * fac * sf;
    out.total[5] = out.total[5] + (2.0lf * f64(l + 1) * gv - eta * eta * dg / e) * fac * f * sf;
    return out;
}

// Resonance type 1: (l, m) and the resonant (p, q) of each harmonic.
fn xp_tesral_type1(g: XpTesseralArgs) -> XpTesseralSum {
    var t = XpTesseralSum(XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf), false);
    t = xp_tesral_term(t, g, 2, 2, XP_C22, XP_S22, 0, 0);
    t = xp_tesral_term(t, g, 2, 2, XP_C22, XP_S22, 1, 2);
    t = xp_tesral_term(t, g, 2, 2, XP_C22, XP_S22, 2, 4);
    t = xp_tesral_term(t, g, 3, 1, XP_C31, XP_S31, 0, -2);
    t = xp_tesral_term(t, g, 3, 1, XP_C31, XP_S31, 1, 0);
    t = xp_tesral_term(t, g, 3, 1, XP_C31, XP_S31, 2, 2);
    t = xp_tesral_term(t, g, 3, 1, XP_C31, XP_S31, 3, 4);
    t = xp_tesral_term(t, g, 3, 2, XP_C32, XP_S32, 0, -1);
    t = xp_tesral_term(t, g, 3, 2, XP_C32, XP_S32, 1, 1);
    t = xp_tesral_term(t, g, 3, 2, XP_C32, XP_S32, 2, 3);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 0, 0);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 1, 2);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 2, 4);
    t = xp_tesral_term(t, g, 4, 1, XP_C41, XP_S41, 1, -1);
    t = xp_tesral_term(t, g, 4, 1, XP_C41, XP_S41, 2, 1);
    t = xp_tesral_term(t, g, 4, 1, XP_C41, XP_S41, 0, -3);
    t = xp_tesral_term(t, g, 4, 1, XP_C41, XP_S41, 3, 3);
    t = xp_tesral_term(t, g, 4, 2, XP_C42, XP_S42, 0, -2);
    t = xp_tesral_term(t, g, 4, 2, XP_C42, XP_S42, 1, 0);
    t = xp_tesral_term(t, g, 4, 2, XP_C42, XP_S42, 2, 2);
    t = xp_tesral_term(t, g, 4, 2, XP_C42, XP_S42, 3, 4);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 0, -1);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 1, 1);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 2, 3);
    t = xp_tesral_term(t, g, 4, 4, XP_C44, XP_S44, 0, 0);
    t = xp_tesral_term(t, g, 4, 4, XP_C44, XP_S44, 1, 2);
    t = xp_tesral_term(t, g, 4, 4, XP_C44, XP_S44, 2, 4);
    return t;
}

// Resonance type 2: (l, m) and the resonant (p, q) of each harmonic.
fn xp_tesral_type2(g: XpTesseralArgs) -> XpTesseralSum {
    var t = XpTesseralSum(XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf), false);
    t = xp_tesral_term(t, g, 2, 2, XP_C22, XP_S22, 0, -1);
    t = xp_tesral_term(t, g, 2, 2, XP_C22, XP_S22, 1, 1);
    t = xp_tesral_term(t, g, 2, 2, XP_C22, XP_S22, 2, 3);
    t = xp_tesral_term(t, g, 3, 2, XP_C32, XP_S32, 0, -2);
    t = xp_tesral_term(t, g, 3, 2, XP_C32, XP_S32, 1, 0);
    t = xp_tesral_term(t, g, 3, 2, XP_C32, XP_S32, 2, 2);
    t = xp_tesral_term(t, g, 3, 2, XP_C32, XP_S32, 3, 4);
    t = xp_tesral_term(t, g, 4, 2, XP_C42, XP_S42, 0, -3);
    t = xp_tesral_term(t, g, 4, 2, XP_C42, XP_S42, 1, -1);
    t = xp_tesral_term(t, g, 4, 2, XP_C42, XP_S42, 2, 1);
    t = xp_tesral_term(t, g, 4, 2, XP_C42, XP_S42, 3, 3);
    t = xp_tesral_term(t, g, 4, 2, XP_C42, XP_S42, 4, 5);
    t = xp_tesral_term(t, g, 4, 4, XP_C44, XP_S44, 0, -2);
    t = xp_tesral_term(t, g, 4, 4, XP_C44, XP_S44, 1, 0);
    t = xp_tesral_term(t, g, 4, 4, XP_C44, XP_S44, 2, 2);
    t = xp_tesral_term(t, g, 4, 4, XP_C44, XP_S44, 3, 4);
    t = xp_tesral_term(t, g, 4, 4, XP_C44, XP_S44, 4, 6);
    t = xp_tesral_term(t, g, 5, 2, XP_C52, XP_S52, 0, -4);
    t = xp_tesral_term(t, g, 5, 2, XP_C52, XP_S52, 1, -2);
    t = xp_tesral_term(t, g, 5, 2, XP_C52, XP_S52, 2, 0);
    t = xp_tesral_term(t, g, 5, 2, XP_C52, XP_S52, 3, 2);
    t = xp_tesral_term(t, g, 5, 2, XP_C52, XP_S52, 4, 4);
    t = xp_tesral_term(t, g, 5, 4, XP_C54, XP_S54, 0, -3);
    t = xp_tesral_term(t, g, 5, 4, XP_C54, XP_S54, 1, -1);
    t = xp_tesral_term(t, g, 5, 4, XP_C54, XP_S54, 2, 1);
    t = xp_tesral_term(t, g, 5, 4, XP_C54, XP_S54, 3, 3);
    t = xp_tesral_term(t, g, 5, 4, XP_C54, XP_S54, 4, 5);
    t = xp_tesral_term(t, g, 5, 4, XP_C54, XP_S54, 5, 7);
    return t;
}

// Resonance type 3: (l, m) and the resonant (p, q) of each harmonic.
fn xp_tesral_type3(g: XpTesseralArgs) -> XpTesseralSum {
    var t = XpTesseralSum(XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf), false);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 0, -2);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 1, 0);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 2, 2);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 3, 4);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 0, -3);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 1, -1);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 2, 1);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 3, 3);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 4, 5);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 0, -4);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 1, -2);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 2, 0);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 3, 2);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 4, 4);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 1, -3);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 2, -1);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 3, 1);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 4, 3);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 5, 5);
    return t;
}

// Resonance type 4: (l, m) and the resonant (p, q) of each harmonic.
fn xp_tesral_type4(g: XpTesseralArgs) -> XpTesseralSum {
    var t = XpTesseralSum(XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf), false);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 0, -1);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 1, 1);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 2, 3);
    t = xp_tesral_term(t, g, 3, 3, XP_C33, XP_S33, 3, 5);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 0, -2);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 1, 0);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 2, 2);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 3, 4);
    t = xp_tesral_term(t, g, 4, 3, XP_C43, XP_S43, 4, 6);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 0, -3);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 1, -1);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 2, 1);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 3, 3);
    t = xp_tesral_term(t, g, 5, 3, XP_C53, XP_S53, 4, 5);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 0, -4);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 1, -2);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 2, 0);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 3, 2);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 4, 4);
    t = xp_tesral_term(t, g, 6, 3, XP_C63, XP_S63, 5, 6);
    return t;
}

fn xp_tesral(k: XpKep, resonance_type: i32, offset: u32, len: u32, theta: f64) -> XpSix {
    let a = k.a;
    let sci = xp_sincos(k.i);
    // a^l for the degrees 2 to 6, exact products rather than a power function.
    let a2 = a * a;
    let a_pow = array<f64, 7>(1.0lf, a, a2, a2 * a, a2 * a2, a2 * a2 * a, a2 * a2 * a2);
    let g = XpTesseralArgs(k, XP_XKE / (a * xp_sqrt(a)), xp_sqrt(1.0lf - k.e * k.e), sci.sn, sci.cs, theta, offset,
                           len, a_pow);
    var t: XpTesseralSum;
    switch (resonance_type) {
        case 1: {
            t = xp_tesral_type1(g);
        }
        case 2: {
            t = xp_tesral_type2(g);
        }
        case 3: {
            t = xp_tesral_type3(g);
        }
        case 4: {
            t = xp_tesral_type4(g);
        }
        default: {
            t = XpTesseralSum(XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf), true);
        }
    }
    if (t.short) {
        return XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf);
    }
    let n = g.n;
    let e = k.e;
    let total = t.total;
    return XpSix(-1.5lf * (n / a) * total[0], total[1], total[2], e * (total[3] + total[4]), g.s * total[3],
                 total[3] + total[4] + total[5]);
}

// ---- Atmospheric drag: the Jacchia 1970 density of the model's table, averaged over
// the arc of the orbit below its height cut-off by a 13-point Gauss-Legendre rule. ----

var<private> XP_DRAG_HITE: array<f64, 8> = array<f64, 8>(0.0lf, 10.0lf, 90.0lf, 110.0lf, 160.0lf, 400.0lf, 1000.0lf, 1500.0lf);
var<private> XP_DRAG_DHT: array<f64, 8> = array<f64, 8>(1000.0lf, 5.0lf, 2.0lf, 5.0lf, 10.0lf, 20.0lf, 50.0lf, 100.0lf);
var<private> XP_DRAG_IHT: array<f64, 8> = array<f64, 8>(2.0lf, 3.0lf, 19.0lf, 29.0lf, 39.0lf, 63.0lf, 93.0lf, 103.0lf);
var<private> XP_DRAG_F_AMP: array<f64, 9> = array<f64, 9>(3941.23lf, 45065.1lf, 1125.51lf, 11732.2lf, 11696.1lf,
                                                          1367.0lf, 8881.53lf, 3213.79lf, 5106.98lf);
var<private> XP_DRAG_F_ALPHA: array<f64, 9> = array<f64, 9>(2.10492lf, 3.20864lf, 1.51623lf, 2.81733lf, 2.15674lf,
                                                            1.11698lf, 3.06443lf, 2.18364lf, 2.10492lf);
var<private> XP_DRAG_F_BETA: array<f64, 9> = array<f64, 9>(2.85759lf, 5.10803lf, 2.34156lf, 3.66706lf, 5.01571lf,
                                                           3.21707lf, 4.09606lf, 3.2952lf, 3.6753lf);
var<private> XP_DRAG_NODES: array<f64, 13> = array<f64, 13>(
    -0.9841830547185881lf, -0.9175983992229779lf, -0.8015780907333099lf, -0.6423493394403402lf,
    -0.44849275103644687lf, -0.2304583159551348lf, 0.0lf, 0.2304583159551348lf, 0.44849275103644687lf,
    0.6423493394403402lf, 0.8015780907333099lf, 0.9175983992229779lf, 0.9841830547185881lf);
var<private> XP_DRAG_WEIGHTS: array<f64, 13> = array<f64, 13>(
    0.04048400476531557lf, 0.0921214998377288lf, 0.13887351021978733lf, 0.17814598076194552lf,
    0.2078160475368885lf, 0.22628318026289737lf, 0.2325515532308739lf, 0.22628318026289737lf,
    0.2078160475368885lf, 0.17814598076194552lf, 0.13887351021978733lf, 0.0921214998377288lf,
    0.04048400476531557lf);

fn xp_drag_dent(column: i32, row: i32) -> f64 {
    return drag_dentbl[u32(112 * column + row)];
}

fn xp_is_leap_year(year: i32) -> bool {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// Day of year (from 1, with the fraction) and the year's length of a DS50 date.
struct XpDate {
    day: f64,
    days_in_year: f64,
    flux: f64,
    ap: f64,
}

fn xp_drag_date(ds50: f64) -> XpDate {
    var year = 1956;
    var day = 1.0lf;
    if (ds50 >= 2192.0lf) {
        // DS50 2192 is 1956 January 1, 0h. From 1956 to 2099 every fourth year is a leap
        // year (2000 included), so whole cycles of 1461 days count the years at once.
        let whole = xp_trunc(ds50 + 1.74e-9lf);
        let days = i32(whole) - 2192;
        let cycles = days / 1461;
        var rest = days - 1461 * cycles;
        year = 1956 + 4 * cycles;
        if (rest >= 366) {
            rest = rest - 366;
            let more = min(rest / 365, 2);
            year = year + 1 + more;
            rest = rest - 365 * more;
        }
        day = f64(rest) + 1.0lf + (ds50 - whole);
    }
    // Solar flux and geomagnetic index of the model's cycle fit.
    let y = (ds50 - 25567.0lf) / 365.2425lf;
    let cycles = xp_floor(y / 11.0lf);
    let yc = y - 11.0lf * cycles;
    let c = 7.0lf + cycles;
    var row = 8;
    if (c < 8.0lf) {
        row = ((i32(c) % 9) + 9) % 9;
    }
    let x = yc / 11.0lf;
    let seasonal = (1.0lf + 0.01671lf * xp_cos(XP_TWO_PI * (yc - xp_trunc(yc)))) / 0.999721lf;
    let flux = (XP_DRAG_F_AMP[row] * xp_pow(x, XP_DRAG_F_ALPHA[row]) * xp_pow(1.0lf - x, XP_DRAG_F_BETA[row]) + 70.0lf)
        * seasonal * seasonal;
    let ap = 8.0lf + 27.6558lf * xp_pow(x, 0.93682lf) * xp_pow(1.0lf - x, 0.92198lf);
    return XpDate(day, select(365.0lf, 366.0lf, xp_is_leap_year(year)), flux, ap);
}

fn xp_jacchia(date: XpDate, height: f64, sin_lat: f64, hour_angle: f64, geodetic_lat: f64, sun_dec: f64) -> f64 {
    let day = date.day;
    let diy = date.days_in_year;
    let flux = date.flux;
    let ap = date.ap;
    let phi = xp_asin(sin_lat);
    let tau = (day - 1.0lf) / diy + 0.1145lf * (xp_pow(0.5lf * (1.0lf + xp_sin((360.0lf * (day - 1.0lf) / diy + 342.3lf)
        * XP_DEGREE)), 2.16lf) - 0.5lf);
    var hp = hour_angle - 0.64577182lf + 0.10471976lf * xp_sin(hour_angle + 0.75049158lf);
    if (hp > XP_PI) {
        hp = hp - XP_TWO_PI;
    } else if (hp < -XP_PI) {
        hp = hp + XP_TWO_PI;
    }
    let s_theta = abs(xp_sin((sun_dec + phi) / 2.0lf));
    let c_eta = xp_cos((phi - sun_dec) / 2.0lf);
    let s25 = xp_pow(s_theta, 2.5lf);
    let ch = xp_cos(hp / 2.0lf);
    var temp = ap + 100.0lf * (1.0lf - xp_exp(-0.08lf * ap)) + 2.41lf
        + (0.349lf + 0.206lf * xp_sin((360.0lf * tau + 226.5lf) * XP_DEGREE)) * flux * xp_sin((720.0lf * tau + 247.6lf) * XP_DEGREE)
        + (383.0lf + 1.52lf * flux + 1.8lf * flux) * (1.0lf + 0.31lf * (s25 + (xp_pow(c_eta, 2.5lf) - s25) * ch * ch * ch));
    temp = clamp(temp, 600.0lf, 2000.0lf);
    var lower = 29;
    var upper = 29;
    var frac = 0.0lf;
    if (temp < 2000.0lf) {
        lower = 1 + i32(xp_floor((temp - 600.0lf) / 50.0lf));
        upper = lower + 1;
        frac = (temp - (550.0lf + 50.0lf * f64(lower))) / 50.0lf;
    }
    // The highest band whose base the height reaches (bases 0, 10, 90, 110, 160, 400,
    // 1000, 1500 km; below 10 km band 0).
    var band = 0;
    band = select(band, 1, height >= 10.0lf);
    band = select(band, 2, height >= 90.0lf);
    band = select(band, 3, height >= 110.0lf);
    band = select(band, 4, height >= 160.0lf);
    band = select(band, 5, height >= 400.0lf);
    band = select(band, 6, height >= 1000.0lf);
    band = select(band, 7, height >= 1500.0lf);
    let kk = min(112, i32(xp_trunc((height - XP_DRAG_HITE[band]) / XP_DRAG_DHT[band] + XP_DRAG_IHT[band] + 1e-5lf)));
    var log_density = 0.0lf;
    var seasonal = 0.0lf;
    if (kk != 2) {
        let r0 = kk - 2;
        let r1 = kk - 1;
        let v0 = xp_drag_dent(lower, r0) + frac * (xp_drag_dent(upper, r0) - xp_drag_dent(lower, r0));
        let v1 = xp_drag_dent(lower, r1) + frac * (xp_drag_dent(upper, r1) - xp_drag_dent(lower, r1));
        let h0 = xp_drag_dent(0, r0);
        let h1 = xp_drag_dent(0, r1);
        log_density = v0 + (height - h0) / (h1 - h0) * (v1 - v0);
        if (height > 90.0lf && height < 300.0lf) {
            let cg = xp_cos(geodetic_lat);
            seasonal = cg * cg * (height - 90.0lf) * xp_exp(-0.045lf * (height - 90.0lf))
                * xp_sin(XP_TWO_PI * (day - 1.0lf + 100.0lf) / diy) / 50.0lf;
            if (geodetic_lat < 0.0lf) {
                seasonal = -seasonal;
            }
        }
    }
    return xp_pow(10.0lf, log_density + seasonal + 3.0lf);
}

fn xp_positive_angle(a: f64) -> f64 {
    return select(a, a + XP_TWO_PI, a < 0.0lf);
}

// Density at a point at radius r (ER) with geocentric sin(latitude) and equatorial
// direction (xp, yp); sun is the Sun's unit vector.
fn xp_atmosphere(date: XpDate, r: f64, xp: f64, yp: f64, sin_phi: f64, sun: vec3<f64>) -> f64 {
    // Geodetic latitude and height.
    let e2 = (2.0lf - XP_FLATTENING) * XP_FLATTENING;
    let c = xp_sqrt(1.0lf - sin_phi * sin_phi);
    let phi = xp_asin(sin_phi);
    let sphi = xp_sin(phi);
    let w0 = xp_sqrt(1.0lf - e2 * sphi * sphi);
    let t = e2 * sin_phi * c / (1.0lf - e2 * c * c + w0 * (r - w0));
    let sp = xp_sin(phi + xp_atan(t));
    let w1 = xp_sqrt(1.0lf - e2 * sp * sp);
    let h_er = r / xp_sqrt(1.0lf + t * t) - w1;
    let phig = phi + xp_atan(e2 * sin_phi * c / (1.0lf - e2 * c * c + w1 * h_er));
    var height = XP_RE_KM * h_er;
    if (height > 2500.0lf) {
        return 1e-20lf;
    }
    height = max(height, 0.0lf);
    let dec = xp_asin(sun.z);
    let ra_point = xp_positive_angle(xp_atan2(yp, xp));
    let ra_sun = xp_positive_angle(xp_atan2(sun.y, sun.x));
    return xp_jacchia(date, height, sin_phi, xp_mod2pi(ra_point - ra_sun), phig, dec);
}

struct XpDrag {
    rates: XpSix,
    code: i32,
}

fn xp_sdrag(k: XpKep, sun: vec3<f64>, n: f64, drag_coeff: f64, epoch_ds50: f64, t: f64) -> XpDrag {
    var out = XpDrag(XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf), 0);
    let e = k.e;
    if (1.0lf - e * e <= 1e-12lf) {
        out.code = 10;
        return out;
    }
    if (n <= 0.0lf) {
        out.code = 9;
        return out;
    }
    let a = xp_pow_two_thirds(XP_XKE / n);
    let one_e2 = 1.0lf - e * e;
    let beta = xp_sqrt(one_e2);
    let rp = a * (1.0lf - e);
    let kj = XP_J2 / (4.0lf * a * one_e2);
    let sci = xp_sincos(k.i);
    let si = sci.sn;
    let ci = sci.cs;
    let k3 = kj * (3.0lf * ci * ci - 1.0lf);
    let w = XP_EARTH_ROTATION * one_e2 * beta / n;
    let wc = w * ci;
    let big_a = n * a / 2.0lf;
    let p = big_a * one_e2;
    let scw = xp_sincos(k.w);
    let sw = scw.sn;
    let cw = scw.cs;
    let hp = (rp - 1.0lf + XP_FLATTENING * si * si * sw * sw) * XP_RE_KM;
    var h_avg = 20.50484668637776lf;
    if (hp >= 90.0lf) {
        let h = min(hp, 900.0lf);
        h_avg = h * (-3.130124lf + h * (0.061710434lf + h * (-0.00034111266lf + h * (8.7321429e-7lf
            + h * (-1.122534e-9lf + h * (7.1123451e-13lf - 1.776575e-16lf * h))))));
    }
    h_avg = h_avg / XP_RE_KM;
    var nu_max = XP_PI;
    var q_len = 3189068.15lf;
    if (2.0lf * a * e > h_avg) {
        nu_max = xp_acos((e * rp - h_avg) / (e * rp + e * h_avg));
        q_len = nu_max * 3189068.15lf / XP_PI;
    }
    let drag_on = !xp_zero_exponent(drag_coeff);
    var date = XpDate(0.0lf, 365.0lf, 0.0lf, 0.0lf);
    if (drag_on) {
        date = xp_drag_date(t / 1440.0lf + epoch_ds50);
    }
    let sco = xp_sincos(k.node);
    let so = sco.sn;
    let co = sco.cs;
    var s = array<f64, 9>(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf);
    for (var j = 0; j < 13; j = j + 1) {
        let nu = XP_DRAG_NODES[j] * nu_max;
        let scn = xp_sincos(nu);
        let c = scn.cs;
        let sn = scn.sn;
        let g = 1.0lf + e * c;
        let cu = cw * c - sw * sn;
        let su = sw * c + cw * sn;
        let r = a * one_e2 / g + kj * si * si * (2.0lf * cu * cu - 1.0lf) - k3 - 2.0lf * beta * k3 / g
            - e * c * k3 / (1.0lf + beta);
        let sin_phi = si * su;
        let xq = co * cu - so * ci * su;
        let yq = so * cu + co * ci * su;
        var rho = 0.0lf;
        if (drag_on) {
            rho = xp_atmosphere(date, r, xq, yq, sin_phi, sun);
        }
        let v = xp_sqrt(1.0lf + 2.0lf * e * c + e * e - 2.0lf * wc + (1.0lf - sin_phi * sin_phi) * w * w / (g * g));
        let q = rho * v * XP_DRAG_WEIGHTS[j] / (g * g);
        let g2 = g * g;
        s[0] = s[0] + q;
        s[1] = s[1] + q * g;
        s[2] = s[2] + q * sn * (1.0lf - wc / g2);
        s[3] = s[3] + q * (e + c);
        s[4] = s[4] + q * sn / g;
        s[5] = s[5] + q * (g * c + e + c) / g2;
        s[6] = s[6] + q * cu * su / g2;
        s[7] = s[7] + q * sn * c / g2;
        s[8] = s[8] + q * cu * cu / g2;
    }
    let b = drag_coeff * q_len;
    out.rates[0] = 3.0lf * n * big_a * b * (s[1] + e * s[3] - wc * s[0]);
    out.rates[1] = b * p * (wc * s[5] - 2.0lf * s[3]);
    out.rates[2] = -b * p * w * si * s[8];
    out.rates[3] = b * (p * wc * e * (s[6] + s[7]) - 2.0lf * p * s[2]);
    out.rates[4] = -b * p * w * s[6];
    out.rates[5] = b * (p * wc * s[6] + (1.0lf - beta) * p * wc * s[7] + 2.0lf * p * beta * e * s[4]
        - 2.0lf * p * e * s[2] / (1.0lf + beta));
    return out;
}

// ---- Luni-solar rates: the orbit-averaged third-body terms, or (ls_mode 3, long
// periods) the instantaneous third-body acceleration at the satellite. ----

struct XpTrig {
    ci: f64,
    si: f64,
    co: f64,
    so: f64,
    cw: f64,
    sw: f64,
}

fn xp_trig(k: XpKep) -> XpTrig {
    let i = xp_sincos(k.i);
    let o = xp_sincos(k.node);
    let w = xp_sincos(k.w);
    return XpTrig(i.cs, i.sn, o.cs, o.sn, w.cs, w.sn);
}

// Sun and Moon strengths and their directions in the perifocal frame:
// ss, ss a/rs, P.sun, Q.sun, W.sun, P.moon, Q.moon, W.moon, sm, sm a/rm.
fn xp_ls_params(a: f64, t: XpTrig, ls: XpLs, n: f64) -> array<f64, 10> {
    let pv = vec3<f64>(t.co * t.cw - t.so * t.ci * t.sw, t.so * t.cw + t.co * t.ci * t.sw, t.si * t.sw);
    let qv = vec3<f64>(-t.co * t.sw - t.so * t.ci * t.cw, -t.so * t.sw + t.co * t.ci * t.cw, t.si * t.cw);
    let wv = vec3<f64>(t.so * t.si, -t.co * t.si, t.ci);
    let moon = vec3<f64>(ls[1], ls[2], ls[3]);
    let sun = vec3<f64>(ls[5], ls[6], ls[7]);
    let ars = a / ls[8];
    let arm = a / ls[4];
    let ss = n * XP_SUN_MASS * ars * ars * ars;
    let sm = n * XP_MOON_MASS * arm * arm * arm;
    return array<f64, 10>(ss, ss * ars, dot(pv, sun), dot(qv, sun), dot(wv, sun), dot(pv, moon), dot(qv, moon),
                          dot(wv, moon), sm, sm * arm);
}

// Third-body rates of one body, averaged over the orbit.
fn xp_pert3(k: XpKep, a_: f64, b_: f64, c_: f64, k2: f64, k3: f64) -> XpSix {
    let e = k.e;
    let inc = k.i;
    let w = k.w;
    let e2 = e * e;
    let q = 1.0lf - e2;
    let beta = xp_sqrt(q);
    let sw = xp_sin(w);
    let cw = xp_cos(w);
    let si = xp_sin(inc);
    let ci = xp_cos(inc);
    let h = k3 * (0.9375lf * e / beta) * c_;
    let b = 1.5lf * k2 / beta * c_;
    let o = 4.0lf * e2 + 1.0lf;
    let t = 10.0lf * q * a_ * b_;
    let v = 5.0lf * b_ * b_;
    let x = 5.0lf * (4.0lf * e2 + 3.0lf) * a_ * a_;
    let y = 4.0lf + 3.0lf * e2;
    let d = 0.9375lf * k3 * beta;
    let cc = (o * sw * a_ + q * cw * b_) * b - h * (x * sw + cw * t + sw * q * v - sw * y);
    let r1 = -7.5lf * e * beta * k2 * a_ * b_ - (y - 5.0lf * a_ * a_ * (6.0lf * e2 + 1.0lf) - 5.0lf * b_ * b_ * q) * b_ * d;
    let r2 = (o * a_ * cw - q * sw * b_) * b + h * (cw * y + sw * t - cw * q * v - x * cw);
    let vv = 1.5lf * e * beta * k2 * (4.0lf * a_ * a_ - b_ * b_ - 1.0lf) - a_ * (5.0lf * o * a_ * a_ + (1.0lf - 3.0lf * e2) * v - (9.0lf * e2 + 4.0lf)) * d;
    let r3 = vv + si * e * cc / (1.0lf + ci);
    let r5 = e * vv / (beta + 1.0lf) + 1.875lf * e * k3 * a_ * (15.0lf * b_ * b_ * q - 3.0lf * y + x) - 3.0lf * k2 * (o * a_ * a_ + b_ * b_ * q - (e2 + 2.0lf / 3.0lf)) + cc * si / (1.0lf + ci);
    return XpSix(0.0lf, r1, r2, r3, cc, r5);
}

fn xp_lsdotz(k: XpKep, ls: XpLs, n: f64) -> XpSix {
    let p = xp_ls_params(k.a, xp_trig(k), ls, n);
    let sun = xp_pert3(k, p[2], p[3], p[4], p[0], p[1]);
    let moon = xp_pert3(k, p[5], p[6], p[7], p[8], p[9]);
    return XpSix(sun[0] + moon[0], sun[1] + moon[1], sun[2] + moon[2], sun[3] + moon[3], sun[4] + moon[4],
                 sun[5] + moon[5]);
}

// The radial, transverse and normal unit vectors of an orbit at argument of latitude u,
// with the sine and cosine of the inclination and of u.
struct XpAxes {
    radial: vec3<f64>,
    transverse: vec3<f64>,
    normal: vec3<f64>,
    inclination: vec2<f64>,
    latitude: vec2<f64>,
}

fn xp_orbit_axes(node: f64, inc: f64, u: f64) -> XpAxes {
    let o = xp_sincos(node);
    let i = xp_sincos(inc);
    let w = xp_sincos(u);
    let radial = vec3<f64>(o.cs * w.cs - o.sn * i.cs * w.sn, o.sn * w.cs + o.cs * i.cs * w.sn, i.sn * w.sn);
    let transverse = vec3<f64>(-o.cs * w.sn - o.sn * i.cs * w.cs, -o.sn * w.sn + o.cs * i.cs * w.cs, i.sn * w.cs);
    return XpAxes(radial, transverse, vec3<f64>(o.sn * i.sn, -o.cs * i.sn, i.cs), vec2<f64>(i.sn, i.cs),
                  vec2<f64>(w.sn, w.cs));
}

fn xp_third_body(mu: f64, dist: f64, u: vec3<f64>, pos: vec3<f64>) -> vec3<f64> {
    let rb = dist * u;
    let d = rb - pos;
    let dn = xp_sqrt(dot(d, d));
    let rbn = xp_sqrt(dot(rb, rb));
    return mu * (d / (dn * dn * dn) - rb / (rbn * rbn * rbn));
}

fn xp_lsrate(k: XpKep, ls: XpLs, n: f64) -> XpSix {
    let a = k.a;
    let e = k.e;
    let big_e = xp_finde(k);
    let beta = xp_sqrt(1.0lf - e * e);
    let sce = xp_sincos(big_e);
    let den = 1.0lf - e * sce.cs;
    let sf = beta * sce.sn / den;
    let cf = (sce.cs - e) / den;
    let f = xp_mod2pi(xp_atan2(sf, cf));
    let r = a * den;
    let p = a * (1.0lf - e * e);
    let axes = xp_orbit_axes(k.node, k.i, k.w + f);
    let rhat = axes.radial;
    let what = axes.normal;
    let shat = axes.transverse;
    let si = axes.inclination.x;
    let ci = axes.inclination.y;
    let su = axes.latitude.x;
    let cu = axes.latitude.y;
    let pos = r * rhat;
    let acc = xp_third_body(XP_SUN_MASS, ls[8], vec3<f64>(ls[5], ls[6], ls[7]), pos)
        + xp_third_body(XP_MOON_MASS, ls[4], vec3<f64>(ls[1], ls[2], ls[3]), pos);
    let ke2 = XP_XKE * XP_XKE;
    let fr = ke2 * dot(acc, rhat);
    let fs = ke2 * dot(acc, shat);
    let fw = ke2 * dot(acc, what);
    let h = n * a * a * beta;
    let adot = (2.0lf / (n * beta)) * (e * sf * fr + (p / r) * fs);
    let r0 = -1.5lf * (n / a) * adot;
    let r1 = (beta / (a * n)) * (sf * fr + ((e * r + (r + p) * cf) / p) * fs);
    let r2 = r * cu * fw / h;
    let r4 = r * su * fw / h;
    let x = (beta / (a * n)) * ((r + p) * sf * fs / p - cf * fr);
    let r3 = x + e * si * r4 / (1.0lf + ci);
    let r5 = e * x / (beta + 1.0lf) - 2.0lf * r * fr / (a * a * n) + si * r4 / (1.0lf + ci);
    return XpSix(r0, r1, r2, r3, r4, r5);
}

// ---- Solar radiation pressure: rates averaged over the sunlit arc (shadow entry and
// exit from the cylinder condition, a quartic in cos(nu)). ----

// Acceleration in ER/min^2 at the Sun distance whose square (AU^2) is ls[9].
fn xp_rp_acceleration(rp_coeff: f64, ls: XpLs) -> f64 {
    return rp_coeff * 4.5e-6lf * 3600.0lf / (6378136.3lf * ls[9]);
}

// The four real roots by Ferrari's method; 999 marks a missing root.
fn xp_quartic_roots(c4: f64, c3: f64, c2: f64, c1: f64, c0: f64) -> vec4<f64> {
    var x = vec4<f64>(999.0lf, 999.0lf, 999.0lf, 999.0lf);
    if (abs(c4) < XP_MIN_NORMAL) {
        return x;
    }
    let b = c3 / c4;
    let s = b / 4.0lf;
    let q = c2 / c4;
    let p = q - 3.0lf * s * b + 6.0lf * s * s;
    let qq = 3.0lf * b * s * s - 4.0lf * s * s * s - 2.0lf * q * s + c1 / c4;
    let r = s * s * s * s - b * s * s * s + q * s * s - (c1 / c4) * s + c0 / c4;
    let p3 = (3.0lf * (p * p - 4.0lf * r) - 4.0lf * p * p) / 3.0lf;
    let q3 = (16.0lf * p * p * p - 18.0lf * p * (p * p - 4.0lf * r) - 27.0lf * qq * qq) / 27.0lf;
    let h = p3 * p3 * p3 / 27.0lf + q3 * q3 / 4.0lf;
    var t1 = 0.0lf;
    var t2 = 0.0lf;
    var t3 = 0.0lf;
    if (h > 0.0lf) {
        t1 = xp_cbrt(xp_sqrt(h) - q3 / 2.0lf) + xp_cbrt(-q3 / 2.0lf - xp_sqrt(h));
    } else if (xp_zero_exponent(h)) {
        t1 = 2.0lf * xp_cbrt(-q3 / 2.0lf);
        t2 = xp_cbrt(q3 / 2.0lf);
        t3 = t2;
    } else {
        let rho = 2.0lf * xp_sqrt(-p3 / 3.0lf);
        let kq = q3 / (2.0lf * xp_sqrt(-p3 * p3 * p3 / 27.0lf));
        let phi = xp_atan2(xp_sqrt(1.0lf - kq * kq), -kq) / 3.0lf;
        t1 = rho * xp_cos(phi);
        t2 = rho * xp_cos(phi + 2.0943951023931953lf);
        t3 = rho * xp_cos(phi + 4.1887902047863905lf);
    }
    let z = max(t1, max(t2, t3)) - 2.0lf * p / 3.0lf;
    if (z < 0.0lf) {
        return x;
    }
    let w = xp_sqrt(z);
    let d1 = z - 2.0lf * (p + z - qq / w);
    if (d1 >= 0.0lf) {
        x[0] = (xp_sqrt(d1) - w) / 2.0lf - s;
        x[1] = (-w - xp_sqrt(d1)) / 2.0lf - s;
    }
    let d2 = z - 2.0lf * (p + z + qq / w);
    if (d2 >= 0.0lf) {
        x[2] = (w + xp_sqrt(d2)) / 2.0lf - s;
        x[3] = (w - xp_sqrt(d2)) / 2.0lf - s;
    }
    return x;
}

fn xp_eccentric_from_true(nu: f64, e: f64) -> f64 {
    return xp_mod2pi(2.0lf * xp_atan(xp_sqrt((1.0lf - e) / (1.0lf + e)) * xp_tan(nu / 2.0lf)));
}

// The Sun's direction against the orbit, from the angles of the inclination, node and perigee.
fn xp_sun_terms(ci: f64, si: f64, an: vec2<f64>, aw: vec2<f64>, ls: XpLs) -> vec4<f64> {
    let lambda = xp_mod2pi(ls[10]);
    let eps = ls[11];
    let c = ci * 0.5lf + 0.5lf;
    let s = 0.5lf - ci * 0.5lf;
    let ce = xp_cos(eps);
    let se = xp_sin(eps);
    let cp = (1.0lf + ce) * 0.5lf;
    let sp = (1.0lf - ce) * 0.5lf;
    let al = xp_angle(lambda);
    let a = xp_ang_sub(al, aw);
    let am = xp_ang_sub(a, an);
    let ap = xp_ang_add(a, an);
    let b = xp_ang_add(al, aw);
    let bm = xp_ang_sub(b, an);
    let bp = xp_ang_add(b, an);
    let r0 = c * cp * am.y + s * sp * ap.y + 0.5lf * si * se * (a.y - b.y) + s * cp * bm.y + c * sp * bp.y;
    let r1 = c * cp * am.x + s * sp * ap.x + 0.5lf * si * se * (a.x + b.x) - s * cp * bm.x - c * sp * bp.x;
    let r2 = 0.5lf * (si * cp * (am.y - bm.y) + si * sp * (bp.y - ap.y) + ci * se * (b.y - a.y));
    let r3 = 0.5lf * (si * cp * (am.x + bm.x) - si * sp * (bp.x + ap.x) - ci * se * (b.x + a.x));
    return vec4<f64>(r0, r1, r2, r3);
}

// Shadow entry and exit found so far.
struct XpShadow {
    nu_in: f64,
    nu_out: f64,
    have_in: bool,
    have_out: bool,
}

// One candidate angle from a root of the shadow quartic: nu = acos(root), or 2 pi - nu.
fn xp_shadow_candidate(sh: XpShadow, root: f64, mirrored: bool, b1: f64, b2: f64, p: f64, e: f64) -> XpShadow {
    var out = sh;
    if ((sh.have_in && sh.have_out) || !(root < 900.0lf && abs(root) <= 1.0lf)) {
        return out;
    }
    var nu = xp_mod2pi(xp_acos(root));
    if (mirrored) {
        nu = xp_mod2pi(XP_TWO_PI - nu);
    }
    let p2 = p * p;
    // Fused forms, as the model evaluates them. Near a double root the residual sits at
    // the edge of the 1e-12 test, and the Ferrari roots there carry errors of the order of
    // the square root of the rounding: the last bits of sqrt or cbrt can move a candidate
    // across the test (seen as metres over a week on a LEO set). A crossing near perigee or
    // apogee (cos nu near +-1) is as fragile; there a candidate that misses the test by a
    // small residual takes one Newton step first, as on the CPU.
    var scn = xp_sincos(nu);
    var ds = fma(b1, scn.cs, b2 * scn.sn);
    var fs = 2.0lf * ds * p2 * (b2 * scn.cs - b1 * scn.sn) - 2.0lf * (1.0lf + e * scn.cs) * e * scn.sn;
    var residual = fma(ds * ds, p2, (1.0lf + e * scn.cs) * (1.0lf + e * scn.cs)) - p2;
    let step = residual / fs;
    if (abs(residual) - 1e-13lf >= 1e-12lf && abs(residual) < 1e-6lf && abs(step) <= 1e-4lf) {
        nu = xp_mod2pi(nu - step);
        scn = xp_sincos(nu);
        ds = fma(b1, scn.cs, b2 * scn.sn);
        fs = 2.0lf * ds * p2 * (b2 * scn.cs - b1 * scn.sn) - 2.0lf * (1.0lf + e * scn.cs) * e * scn.sn;
        residual = fma(ds * ds, p2, (1.0lf + e * scn.cs) * (1.0lf + e * scn.cs)) - p2;
    }
    if (!(ds < 0.0lf && abs(residual) - 1e-13lf < 1e-12lf)) {
        return out;
    }
    if (fs > 0.0lf) {
        out.nu_in = nu;
        out.have_in = true;
    } else {
        out.nu_out = nu;
        out.have_out = true;
    }
    return out;
}

// Contribution vector L', n', chi', psi', af', ag', e'.
struct XpRp {
    v: array<f64, 7>,
}

fn xp_rpdotz(k: XpKep, ls: XpLs, rp_coeff: f64) -> XpRp {
    let a = k.a;
    let e = k.e;
    let t = xp_trig(k);
    let ci = t.ci;
    let si = t.si;
    let co = t.co;
    let so = t.so;
    let cw = t.cw;
    let sw = t.sw;
    let sx = ls[5];
    let sy = ls[6];
    let sz = ls[7];
    let p = a * (1.0lf - e * e);
    let b1 = sx * (cw * co - ci * sw * so) + sy * (cw * so + ci * sw * co) + sz * sw * si;
    let b2 = sx * (-cw * so * ci - sw * co) + sy * (cw * co * ci - sw * so) + sz * cw * si;
    let u = 1.0lf / (p * p);
    let big_a = b2 * b2;
    let big_b = b1 * b1;
    let g = 1.0lf - big_a;
    let d = big_a - big_b;
    let e2 = e * e;
    let c4 = e2 * e2 * u * u - 2.0lf * u * d * e2 + (big_a + big_b) * (big_a + big_b);
    let c3 = 4.0lf * u * u * e2 * e - 4.0lf * u * d * e;
    let c2 = 6.0lf * u * u * e2 - 2.0lf * u * d - 2.0lf * u * e2 * g + 2.0lf * g * d - 4.0lf * big_a * big_b;
    let c1 = 4.0lf * u * u * e - 4.0lf * u * g * e;
    let c0 = u * u - 2.0lf * u * g + g * g;
    let roots = xp_quartic_roots(c4, c3, c2, c1, c0);
    // Candidates nu and 2 pi - nu of each root (a root outside [-1, 1] has no angle); the
    // entry (S rising) and exit among those on the night side of the cylinder's surface,
    // a later candidate of a kind replacing an earlier one, the search ending once both
    // are found.
    var sh = XpShadow(0.0lf, 0.0lf, false, false);
    sh = xp_shadow_candidate(sh, roots.x, false, b1, b2, p, e);
    sh = xp_shadow_candidate(sh, roots.y, false, b1, b2, p, e);
    sh = xp_shadow_candidate(sh, roots.z, false, b1, b2, p, e);
    sh = xp_shadow_candidate(sh, roots.w, false, b1, b2, p, e);
    sh = xp_shadow_candidate(sh, roots.x, true, b1, b2, p, e);
    sh = xp_shadow_candidate(sh, roots.y, true, b1, b2, p, e);
    sh = xp_shadow_candidate(sh, roots.z, true, b1, b2, p, e);
    sh = xp_shadow_candidate(sh, roots.w, true, b1, b2, p, e);
    let have_in = sh.have_in;
    let have_out = sh.have_out;
    let nu_in = sh.nu_in;
    let nu_out = sh.nu_out;
    var e_in = 0.0lf;
    var e_out = 0.0lf;
    if (have_in && have_out) {
        e_in = xp_eccentric_from_true(nu_in, e);
        e_out = xp_eccentric_from_true(nu_out, e);
    }
    let e1 = e_out;
    let e2a = select(e_in, e_in + XP_TWO_PI, e_in < e_out);
    let delta = e2a - e1;
    let small_interval = xp_mod2pi(abs(delta)) < 1e-12lf;
    let eta = xp_sqrt(1.0lf - e2);
    let n = XP_XKE / (a * xp_sqrt(a));
    let rt = xp_sun_terms(ci, si, vec2<f64>(so, co), vec2<f64>(sw, cw), ls);
    let r0 = rt.x;
    let r1 = rt.y;
    let r2 = rt.z;
    let r3 = rt.w;
    let kk = si / (1.0lf + ci);
    let f = xp_rp_acceleration(rp_coeff, ls);
    var aw: f64;
    var edot: f64;
    var x: f64;
    var y: f64;
    var bl: f64;
    var ndot: f64;
    if (small_interval) {
        let h1 = 1.5lf * eta * f / (n * a);
        let h2 = 1.5lf * e * f / (n * a * eta);
        aw = h1 * r0;
        edot = -h1 * r1;
        x = -h2 * r2;
        y = -h2 * r3;
        bl = -4.5lf * e * f * r0 / (n * a);
        ndot = 0.0lf;
    } else {
        let s2a = xp_sincos(e2a);
        let s1a = xp_sincos(e1);
        let s2b = xp_sincos(2.0lf * e2a);
        let s1b = xp_sincos(2.0lf * e1);
        let dc = s2a.cs - s1a.cs;
        let ds = s2a.sn - s1a.sn;
        let dc2 = s2b.cs - s1b.cs;
        let ds2 = s2b.sn - s1b.sn;
        let tt = XP_TWO_PI * n * a;
        let f1 = f / tt;
        let f2 = f / (tt * eta);
        let f3 = f * eta / tt;
        let uu = (e / 4.0lf) * dc2 - dc;
        let vv = ds * (1.0lf + e2) - 1.5lf * e * delta - (e / 4.0lf) * ds2;
        x = f1 * r3 * uu + f2 * r2 * vv;
        y = f2 * r3 * vv - f1 * r2 * uu;
        bl = f1 * r0 * (ds * (2.0lf * e2 + 5.0lf) - 4.5lf * e * delta - 1.25lf * e * ds2)
            - (dc - (e / 4.0lf) * dc2) * (5.0lf * eta / tt) * f * r1;
        aw = (0.25lf * dc2 - e * dc) * f1 * r1 + (1.5lf * delta - e * ds - 0.25lf * ds2) * f3 * r0;
        edot = -f3 * r1 * (0.25lf * ds2 + 1.5lf * delta - 2.0lf * e * ds) - (eta / (8.0lf * XP_PI * n * a)) * f * r0 * dc2;
        ndot = (eta * r1 * ds + r0 * dc) * (1.5lf / (a * XP_PI)) * f;
    }
    let c = aw + kk * e * x;
    let swo = xp_sincos(k.node + k.w);
    return XpRp(array<f64, 7>(aw * e / (1.0lf + eta) + bl + kk * x, ndot, (x * co + y * so) / (1.0lf + ci),
                              (y * co - x * so) / (1.0lf + ci), edot * swo.cs - c * swo.sn, c * swo.cs + edot * swo.sn,
                              edot));
}

// ---- Mean-element rates and the integration step. ----

// Error codes: 2 eccentricity above 1, 3 mean motion not positive, 9 and 10 from drag.
struct XpDerivs {
    rates: XpSix,
    code: i32,
}

fn xp_add_rot(out: ptr<function, XpSix>, r: XpSix, so: f64, co: f64, sw: f64, cw: f64, k: f64) {
    (*out)[0] = (*out)[0] + r[0];
    (*out)[1] = (*out)[1] + k * (so * r[2] + co * r[4]);
    (*out)[2] = (*out)[2] + k * (co * r[2] - so * r[4]);
    (*out)[3] = (*out)[3] + cw * r[1] - sw * r[3];
    (*out)[4] = (*out)[4] + sw * r[1] + cw * r[3];
    (*out)[5] = (*out)[5] + r[5];
}

fn xp_derivs(sat: XPSatMode1Params, t: f64, y: XpSix) -> XpDerivs {
    var out = XpDerivs(XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf), 0);
    let ls = xp_getlsdata(t / 1440.0lf + sat.epoch_ds50);
    let k = xp_reduced_kep(y);
    let n = y[0];
    let e = k.e;
    if (e > 1.0lf) {
        out.code = 2;
        return out;
    }
    if (n <= 0.0lf) {
        out.code = 3;
        return out;
    }
    let o = xp_sincos(k.node);
    let i = xp_sincos(k.i);
    let w = xp_sincos(k.w + k.node);
    let so = o.sn;
    let co = o.cs;
    let si = i.sn;
    let kr = 1.0lf / (1.0lf + i.cs);
    let sw = w.sn;
    let cw = w.cs;
    var rates = XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, n);
    xp_add_rot(&rates, xp_gdotz(k, n), so, co, sw, cw, kr);
    if (sat.include_tesral != 0u) {
        let theta = t * XP_EARTH_ROTATION + sat.tesral_epoch_phase;
        xp_add_rot(&rates, xp_tesral(k, sat.resonance_type, sat.tesseral_offset, sat.tesseral_len, theta), so, co, sw,
                   cw, kr);
    }
    let sun = vec3<f64>(ls[5], ls[6], ls[7]);
    if (sat.include_drag != 0u) {
        let drag = xp_sdrag(k, sun, n, sat.drag_coeff, sat.epoch_ds50, t);
        if (drag.code != 0) {
            out.code = drag.code;
            return out;
        }
        let d = drag.rates;
        let s = d[3] + e * d[4];
        rates[0] = rates[0] + d[0];
        rates[1] = rates[1] + kr * (so * d[2] + co * si * d[4]);
        rates[2] = rates[2] + kr * (co * d[2] - so * si * d[4]);
        rates[3] = rates[3] + cw * d[1] - sw * s;
        rates[4] = rates[4] + sw * d[1] + cw * s;
        rates[5] = rates[5] + d[4] + d[5];
    }
    if (sat.ls_mode == 3u) {
        xp_add_rot(&rates, xp_lsrate(k, ls, n), so, co, sw, cw, kr);
    } else {
        xp_add_rot(&rates, xp_lsdotz(k, ls, n), so, co, sw, cw, kr);
    }
    if (sat.include_rp != 0u) {
        let q = xp_rpdotz(k, ls, sat.rp_coeff).v;
        rates[0] = rates[0] + q[1];
        rates[1] = rates[1] + q[2];
        rates[2] = rates[2] + q[3];
        rates[3] = rates[3] + q[4];
        rates[4] = rates[4] + q[5];
        rates[5] = rates[5] + q[0];
    }
    out.rates = rates;
    return out;
}

// One node of the integration: the six elements, their rates and the time (minutes).
struct XpNode {
    y: XpSix,
    dy: XpSix,
    t: f64,
}

fn xp_stage(y: XpSix, h: f64, f: XpSix) -> XpSix {
    return XpSix(y[0] + h * f[0], y[1] + h * f[1], y[2] + h * f[2], y[3] + h * f[3], y[4] + h * f[4],
                 y[5] + h * f[5]);
}

// a x + b y, element by element.
fn xp_combine(a: f64, x: XpSix, b: f64, y: XpSix) -> XpSix {
    return XpSix(a * x[0] + b * y[0], a * x[1] + b * y[1], a * x[2] + b * y[2], a * x[3] + b * y[3],
                 a * x[4] + b * y[4], a * x[5] + b * y[5]);
}
