// Fused SGP4-XP propagation, one invocation per satellite: the mean elements are
// integrated from the element epoch forward, then backward, and every output epoch
// is written as soon as the integration front passes it. Only the last two nodes
// are held, so memory does not grow with the span. Outputs are TEME position (km)
// and velocity (km/s) as double-single pairs; inputs arrive as f64 or double-single.

struct XPSatMode1Params {
    ls_mode: u32,
    include_drag: u32,
    include_tesral: u32,
    include_rp: u32,
    resonance_type: i32,
    tesseral_offset: u32,
    tesseral_len: u32,
    _pad2: u32,
    epoch_ds50: f64,
    drag_coeff: f64,
    rp_coeff: f64,
    initial_step: f64,
    tesral_epoch_phase: f64,
}

struct FusedParams {
    n_sats: u32,
    n_epochs: u32,
    _pad0: u32,
    _pad1: u32,
}

@group(0) @binding(0) var<storage, read> fused_seed_rows: array<f64>;
@group(0) @binding(1) var<storage, read> fused_sat_params: array<XPSatMode1Params>;
@group(0) @binding(2) var<storage, read> fused_ls_data: array<vec2<f32>>;
@group(0) @binding(3) var<storage, read> fused_epoch_minutes: array<vec2<f32>>;
@group(0) @binding(4) var<storage, read_write> fused_output: array<vec2<f32>>;
@group(0) @binding(5) var<storage, read_write> fused_errors: array<i32>;
@group(0) @binding(6) var<uniform> fused_params: FusedParams;
@group(0) @binding(7) var<storage, read> drag_dentbl: array<f64>;
@group(0) @binding(8) var<storage, read> tesseral_values: array<f64>;

const FUSED_SEED_STRIDE: u32 = 13u;
const FUSED_LS_ROW_DS: u32 = 14u;
const FUSED_OUT_ROW_DS: u32 = 6u;
const FUSED_MAX_STEPS: u32 = 100000000u;
const XP_VELOCITY_UNIT_KM_S: f64 = 7.905366149846075lf;

fn ds_value(v: vec2<f32>) -> f64 {
    return f64(v.x) + f64(v.y);
}

fn ds_of(v: f64) -> vec2<f32> {
    let hi = f32(v);
    return vec2<f32>(hi, f32(v - f64(hi)));
}

// ---- The output model: luni-solar and radiation-pressure periodics, then the J2
// short-period corrections and the TEME state. ----

struct XpPerodTerms {
    e: f64,
    beta: f64,
    sw: f64,
    cw: f64,
    h: f64,
    s1: f64,
    c1: f64,
    s2: f64,
    c2: f64,
    s3: f64,
    c3: f64,
    s4: f64,
    c4: f64,
}

