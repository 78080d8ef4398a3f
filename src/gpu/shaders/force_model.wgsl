// Force terms of the GPU Gauss-Jackson 8 integrator, in native f64: normalised Pines
// gravity with an altitude-dependent degree cap, Sun and Moon (Battin's form), degree-2
// solid tides, radiation pressure with a conical shadow, and the drag term of the drag
// section placed between this text and the integrator.

const FLAG_GRAVITY: u32 = 1u;
const FLAG_DRAG: u32 = 2u;
const FLAG_SRP: u32 = 4u;
const FLAG_SHADOW: u32 = 8u;
const FLAG_SUN_THIRD: u32 = 16u;
const FLAG_MOON_THIRD: u32 = 32u;
const FLAG_TIDES: u32 = 64u;
const FLAG_DRAG_NRLMSISE: u32 = 128u;

const EPOCH_STRIDE: u32 = 48u;
const PINES_D: u32 = 36u;
const PINES_TESSERAL: u32 = 70u;
const PINES_H: u32 = 2734u;
const LEG_ROW: u32 = 40u;

@group(2) @binding(0) var<storage, read> gravity_c: array<f64>;
@group(2) @binding(1) var<storage, read> gravity_s: array<f64>;
@group(2) @binding(2) var<storage, read> pines_norm: array<f64>;
@group(2) @binding(3) var<storage, read> nrlm_coeff: array<f32>;

// sqrt in f64: an f32 seed and two Newton steps (the driver has no f64 sqrt everywhere).
fn f64_sqrt(x: f64) -> f64 {
    if (x <= 0.0lf) { return 0.0lf; }
    var y = f64(sqrt(f32(x)));
    y = 0.5lf * (y + x / y);
    y = 0.5lf * (y + x / y);
    return y;
}

fn f64_norm(v: vec3<f64>) -> f64 { return f64_sqrt(dot(v, v)); }

fn ds_to_f64(p: vec2<f32>) -> f64 { return f64(p.x) + f64(p.y); }

fn epoch_pair(epoch: u32, index: u32) -> f64 {
    let b = epoch * EPOCH_STRIDE + index;
    return f64(gj8_epoch_data[b]) + f64(gj8_epoch_data[b + 1u]);
}

struct EpochForces {
    rot: array<f64, 9>,
    sun: vec3<f64>,
    moon: vec3<f64>,
}

fn read_epoch(epoch: u32) -> EpochForces {
    var out: EpochForces;
    for (var i = 0u; i < 9u; i++) { out.rot[i] = epoch_pair(epoch, 2u * i); }
    out.sun = vec3<f64>(epoch_pair(epoch, 18u), epoch_pair(epoch, 20u), epoch_pair(epoch, 22u));
    out.moon = vec3<f64>(epoch_pair(epoch, 24u), epoch_pair(epoch, 26u), epoch_pair(epoch, 28u));
    return out;
}

fn rot_apply(r: array<f64, 9>, v: vec3<f64>) -> vec3<f64> {
    return vec3<f64>(r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
                     r[6] * v.x + r[7] * v.y + r[8] * v.z);
}

fn rot_apply_t(r: array<f64, 9>, v: vec3<f64>) -> vec3<f64> {
    return vec3<f64>(r[0] * v.x + r[3] * v.y + r[6] * v.z, r[1] * v.x + r[4] * v.y + r[7] * v.z,
                     r[2] * v.x + r[5] * v.y + r[8] * v.z);
}

// The degree cap of the CPU force model's radius table.
fn adaptive_gravity_order(radius_km: f32) -> u32 {
    if (radius_km < 10000.0) { return 36u; }
    if (radius_km < 15000.0) { return 30u; }
    if (radius_km < 20000.0) { return 25u; }
    if (radius_km < 30000.0) { return 15u; }
    if (radius_km < 40000.0) { return 10u; }
    return 8u;
}