// Long-period third-body corrections of one body at the eccentric anomaly of pt.
fn xp_perod3(pt: XpPerodTerms, k2: f64, k3: f64, a_: f64, b_: f64, c_: f64, n: f64) -> XpSix {
    let e = pt.e;
    let beta = pt.beta;
    let sw = pt.sw;
    let cw = pt.cw;
    let h = pt.h;
    let s1 = pt.s1;
    let c1 = pt.c1;
    let s2 = pt.s2;
    let c2 = pt.c2;
    let s3 = pt.s3;
    let c3 = pt.c3;
    let s4 = pt.s4;
    let c4 = pt.c4;
    let e2 = e * e;
    let e4 = e2 * e2;
    let q = 1.0lf - e2;
    let a2 = a_ * a_;
    let b2 = b_ * b_;
    let kk2 = k2 / n;
    let kk3 = k3 / n;
    let d = a2 - b2;
    let p = 5.0lf * b2 - 1.0lf;
    let qq = 5.0lf * b2 - 3.0lf;
    let t1 = 5.0lf * (a2 - 3.0lf * b2);
    let t2 = 5.0lf * (3.0lf * a2 - b2);
    let t3 = 10.0lf * a2 + 1.0lf - 5.0lf * b_;
    let g = 5.0lf * e * c1 - (e2 + 1.0lf) * c2 + (e / 3.0lf) * c3;
    let l = 1.5lf * kk3 * c_ / beta;

    let x1 = ((5.25lf * e2 + 0.75lf + e4) * 5.0lf * d + p * (5.25lf * e2 + 1.0lf + 0.75lf * e4)) * s1 - e2 * s1 * (0.625lf * p * (3.0lf * e2 + 4.0lf) + 3.125lf * d * (4.0lf * e2 + 3.0lf)) - e * s2 * (0.25lf * p * (4.0lf * e2 + 3.0lf) + 1.25lf * d * (3.0lf * e2 + 4.0lf)) + s3 * (5.0lf * d * (3.0lf * e2 + 1.0lf) + p * (3.0lf * e2 + e4)) / 12.0lf - (e / 32.0lf) * s4 * (5.0lf * d + p * e2) + 2.5lf * beta * a_ * b_ * ((e2 + 2.5lf) * e * c2 - (6.0lf * e2 + 1.0lf) * c1 - (2.0lf * e2 + 1.0lf) * c3 / 3.0lf + e * c4 / 8.0lf);
    let x2 = (e * beta / 8.0lf) * c2 * ((2.0lf * e2 + 3.0lf) * 5.0lf * d + p * (e2 + 6.0lf)) - (beta / 4.0lf) * c1 * ((2.0lf * e2 + 1.0lf) * 5.0lf * d + (3.0lf * e2 + 4.0lf) * p) - (beta / 12.0lf) * c3 * ((2.0lf * e2 + 1.0lf) * 5.0lf * d + 3.0lf * e2 * p) + (e * beta / 32.0lf) * c4 * (5.0lf * d + p * e2) + 10.0lf * a_ * b_ * q * ((e2 + 1.0lf) * s1 / 4.0lf - 0.625lf * e2 * s1 + e * s2 / 4.0lf - (e2 + 1.0lf) * s3 / 12.0lf + e * s4 / 32.0lf);
    let kc = kk2 * c_ / beta;
    let x3 = kc * (0.75lf * s2 * ((2.0lf * e2 + 1.0lf) * a_ * sw - b_ * cw * q) - 3.0lf * e * s1 * (0.25lf * b_ * cw * q + a_ * sw * (e2 + 2.75lf)) - 0.25lf * e * s3 * (a_ * sw - b_ * cw * q) + 0.75lf * beta * g * (b_ * sw + a_ * cw)) + 1.5lf * kc * e * s1 * (b_ * cw * q + a_ * sw * (4.0lf * e2 + 1.0lf));
    let x4 = 1.5lf * kk3 * b_ * (-0.25lf * e * c1 * (11.0lf * e2 + 65.0lf * a2 - 4.0lf - 100.0lf * a2 * e2 - 15.0lf * b2 + 15.0lf * e2 * b2) - 0.125lf * c2 * (2.0lf - 5.0lf * e2 - 4.0lf * e4 - 25.0lf * a2 + 40.0lf * a2 * e2 + 20.0lf * a2 * e4 + 5.0lf * b2 - 5.0lf * e2 * b2) - (e / 12.0lf) * c3 * (3.0lf * e2 - 15.0lf * a2 + 5.0lf * b2 - 5.0lf * e2 * b2) - c4 * (15.0lf * a2 - e2 - 10.0lf * e2 * a2 - 5.0lf * b2 + 5.0lf * e2 * b2) / 32.0lf) + 1.5lf * kk3 * a_ * beta * (0.25lf * e * s1 * (-36.0lf - 11.0lf * e2 + 65.0lf * a2 + 20.0lf * a2 * e2 - 15.0lf * b2 - 5.0lf * e2 * b2) + 0.125lf * e * s1 * (45.0lf * e2 + 20.0lf - 25.0lf * a2 - 100.0lf * a2 * e2 - 25.0lf * b2 + 75.0lf * e2 * b2) + 0.25lf * s2 * (7.0lf * e2 + 1.0lf - 5.0lf * a2 - 5.0lf * e2 * a2 + 10.0lf * b2 - 20.0lf * e2 * b2) + (e / 12.0lf) * s3 * (-5.0lf * a2 - e2 + 15.0lf * b2 + 5.0lf * e2 * b2) + s4 * (5.0lf * a2 - e2 - 15.0lf * b2 + 5.0lf * e2 * b2) / 32.0lf);
    let x5 = kk2 * beta * (0.25lf * e * s2 * (3.0lf * b2 - 1.0lf) + s1 * (0.75lf * b2 - 3.75lf * a2 + 1.0lf - e2 * (3.0lf * a2 - 1.0lf)) - 0.25lf * s3 * (b2 - a2) + (0.75lf * a_ * b_ / beta) * (c1 * (6.0lf - 11.0lf * e2) + e * (e2 + 1.0lf) * c2 - c3 * (2.0lf - e2) / 3.0lf)) + 1.5lf * kk2 * beta * e2 * s1 * (4.0lf * a2 - b2 - 1.0lf);
    let x6 = l * (sw * x1 + cw * x2);
    let y = 0.25lf * a_ * s1 * ((21.0lf * e2 + 3.0lf + 4.0lf * e4) * t1 + 3.0lf * p * (21.0lf * e2 + 4.0lf + 3.0lf * e4)) - 0.625lf * a_ * e2 * s1 * (t1 * (4.0lf * e2 + 3.0lf) + 3.0lf * p * (3.0lf * e2 + 4.0lf)) - 0.25lf * a_ * e * s2 * (t1 * (3.0lf * e2 + 4.0lf) + 3.0lf * p * (4.0lf * e2 + 3.0lf)) + (a_ / 12.0lf) * s3 * ((3.0lf * e2 + 1.0lf) * t1 + 3.0lf * p * (3.0lf * e2 + e4)) - (a_ * e / 32.0lf) * s4 * (t1 + 3.0lf * e2 * p) - 0.25lf * b_ * beta * c1 * (qq * (3.0lf * e2 + 4.0lf) + t2 * (6.0lf * e2 + 1.0lf)) + (b_ * e * beta / 8.0lf) * c2 * ((e2 + 6.0lf) * qq + t2 * (2.0lf * e2 + 5.0lf)) - (b_ * beta / 12.0lf) * c3 * (3.0lf * e2 * qq + t2 * (2.0lf * e2 + 1.0lf)) + (b_ * e * beta / 32.0lf) * c4 * (t2 + e2 * qq);
    let x7 = (1.125lf * k3 / beta) * (4.0lf * e * b_ * q * s2 * (1.0lf - 5.0lf * a2) + b_ * s1 * (3.0lf * e2 - 4.0lf + e4 + 5.0lf * a2 + 15.0lf * e2 * a2 + 5.0lf * b2 - 10.0lf * e2 * b2 + 5.0lf * e4 * b2 - 20.0lf * e4 * a2) + (b_ * q / 3.0lf) * s3 * (t2 + e2 * qq) + a_ * beta * c1 * ((4.0lf * e2 + 1.0lf) * t1 + p * (11.0lf * e2 + 4.0lf)) - 2.0lf * e * a_ * beta * c2 * (t1 + p * (e2 + 2.0lf)) + (a_ * beta / 3.0lf) * c3 * (t1 + 3.0lf * e2 * p));
    let x8 = kc * (0.75lf * s2 * (b_ * sw * q + a_ * cw * (2.0lf * e2 + 1.0lf)) - 3.0lf * e * s1 * (a_ * cw * (e2 + 2.75lf) - 0.25lf * b_ * sw * q) - 0.25lf * e * s3 * (b_ * sw * q + a_ * cw) + 0.75lf * beta * g * (b_ * cw - a_ * sw)) + 1.5lf * kc * e * s1 * (a_ * cw * (4.0lf * e2 + 1.0lf) - b_ * sw * q);
    let x9 = 1.5lf * kk3 * beta * (e * beta * a_ * c1 * (0.5lf * (4.0lf * e2 + 1.0lf) * t1 - 2.0lf * p) - 0.125lf * a_ * beta * c2 * ((2.0lf * e2 + 1.0lf) * t1 - (3.0lf * e2 + 2.0lf) * p) + (beta * e * a_ / 6.0lf) * c3 * t1 - (a_ * beta / 32.0lf) * c4 * (t1 + e2 * p) + 0.625lf * b_ * e * s1 * (t3 * (3.0lf * e2 + 4.0lf) - t2 * (4.0lf * e2 + 3.0lf)) + 0.25lf * b_ * e * s1 * (-24.0lf - 4.0lf * e2 + 90.0lf * a2 + 50.0lf * e2 * a2 + 10.0lf * b2 - 10.0lf * e2 * b2) + 0.25lf * b_ * s2 * (8.0lf * e2 - 1.0lf - 10.0lf * a2 + 5.0lf * b2 - 25.0lf * e2 * a2 + 10.0lf * e2 * b2) + (b_ * e / 12.0lf) * s3 * (3.0lf * t2 - (e2 + 3.0lf) * t3 + 3.0lf - 3.0lf * e2 + 15.0lf * a2 - 10.0lf * b2 + 5.0lf * e2 * b2) + (b_ / 32.0lf) * s4 * (e2 * t3 - t2));
    let x10 = 2.25lf * kk2 * beta * a_ * b_ * ((3.0lf * e2 + 2.0lf) * s1 - e * s2 + (2.0lf - e2) * s3 / 9.0lf) - 7.5lf * kk2 * beta * a_ * b_ * e2 * s1 + 0.25lf * kk2 * q * (e * c2 * (6.0lf * b2 - 3.0lf * a2 - 1.0lf) + 3.0lf * c1 * (a2 - 5.0lf * b2 + 4.0lf / 3.0lf) - c3 * (b2 - a2));
    let x11 = -3.0lf * k2 * (1.5lf * a_ * b_ * beta * s2 - 3.0lf * a_ * b_ * e * beta * s1 - e * c1 * (3.0lf * a2 - 1.0lf) + 0.25lf * c2 * (e2 * (3.0lf * b2 - 1.0lf) + 3.0lf * d));
    let p0 = x11 - x7;
    let p1 = x10 - x9;
    let p2 = x8 + l * (cw * x1 - sw * x2);
    let p3 = x5 + h * e * x3 + x4 + h * e * x6;
    let p4 = x6 + x3;
    let p5 = h * x6 + e * x4 / (beta + 1.0lf) - 3.0lf * kk3 * y + e * x5 / (beta + 1.0lf) - 5.25lf * kk2 * e * s1 * (q * b2 + a2 * (4.0lf * e2 + 1.0lf) - e2 - 2.0lf / 3.0lf) - 7.0lf * kk2 * (0.375lf * s2 * ((2.0lf * e2 + 1.0lf) * a2 - q * b2 - e2) - 1.5lf * e * s1 * (0.25lf * b2 * q + a2 * (e2 + 2.75lf) - 0.25lf * e2 - 1.0lf) - (e / 24.0lf) * s3 * (3.0lf * a2 - 3.0lf * b2 * q - e2) + 0.75lf * beta * a_ * b_ * g) + h * x3;
    return XpSix(p0, p1, p2, p3, p4, p5);
}

// Angles shared by the periodic corrections: inclination, node, perigee, longitude of
// perigee and eccentric anomaly, each as (sine, cosine).
struct XpAngles {
    inclination: vec2<f64>,
    node: vec2<f64>,
    perigee: vec2<f64>,
    longitude: vec2<f64>,
    anomaly: vec2<f64>,
}

fn xp_periodic_angles(k: XpKep, big_e: f64) -> XpAngles {
    return XpAngles(xp_angle(k.i), xp_angle(k.node), xp_angle(k.w), xp_angle(k.w + k.node), xp_angle(big_e));
}

// Luni-solar periodics of (n, e, i, e (w + node), sin(i) node, L).
fn xp_lsper(k: XpKep, an: XpAngles, n: f64, ls: XpLs) -> XpSix {
    let trig = XpTrig(an.inclination.y, an.inclination.x, an.node.y, an.node.x, an.perigee.y, an.perigee.x);
    let p = xp_ls_params(k.a, trig, ls, n);
    let p1 = an.anomaly;
    let p2 = xp_ang_add(p1, p1);
    let p3 = xp_ang_add(p2, p1);
    let p4 = xp_ang_add(p2, p2);
    let pt = XpPerodTerms(k.e, xp_sqrt(1.0lf - k.e * k.e), trig.sw, trig.cw, trig.si / (1.0lf + trig.ci), p1.x, p1.y,
                          p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
    let sun = xp_perod3(pt, p[0], p[1], p[2], p[3], p[4], n);
    let moon = xp_perod3(pt, p[8], p[9], p[5], p[6], p[7], n);
    return XpSix(sun[0] + moon[0], sun[1] + moon[1], sun[2] + moon[2], sun[3] + moon[3], sun[4] + moon[4],
                 sun[5] + moon[5]);
}

// Radiation-pressure periodics dL, dn, dchi, dpsi, daf, dag.
fn xp_radper(k: XpKep, an: XpAngles, n: f64, ls: XpLs, rp_coeff: f64) -> XpSix {
    let a = k.a;
    let e = k.e;
    let ci = an.inclination.y;
    let si = an.inclination.x;
    let eta = xp_sqrt(1.0lf - e * e);
    let rt = xp_sun_terms(ci, si, an.node, an.perigee, ls);
    let r0 = rt.x;
    let r1 = rt.y;
    let r2 = rt.z;
    let r3 = rt.w;
    let f = xp_rp_acceleration(rp_coeff, ls);
    let i_term = a * n * n;
    let j = f / (i_term * eta);
    let m0 = f * eta / i_term;
    let ae = an.anomaly;
    let a2e = xp_ang_add(ae, ae);
    let se = ae.x;
    let ce = ae.y;
    let s2e = a2e.x;
    let c2e = a2e.y;
    let g = se * (1.0lf - e * e / 2.0lf) - (e / 4.0lf) * s2e;
    let kk = (e / 4.0lf) * c2e - ce;
    let nn = (e / 2.0lf) * se;
    let li = j * (g * r2 + kk * eta * r3);
    let ln = j * (g * r3 - eta * r2 * kk);
    let o = m0 * (r0 * (nn - 0.25lf * s2e) + (0.25lf * c2e - e * ce) * r1 / eta);
    let dl = li * si / (1.0lf + ci) + (r0 * g + kk * eta * r1) * 5.0lf * f / i_term + e * o / (1.0lf + eta);
    let dn = (3.0lf * f / (n * a)) * (r0 * ce + eta * r1 * se);
    let so = an.node.x;
    let co = an.node.y;
    let dchi = (so * ln + co * li) / (1.0lf + ci);
    let dpsi = (co * ln - so * li) / (1.0lf + ci);
    let m2 = m0 * (r1 * (0.25lf * s2e - nn) + 0.25lf * c2e * r0);
    let g2 = (si / (1.0lf + ci)) * e * li + o;
    let cw = an.longitude.y;
    let sw = an.longitude.x;
    return XpSix(dl, dn, dchi, dpsi, -(m2 * cw + sw * g2), -m2 * sw + cw * g2);
}

// J2 short-period corrections: r, dr, di, du, drdot, drfdot, dnode.
fn xp_sandper(k: XpKep, sin_f: f64, cos_f: f64, beta: f64) -> array<f64, 7> {
    let a = k.a;
    let e = k.e;
    let nk = XP_XKE / (a * xp_sqrt(a));
    let sci = xp_sincos(k.i);
    let ci = sci.cs;
    let si = sci.sn;
    let c2 = ci * ci;
    let q = 1.0lf - e * e;
    let g = 3.0lf * c2 - 1.0lf;
    let p = q * a;
    let kj = 0.0002706566708882875lf / p;
    let big_a = kj / p;
    let f = xp_mod2pi(xp_atan2(sin_f, cos_f));
    let r = p / (1.0lf + e * cos_f);
    let c = (f - k.m) + e * sin_f;
    let norm = xp_sqrt(sin_f * sin_f + cos_f * cos_f);
    var af = xp_angle(f);
    if (norm > 0.0lf) {
        af = vec2<f64>(sin_f / norm, cos_f / norm);
    }
    let aw = xp_angle(k.w);
    let a2w = xp_ang_add(aw, aw);
    let a2u = xp_ang_add(xp_ang_add(a2w, af), af);
    let a2wf = xp_ang_add(a2w, af);
    let a2uf = xp_ang_add(a2u, af);
    let x = 3.0lf * a2u.y + e * (3.0lf * a2wf.y + a2uf.y);
    let ar = a / r;
    let dr = kj * ((1.0lf - c2) * a2u.y - g * (1.0lf + e * cos_f / (1.0lf + beta) + 2.0lf * r / (beta * a)));
    let di = si * ci * big_a * x;
    let du = big_a * (sin_f * g * (1.0lf - beta) * (cos_f + e / (1.0lf + beta)) + 0.5lf * (1.0lf - 7.0lf * c2) * a2u.x
        + e * ((2.0lf - 5.0lf * c2) * a2wf.x - c2 * a2uf.x) - 3.0lf * (1.0lf - 5.0lf * c2) * c);
    let drdot = beta * (-2.0lf * nk * ar * ar * kj * (1.0lf - c2) * a2u.x
        + g * kj * e * nk * sin_f * (1.0lf / (beta * q) + ar * ar / (1.0lf + beta)));
    let drfdot = beta * (nk * a * ar * si * si * big_a * x - nk * ar * ar * dr);
    let dnode = -big_a * ci * (6.0lf * c - 3.0lf * a2u.x - e * (3.0lf * a2wf.x + a2uf.x));
    return array<f64, 7>(r, dr, di, du, drdot, drfdot, dnode);
}

struct XpState6 {
    r: vec3<f64>,
    v: vec3<f64>,
    ok: bool,
}

// The TEME state of mean elements y at an output epoch with its luni-solar row.
fn xp_output_state(sat: XPSatMode1Params, y: XpSix, ls: XpLs) -> XpState6 {
    var out = XpState6(vec3<f64>(0.0lf), vec3<f64>(0.0lf), false);
    let k = xp_reduced_kep(y);
    if (y[0] <= 1e-12lf || k.e >= 1.0lf) {
        return out;
    }
    var lp = XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf);
    var q = XpSix(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf);
    let rp_on = sat.include_rp != 0u;
    if (sat.ls_mode != 3u || rp_on) {
        let e0 = xp_finde(k);
        let an = xp_periodic_angles(k, xp_mod2pi(xp_atan2(xp_sin(e0), xp_cos(e0))));
        if (sat.ls_mode != 3u) {
            let p = xp_lsper(k, an, y[0], ls);
            let so = an.node.x;
            let co = an.node.y;
            let kr = 1.0lf / (1.0lf + an.inclination.y);
            let sw = an.longitude.x;
            let cw = an.longitude.y;
            lp = XpSix(p[0], kr * (so * p[2] + co * p[4]), kr * (co * p[2] - so * p[4]), cw * p[1] - sw * p[3],
                       sw * p[1] + cw * p[3], p[5]);
        }
        if (rp_on) {
            q = xp_radper(k, an, y[0], ls, sat.rp_coeff);
        }
    }
    let yc = XpSix((lp[0] + y[0]) + q[1], (lp[1] + y[1]) + q[2], (lp[2] + y[2]) + q[3], (lp[3] + y[3]) + q[4],
                   (lp[4] + y[4]) + q[5], (lp[5] + y[5]) + q[0]);
    let kc = xp_reduced_kep(yc);
    let ec = xp_finde(kc);
    let e = kc.e;
    let a = kc.a;
    let beta = xp_sqrt(1.0lf - e * e);
    let sce = xp_sincos(ec);
    let d = 1.0lf - e * sce.cs;
    let cf = (sce.cs - e) / d;
    let sf = beta * sce.sn / d;
    let s7 = xp_sandper(kc, sf, cf, beta);
    let f = xp_mod2pi(xp_atan2(sf, cf));
    let node = kc.node + s7[6];
    let u = xp_mod2pi(f + kc.w + s7[3]);
    let r = s7[0] + s7[1];
    if (r <= 0.0lf) {
        return out;
    }
    let inc = kc.i + s7[2];
    let n = yc[0];
    let rdot = (n * e * a * sf / beta + s7[4]) / XP_XKE;
    let rfdot = (n * a * a * beta / (a * beta * beta / (1.0lf + e * cf)) + s7[5]) / XP_XKE;
    let axes = xp_orbit_axes(node, inc, u);
    out.r = r * axes.radial * XP_RE_KM;
    out.v = (rdot * axes.radial + rfdot * axes.transverse) * XP_VELOCITY_UNIT_KM_S;
    out.ok = true;
    return out;
}