fn pines_alpha(n: u32) -> f64 { return pines_norm[(n - 2u) * 2u]; }
fn pines_beta(n: u32) -> f64 { return pines_norm[(n - 2u) * 2u + 1u]; }
fn pines_gamma(n: u32, m: u32, d: u32) -> f64 {
    if (m >= d) { return 0.0lf; }
    return pines_norm[PINES_TESSERAL + (n * PINES_D + m) * 2u];
}
fn pines_delta(n: u32, m: u32, d: u32) -> f64 {
    if (m >= d) { return 0.0lf; }
    return pines_norm[PINES_TESSERAL + (n * PINES_D + m) * 2u + 1u];
}
fn pines_h(n: u32, m: u32) -> f64 { return pines_norm[PINES_H + n * 37u + m]; }

// Body-fixed harmonic acceleration (point mass excluded) to degree d. The Legendre rows
// rotate among three slots (row n % 3); entry n + 2 of the row being written is cleared
// first so that later reads see the recurrence's zero.
fn pines_gravity(p: vec3<f64>, mu: f64, r_eq: f64, d: u32, stride: u32) -> vec3<f64> {
    let u = p / r_eq;
    let rho = f64_norm(u);
    if (rho == 0.0lf || d < 2u) { return vec3<f64>(0.0lf); }
    let xh = u.x / rho;
    let yh = u.y / rho;
    let eps = u.z / rho;
    let scale = (mu / (r_eq * r_eq)) / (rho * rho);
    var leg: array<f64, 120>;
    var ct: array<f64, 38>;
    var st: array<f64, 38>;
    let sqrt3 = 1.7320508075688772lf;
    leg[0] = 1.0lf;
    leg[LEG_ROW] = sqrt3 * eps;
    leg[LEG_ROW + 1u] = sqrt3;
    ct[0] = 1.0lf;
    st[0] = 0.0lf;
    ct[1] = xh;
    st[1] = yh;
    var sum_h = 0.0lf;
    var sum_gm = 0.0lf;
    var sum_j = 0.0lf;
    var sum_k = 0.0lf;
    var w = 1.0lf / rho;
    for (var n = 2u; n <= d; n++) {
        w = w / rho;
        let cur = (n % 3u) * LEG_ROW;
        let p1 = ((n - 1u) % 3u) * LEG_ROW;
        let p2 = ((n - 2u) % 3u) * LEG_ROW;
        // Entry n + 2 of this row is read as zero by row n + 2 (the slot last held row n - 3).
        leg[cur + n + 2u] = 0.0lf;
        leg[cur] = pines_alpha(n) * eps * leg[p1] - pines_beta(n) * leg[p2];
        leg[cur + 1u] = pines_gamma(n, 0u, d) * leg[p2 + 1u] + pines_delta(n, 0u, d) * leg[p1];
        leg[cur + 2u] = pines_gamma(n, 1u, d) * leg[p2 + 2u] + pines_delta(n, 1u, d) * leg[p1 + 1u];
        ct[n] = ct[1] * ct[n - 1u] - st[1] * st[n - 1u];
        st[n] = st[1] * ct[n - 1u] + ct[1] * st[n - 1u];
        let c0 = gravity_c[n * stride];
        var hn = pines_h(n, 0u) * leg[cur + 1u] * c0;
        var gn = f64(n + 1u) * leg[cur] * c0;
        var jn = 0.0lf;
        var kn = 0.0lf;
        for (var m = 1u; m <= n; m++) {
            if (m < d && m < n) {
                leg[cur + m + 1u] = pines_gamma(n, m, d) * leg[p2 + m + 1u] + pines_delta(n, m, d) * leg[p1 + m];
            } else {
                leg[cur + m + 1u] = 0.0lf;
            }
            let c = gravity_c[n * stride + m];
            let s = gravity_s[n * stride + m];
            let b = ct[m] * c + st[m] * s;
            let bp = ct[m - 1u] * c + st[m - 1u] * s;
            let ap = st[m - 1u] * c - ct[m - 1u] * s;
            let pnm = leg[cur + m];
            hn += pines_h(n, m) * leg[cur + m + 1u] * b;
            gn += f64(n + m + 1u) * pnm * b;
            jn += f64(m) * pnm * bp;
            kn -= f64(m) * pnm * ap;
        }
        sum_h += w * hn;
        sum_gm += w * gn;
        sum_j += w * jn;
        sum_k += w * kn;
    }
    let lambda = sum_gm + eps * sum_h;
    return -scale * vec3<f64>(lambda * xh - sum_j, lambda * yh - sum_k, lambda * eps - sum_h);
}