// ---- The fused integration. ----

fn fused_minutes(s: u32, e: u32) -> f64 {
    return ds_value(fused_epoch_minutes[s * fused_params.n_epochs + e]);
}

// Writes the cell (s, e) from the bracket [left, right]; false when the state has no
// positive semi-latus rectum (code 7).
fn fused_emit(sat: XPSatMode1Params, s: u32, e: u32, left: XpNode, right: XpNode) -> bool {
    let t = fused_minutes(s, e);
    var y = right.y;
    if (abs(t - right.t) >= 1e-10lf) {
        // Cubic Hermite between the nodes with their rates; linear when that gives n <= 0.
        let h = right.t - left.t;
        let x = (t - left.t) / h;
        let h00 = (x - 1.0lf) * (x - 1.0lf) * (2.0lf * x + 1.0lf);
        let h10 = h * x * (x - 1.0lf) * (x - 1.0lf);
        let h11 = h * x * x * (x - 1.0lf);
        y = xp_combine(1.0lf, xp_combine(h00, left.y, h10, left.dy), 1.0lf,
                       xp_combine(1.0lf - h00, right.y, h11, right.dy));
        if (y[0] <= 0.0lf) {
            y = xp_combine(1.0lf - x, left.y, x, right.y);
        }
    }
    let cell = s * fused_params.n_epochs + e;
    let r = cell * FUSED_LS_ROW_DS;
    let ls = XpLs(ds_value(fused_ls_data[r]), ds_value(fused_ls_data[r + 1u]), ds_value(fused_ls_data[r + 2u]),
                  ds_value(fused_ls_data[r + 3u]), ds_value(fused_ls_data[r + 4u]), ds_value(fused_ls_data[r + 5u]),
                  ds_value(fused_ls_data[r + 6u]), ds_value(fused_ls_data[r + 7u]), ds_value(fused_ls_data[r + 8u]),
                  ds_value(fused_ls_data[r + 9u]), ds_value(fused_ls_data[r + 10u]),
                  ds_value(fused_ls_data[r + 11u]), ds_value(fused_ls_data[r + 12u]),
                  ds_value(fused_ls_data[r + 13u]));
    let state = xp_output_state(sat, y, ls);
    if (!state.ok) {
        return false;
    }
    let base = cell * FUSED_OUT_ROW_DS;
    fused_output[base] = ds_of(state.r.x);
    fused_output[base + 1u] = ds_of(state.r.y);
    fused_output[base + 2u] = ds_of(state.r.z);
    fused_output[base + 3u] = ds_of(state.v.x);
    fused_output[base + 4u] = ds_of(state.v.y);
    fused_output[base + 5u] = ds_of(state.v.z);
    return true;
}