fn point_mass_accel(r: vec3<f64>, mu: f64) -> vec3<f64> {
    let d = f64_norm(r);
    if (d == 0.0lf) { return vec3<f64>(0.0lf); }
    return -mu * r / (d * d * d);
}

// Battin's form of the third-body perturbation in Earth radii, free of the
// cancellation of the direct and indirect terms.
fn third_body_accel(r: vec3<f64>, body: vec3<f64>, mu_body: f64, mu: f64, r_eq: f64) -> vec3<f64> {
    let rp = r / r_eq;
    let sp = body / r_eq;
    let s2 = dot(sp, sp);
    if (s2 == 0.0lf) { return vec3<f64>(0.0lf); }
    let dp = sp - rp;
    let dn = f64_norm(dp);
    if (dn == 0.0lf) { return vec3<f64>(0.0lf); }
    let q = dot(rp, rp - 2.0lf * sp) / s2;
    let opq = 1.0lf + q;
    let f = q * (3.0lf + 3.0lf * q + q * q) / (1.0lf + opq * f64_sqrt(opq));
    return -(mu_body / mu) / (dn * dn * dn) * (rp + f * sp) * (mu / (r_eq * r_eq));
}

struct TideTerms {
    c20: f64,
    c21: f64,
    s21: f64,
    c22: f64,
    s22: f64,
}

fn geocentric_angles(p: vec3<f64>) -> vec4<f64> {
    // (sin φ, cos φ, cos λ, sin λ)
    let r = f64_norm(p);
    let rho = f64_sqrt(p.x * p.x + p.y * p.y);
    var cl = 1.0lf;
    var sl = 0.0lf;
    if (rho > 0.0lf) {
        cl = p.x / rho;
        sl = p.y / rho;
    }
    return vec4<f64>(p.z / r, rho / r, cl, sl);
}

fn add_tide_body(t: TideTerms, body: vec3<f64>, mu_body: f64, mu: f64, r_eq: f64) -> TideTerms {
    var out = t;
    let rb = f64_norm(body);
    if (rb <= 0.0lf) { return out; }
    let a = geocentric_angles(body);
    let sphi = a.x;
    let cos2 = max(1.0lf - sphi * sphi, 0.0lf);
    let cphi = f64_sqrt(cos2);
    let p20 = 0.5lf * 2.23606797749979lf * (3.0lf * sphi * sphi - 1.0lf);
    let p21 = 3.872983346207417lf * sphi * cphi;
    let p22 = 0.5lf * 3.872983346207417lf * cos2;
    let q = r_eq / rb;
    let c = (mu_body / mu) * q * q * q;
    let c2l = a.z * a.z - a.w * a.w;
    let s2l = 2.0lf * a.w * a.z;
    out.c20 += 0.30190lf / 5.0lf * c * p20;
    out.c21 += 0.29830lf / 5.0lf * c * p21 * a.z;
    out.s21 += 0.29830lf / 5.0lf * c * p21 * a.w;
    out.c22 += 0.3010299956639812lf / 5.0lf * c * p22 * c2l;
    out.s22 += 0.3010299956639812lf / 5.0lf * c * p22 * s2l;
    return out;
}

fn solid_tide_accel(r_teme: vec3<f64>, e: EpochForces, mu_sun: f64, mu_moon: f64, mu: f64, r_eq: f64) -> vec3<f64> {
    let p = rot_apply(e.rot, r_teme);
    var t = TideTerms(0.0lf, 0.0lf, 0.0lf, 0.0lf, 0.0lf);
    t = add_tide_body(t, rot_apply(e.rot, e.sun), mu_sun, mu, r_eq);
    t = add_tide_body(t, rot_apply(e.rot, e.moon), mu_moon, mu, r_eq);
    let r = f64_norm(p);
    if (r == 0.0lf) { return vec3<f64>(0.0lf); }
    let a = geocentric_angles(p);
    let sphi = a.x;
    let cos2 = max(1.0lf - sphi * sphi, 0.0lf);
    let cphi = f64_sqrt(cos2);
    let cl = a.z;
    let sl = a.w;
    let c2l = cl * cl - sl * sl;
    let s2l = 2.0lf * sl * cl;
    let p20 = 0.5lf * 2.23606797749979lf * (3.0lf * sphi * sphi - 1.0lf);
    let p21 = 3.872983346207417lf * sphi * cphi;
    let p22 = 0.5lf * 3.872983346207417lf * cos2;
    let t0 = t.c20;
    let t1 = t.c21 * cl + t.s21 * sl;
    let t2 = t.c22 * c2l + t.s22 * s2l;
    let q = r_eq / r;
    let k = (mu / r) * q * q;
    let u = k * (p20 * t0 + p21 * t1 + p22 * t2);
    // dP/dφ of the three functions
    let dp20 = 2.23606797749979lf * 3.0lf * sphi * cphi;
    let dp21 = 3.872983346207417lf * (cphi * cphi - sphi * sphi);
    let dp22 = -3.872983346207417lf * sphi * cphi;
    let du_dphi = k * (dp20 * t0 + dp21 * t1 + dp22 * t2);
    let dt1 = -t.c21 * sl + t.s21 * cl;
    let dt2 = 2.0lf * (-t.c22 * s2l + t.s22 * c2l);
    let du_dlam = k * (p21 * dt1 + p22 * dt2);
    var acc = (-3.0lf * u / r) * (p / r);
    let rho = f64_sqrt(p.x * p.x + p.y * p.y);
    if (rho > 0.0lf) {
        let phi_hat = vec3<f64>(-p.z * p.x / (r * rho), -p.z * p.y / (r * rho), rho / r);
        acc += (du_dphi / r) * phi_hat;
        acc += (du_dlam / (rho * rho)) * vec3<f64>(-p.y, p.x, 0.0lf);
    }
    return rot_apply_t(e.rot, acc);
}

// Lit fraction of the Sun's disc (conical umbra and penumbra), in f32.
fn shadow_function(r_sat: vec3<f64>, r_sun: vec3<f64>, earth_radius: f32, sun_radius: f32) -> f32 {
    let sat = vec3<f32>(r_sat);
    let sun = vec3<f32>(r_sun);
    if (length(sun) <= 1e-12) { return 1.0; }
    let a = sun - sat;
    let b = -sat;
    let la = length(a);
    let lb = length(b);
    if (lb <= earth_radius || la <= sun_radius) { return 0.0; }
    let theta = acos(clamp(dot(a, b) / (la * lb), -1.0, 1.0));
    if (theta <= 1e-12) { return 1.0; }
    let rho_e = asin(earth_radius / lb);
    let rho_s = asin(sun_radius / la);
    if (theta - rho_e + rho_s <= 1e-10) { return 0.0; }
    if (theta - rho_e - rho_s < -1e-10) {
        let c1 = clamp((theta * theta + rho_s * rho_s - rho_e * rho_e) / (2.0 * theta * rho_s), -1.0, 1.0);
        let c2 = clamp((theta * theta + rho_e * rho_e - rho_s * rho_s) / (2.0 * theta * rho_e), -1.0, 1.0);
        let overlap = rho_s * rho_s * (acos(c1) - c1 * sqrt(max(1.0 - c1 * c1, 0.0)))
            + rho_e * rho_e * (acos(c2) - c2 * sqrt(max(1.0 - c2 * c2, 0.0)));
        return clamp(1.0 - overlap / (3.14159265358979 * rho_s * rho_s), 0.0, 1.0);
    }
    return 1.0;
}

fn srp_accel(r: vec3<f64>, sun: vec3<f64>, nu: f64, pressure: f64, cr: f64, am: f64, au_km: f64) -> vec3<f64> {
    let d = r - sun;
    let dn = f64_norm(d);
    if (dn == 0.0lf) { return vec3<f64>(0.0lf); }
    let q = au_km / dn;
    return nu * pressure * cr * am * 1e-3lf * q * q * d / dn;
}