// The first epoch at or after the element epoch (the epochs ascend); n_epochs when none.
fn fused_first_forward(s: u32) -> i32 {
    let n_epochs = i32(fused_params.n_epochs);
    var first = n_epochs;
    for (var e = n_epochs - 1; e >= 0; e = e - 1) {
        if (fused_minutes(s, u32(e)) >= 0.0lf) {
            first = e;
        }
    }
    return first;
}

// One flat loop drives both phases: each pass emits one epoch, evaluates one
// Runge-Kutta stage, or turns to the backward phase. The rates and the output model
// are thus called from one place each (the compiler inlines every call site), and the
// control flow stays free of nested loops.
@compute @workgroup_size(64, 1, 1)
fn xp_fused(@builtin(global_invocation_id) gid: vec3<u32>) {
    let s = gid.x;
    if (s >= fused_params.n_sats) {
        return;
    }
    let n_epochs = i32(fused_params.n_epochs);
    let sat = fused_sat_params[s];
    let b = s * FUSED_SEED_STRIDE;
    let seed = XpNode(
        XpSix(fused_seed_rows[b], fused_seed_rows[b + 1u], fused_seed_rows[b + 2u], fused_seed_rows[b + 3u],
              fused_seed_rows[b + 4u], fused_seed_rows[b + 5u]),
        XpSix(fused_seed_rows[b + 6u], fused_seed_rows[b + 7u], fused_seed_rows[b + 8u], fused_seed_rows[b + 9u],
              fused_seed_rows[b + 10u], fused_seed_rows[b + 11u]),
        fused_seed_rows[b + 12u]);
    // Forward from the first epoch at or after the element epoch, backward from the one
    // before it.
    let first_forward = fused_first_forward(s);
    var forward = true;
    var cursor = first_forward;
    var advance = 1;
    var dir = 1.0lf;
    var left = seed;
    var right = seed;
    var steps = 0u;
    var stage = 0;
    var h = 0.0lf;
    var k1 = seed.dy;
    var k3 = seed.dy;
    var y_new = seed.y;
    var code = 0;
    var emit_failed = false;
    var finished = false;
    loop {
        if (stage == 0 && (cursor < 0 || cursor >= n_epochs)) {
            if (!forward) {
                finished = true;
                break;
            }
            // The backward phase, from the seed again: the epochs before the element epoch,
            // latest first.
            forward = false;
            cursor = first_forward - 1;
            advance = -1;
            dir = -1.0lf;
            left = seed;
            right = seed;
            steps = 0u;
        } else if (stage == 0 && abs(fused_minutes(s, u32(cursor))) <= abs(right.t)) {
            // The bracket reaches the next epoch (at the seed only an epoch at t = 0).
            if (!fused_emit(sat, s, u32(cursor), left, right)) {
                emit_failed = true;
            }
            cursor = cursor + advance;
        } else {
            if (stage == 0) {
                steps = steps + 1u;
                if (steps > FUSED_MAX_STEPS) {
                    code = 203;
                    break;
                }
                // Two revolutions, or 95 minutes for the long periods.
                h = 95.0lf;
                if (sat.ls_mode != 3u) {
                    h = 12.566370614359172lf / right.y[0];
                }
                h = h * dir;
                if (!(abs(h) > 0.0lf && abs(h) < 1e300lf)) {
                    code = 201;
                    break;
                }
            }
            // The model's third-order Runge-Kutta step from the right node (its rates the
            // first stage; the second stage is evaluated for its failure code only), then the
            // rates at the new node.
            var ts = right.t + h;
            var ys = right.y;
            switch (stage) {
                case 0: {
                    ts = right.t + 0.375lf * h;
                    ys = xp_stage(right.y, 0.375lf * h, right.dy);
                }
                case 1: {
                    ts = right.t + 0.5625lf * h;
                    ys = xp_stage(right.y, 0.5625lf * h, k1);
                }
                case 2: {
                    ts = right.t + 0.78125lf * h;
                    ys = xp_stage(right.y, h, xp_combine(-0.18601190476190477lf, right.dy, 0.9672619047619048lf, k1));
                }
                default: {
                    y_new = xp_stage(right.y, h, xp_combine(1.0lf, xp_combine(0.37606837606837606lf, k1,
                        0.16444444444444445lf, right.dy), 0.4594871794871795lf, k3));
                    ys = y_new;
                }
            }
            let d = xp_derivs(sat, ts, ys);
            if (d.code != 0) {
                code = d.code;
                break;
            }
            if (stage == 0) {
                k1 = d.rates;
            } else if (stage == 2) {
                k3 = d.rates;
            } else if (stage == 3) {
                left = right;
                right = XpNode(y_new, d.rates, ts);
            }
            stage = (stage + 1) % 4;
        }
    }
    // A loop left early without a failure (a driver's cap on loop iterations) is code 204,
    // never a success with epochs unwritten. A state that could not be formed (code 7)
    // fails the satellite even when both phases end well.
    if (code == 0 && !finished) {
        code = 204;
    }
    if (code == 0 && emit_failed) {
        code = 7;
    }
    fused_errors[s] = code;
}