// Drag from a density (kg/m^3) against the atmosphere co-rotating with the Earth.
fn drag_from_density(pos_teme: vec3<f64>, vel_teme: vec3<f64>, rot: array<f64, 9>, density: f64, cd: f32,
                     am_drag: f32, omega_earth: f32) -> vec3<f64> {
    if (density == 0.0lf) { return vec3<f64>(0.0lf); }
    let p = rot_apply(rot, pos_teme);
    let w = rot_apply(rot, vel_teme);
    let om = f64(omega_earth);
    let v_rel = w - vec3<f64>(-om * p.y, om * p.x, 0.0lf);
    let vn = f64_norm(v_rel);
    if (vn == 0.0lf) { return vec3<f64>(0.0lf); }
    return rot_apply_t(rot, -0.5lf * density * f64(cd) * f64(am_drag) * 1e3lf * vn * v_rel);
}

fn forces(r: vec3<f64>, v: vec3<f64>, epoch: u32, sat: u32) -> vec3<f64> {
    let flags = gj8_params.force_flags;
    let e = read_epoch(epoch);
    let mu = ds_to_f64(vec2<f32>(gj8_params.mu_hi, gj8_params.mu_lo));
    let r_eq = ds_to_f64(vec2<f32>(gj8_params.r_eq_hi, gj8_params.r_eq_lo));
    var acc = vec3<f64>(0.0lf);
    if ((flags & FLAG_GRAVITY) != 0u) {
        let d = min(gj8_params.gravity_degree, adaptive_gravity_order(f32(f64_norm(r))));
        acc += point_mass_accel(r, mu);
        acc += rot_apply_t(e.rot, pines_gravity(rot_apply(e.rot, r), mu, r_eq, d, gj8_params.gravity_buf_stride));
    }
    let mu_sun = ds_to_f64(vec2<f32>(gj8_params.mu_sun_hi, gj8_params.mu_sun_lo));
    let mu_moon = ds_to_f64(vec2<f32>(gj8_params.mu_moon_hi, gj8_params.mu_moon_lo));
    if ((flags & FLAG_SUN_THIRD) != 0u) { acc += third_body_accel(r, e.sun, mu_sun, mu, r_eq); }
    if ((flags & FLAG_MOON_THIRD) != 0u) { acc += third_body_accel(r, e.moon, mu_moon, mu, r_eq); }
    if ((flags & FLAG_TIDES) != 0u) { acc += solid_tide_accel(r, e, mu_sun, mu_moon, mu, r_eq); }
    let props = vec4<f32>(gj8_sat_props[4u * sat], gj8_sat_props[4u * sat + 1u], gj8_sat_props[4u * sat + 2u],
                          gj8_sat_props[4u * sat + 3u]);
    if ((flags & FLAG_SRP) != 0u) {
        var nu = 1.0lf;
        if ((flags & FLAG_SHADOW) != 0u) {
            nu = f64(shadow_function(r, e.sun, gj8_params.earth_radius, gj8_params.sun_radius));
        }
        if (nu > 0.0lf) {
            let pressure = ds_to_f64(vec2<f32>(gj8_params.srp_pressure_hi, gj8_params.srp_pressure_lo));
            let au = ds_to_f64(vec2<f32>(gj8_params.au_km_hi, gj8_params.au_km_lo));
            acc += srp_accel(r, e.sun, nu, pressure, f64(props.z), f64(props.w), au);
        }
    }
    if ((flags & FLAG_DRAG) != 0u && (flags & FLAG_DRAG_NRLMSISE) != 0u) {
        let b = epoch * EPOCH_STRIDE;
        var ep: NrlmEpoch;
        ep.doy = gj8_epoch_data[b + 31u];
        ep.sec = gj8_epoch_data[b + 32u];
        ep.f107a = gj8_epoch_data[b + 33u];
        ep.f107 = gj8_epoch_data[b + 34u];
        for (var i = 0u; i < 7u; i++) { ep.ap_a[i] = gj8_epoch_data[b + 35u + i]; }
        var rot_ds: array<vec2<f32>, 9>;
        for (var i = 0u; i < 9u; i++) {
            rot_ds[i] = vec2<f32>(gj8_epoch_data[b + 2u * i], gj8_epoch_data[b + 2u * i + 1u]);
        }
        acc += nrlm_drag_accel(r, v, rot_ds, ep, props.x, props.y, gj8_params.omega_earth, r_eq, epoch, sat);
    }
    return acc;
}
