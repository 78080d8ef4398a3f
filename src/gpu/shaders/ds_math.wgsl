// Double-single arithmetic: a value is the unevaluated sum hi + lo of two f32
// (about 48 significant bits). Every error term is written so that a compiler
// that reassociates floating point cannot cancel it: an fma anchors it, the
// operands of a two-sum are ordered by magnitude, and exact cancellation of the
// high parts has its own path. The exact product two_prod is appended by the
// host: the fma form where the device fuses, the split form where it does not.

alias ds = vec2<f32>;

const DS_ZERO: ds = vec2<f32>(0.0, 0.0);
const DS_ONE: ds = vec2<f32>(1.0, 0.0);
const DS_NEG_ONE: ds = vec2<f32>(-1.0, 0.0);
const DS_HALF: ds = vec2<f32>(0.5, 0.0);
const DS_TWO: ds = vec2<f32>(2.0, 0.0);
const DS_THREE: ds = vec2<f32>(3.0, 0.0);
const DS_PI: ds = vec2<f32>(3.1415927, -8.742278e-8);
const DS_TWO_PI: ds = vec2<f32>(6.2831855, -1.7484555e-7);

struct DsSinCos {
    sn: ds,
    cs: ds,
}

fn ds_set_thread_id(id: u32) {}

fn ds_from_f32(a: f32) -> ds { return vec2<f32>(a, 0.0); }

fn ds_to_f32(a: ds) -> f32 { return a.x + a.y; }

// Requires |a| >= |b|.
fn fast_two_sum(a: f32, b: f32) -> ds {
    let s = a + b;
    let e = fma(-s, 1.0, a) + b;
    return vec2<f32>(s, e);
}

fn two_sum(a: f32, b: f32) -> ds {
    var big = a;
    var small = b;
    if (abs(a) < abs(b)) {
        big = b;
        small = a;
    }
    return fast_two_sum(big, small);
}

fn two_prod_fma(a: f32, b: f32) -> ds {
    let p = a * b;
    let e = fma(a, b, -p);
    return vec2<f32>(p, e);
}

// Veltkamp split of an f32 into two 12-bit halves, exact without a fused multiply-add.
fn ds_split(a: f32) -> ds {
    let c = 4097.0 * a;
    let big = c - a;
    let hi = c - big;
    return vec2<f32>(hi, a - hi);
}

// Dekker's exact product from the split halves.
fn two_prod_split(a: f32, b: f32) -> ds {
    let p = a * b;
    let x = ds_split(a);
    let y = ds_split(b);
    let e = ((x.x * y.x - p) + x.x * y.y + x.y * y.x) + x.y * y.y;
    return vec2<f32>(p, e);
}

fn ds_add(a: ds, b: ds) -> ds {
    let s = two_sum(a.x, b.x);
    let t = two_sum(a.y, b.y);
    if (s.x == 0.0 && s.y == 0.0) {
        return fast_two_sum(t.x, t.y);
    }
    let u = fast_two_sum(s.x, s.y + t.x);
    return fast_two_sum(u.x, u.y + t.y);
}

fn ds_neg(a: ds) -> ds { return vec2<f32>(-a.x, -a.y); }

fn ds_sub(a: ds, b: ds) -> ds { return ds_add(a, vec2<f32>(-b.x, -b.y)); }

fn ds_abs(a: ds) -> ds {
    if (a.x < 0.0 || (a.x == 0.0 && a.y < 0.0)) {
        return ds_neg(a);
    }
    return a;
}

fn ds_mul(a: ds, b: ds) -> ds {
    let p = two_prod(a.x, b.x);
    let c1 = two_prod(a.x, b.y);
    let c2 = two_prod(a.y, b.x);
    let e = ((p.y + c1.x) + c2.x) + (c1.y + c2.y + a.y * b.y);
    return fast_two_sum(p.x, e);
}

fn ds_mul_f32(a: ds, s: f32) -> ds {
    let p = two_prod(a.x, s);
    return fast_two_sum(p.x, p.y + a.y * s);
}

fn ds_add_f32(a: ds, s: f32) -> ds {
    let r = two_sum(a.x, s);
    return fast_two_sum(r.x, r.y + a.y);
}

fn ds_div(a: ds, b: ds) -> ds {
    let q1 = a.x / b.x;
    let r1 = ds_sub(a, ds_mul_f32(b, q1));
    let q2 = r1.x / b.x;
    let r2 = ds_sub(r1, ds_mul_f32(b, q2));
    let q3 = r2.x / b.x;
    let s = fast_two_sum(q1, q2);
    return fast_two_sum(s.x, s.y + q3);
}

fn ds_is_negative(a: ds) -> bool { return a.x < 0.0 || (a.x == 0.0 && a.y < 0.0); }

fn ds_rem_euclid(a: ds, m: ds) -> ds {
    let q = floor(ds_to_f32(a) / ds_to_f32(m));
    var r = ds_sub(a, ds_mul_f32(m, q));
    if (ds_is_negative(r)) {
        r = ds_add(r, m);
    }
    return r;
}

fn ds_lt(a: ds, b: ds) -> bool { return a.x < b.x || (a.x == b.x && a.y < b.y); }
fn ds_le(a: ds, b: ds) -> bool { return a.x < b.x || (a.x == b.x && a.y <= b.y); }
fn ds_gt(a: ds, b: ds) -> bool { return a.x > b.x || (a.x == b.x && a.y > b.y); }
fn ds_ge(a: ds, b: ds) -> bool { return a.x > b.x || (a.x == b.x && a.y >= b.y); }

fn ds_sqrt(a: ds) -> ds {
    let s = sqrt(a.x);
    if (s == 0.0) {
        return DS_ZERO;
    }
    let t = two_prod(s, s);
    let residual = ds_sub(a, t);
    return fast_two_sum(s, residual.x / (2.0 * s));
}

// pi/2 in three f32 parts (Cody-Waite): k times each of the first two is exact as a
// double-single product, so the reduction loses nothing for the angles the kernels meet.
const PIO2_1: f32 = 1.5707964;
const PIO2_2: f32 = -4.371139e-08;
const PIO2_3: f32 = -1.7151245e-15;

fn ds_horner(acc: ds, s: ds, c: ds) -> ds { return ds_add(c, ds_mul(s, acc)); }

// Taylor series of sine and cosine for |r| <= pi/4 in double-single (1/n! as hi, lo
// pairs): the first omitted terms, r^17/17! and r^18/18!, are below 5e-17, well under
// the 48 bits a pair carries.
fn ds_sincos_kernel(r: ds) -> DsSinCos {
    let s = ds_mul(r, r);
    var p = vec2<f32>(-7.6471636e-13, -1.22007105e-20);
    p = ds_horner(p, s, vec2<f32>(1.6059044e-10, -5.3525265e-18));
    p = ds_horner(p, s, vec2<f32>(-2.5052108e-08, -4.417623e-16));
    p = ds_horner(p, s, vec2<f32>(2.7557319e-06, 3.7935712e-14));
    p = ds_horner(p, s, vec2<f32>(-1.984127e-04, 2.7255969e-12));
    p = ds_horner(p, s, vec2<f32>(8.333334e-03, -4.346172e-10));
    p = ds_horner(p, s, vec2<f32>(-1.6666667e-01, 4.967054e-09));
    p = ds_horner(p, s, DS_ONE);
    var q = vec2<f32>(4.7794773e-14, 7.625444e-22);
    q = ds_horner(q, s, vec2<f32>(-1.1470745e-11, -2.3722077e-19));
    q = ds_horner(q, s, vec2<f32>(2.0876756e-09, 1.1082839e-16));
    q = ds_horner(q, s, vec2<f32>(-2.755732e-07, 7.575112e-15));
    q = ds_horner(q, s, vec2<f32>(2.4801588e-05, -3.406996e-13));
    q = ds_horner(q, s, vec2<f32>(-1.3888889e-03, 3.3631094e-11));
    q = ds_horner(q, s, vec2<f32>(4.1666668e-02, -1.2417635e-09));
    q = ds_horner(q, s, vec2<f32>(-0.5, 0.0));
    q = ds_horner(q, s, DS_ONE);
    return DsSinCos(ds_mul(r, p), q);
}

// Sine and cosine to double-single accuracy: the angle less k pi/2 (k the nearest
// integer to a / (pi/2)), the series, then the quadrant. The native f32 functions are
// not used: their 1e-7 rad reached metres in SGP4 positions.
fn ds_sincos(a: ds) -> DsSinCos {
    let k = round((a.x + a.y) * 0.63661975);
    var r = ds_sub(a, two_prod(k, PIO2_1));
    r = ds_sub(r, two_prod(k, PIO2_2));
    r = ds_add_f32(r, -k * PIO2_3);
    let sc = ds_sincos_kernel(r);
    switch (i32(k) & 3) {
        case 0: {
            return sc;
        }
        case 1: {
            return DsSinCos(sc.cs, ds_neg(sc.sn));
        }
        case 2: {
            return DsSinCos(ds_neg(sc.sn), ds_neg(sc.cs));
        }
        default: {
            return DsSinCos(ds_neg(sc.cs), sc.sn);
        }
    }
}

fn ds_sin(a: ds) -> ds { return ds_sincos(a).sn; }

fn ds_cos(a: ds) -> ds { return ds_sincos(a).cs; }

// The native f32 atan2 of the high parts, corrected to first order for the low parts,
// then one Newton step on tan: the residual (y cos t - x sin t) / (x cos t + y sin t)
// is the remaining angle, so the error squares to well under the pair's precision.
fn ds_atan2(y: ds, x: ds) -> ds {
    let theta0 = atan2(y.x, x.x);
    let r2 = x.x * x.x + y.x * y.x;
    if (r2 == 0.0) {
        return ds_from_f32(theta0);
    }
    let theta = two_sum(theta0, (x.x * y.y - y.x * x.y) / r2);
    let sc = ds_sincos(theta);
    let num = ds_sub(ds_mul(y, sc.cs), ds_mul(x, sc.sn));
    let den = ds_add(ds_mul(x, sc.cs), ds_mul(y, sc.sn));
    if (den.x == 0.0) {
        return theta;
    }
    return ds_add(theta, ds_div(num, den));
}

// One Newton step on y^3 = a^2 from the native f32 power, the residual formed in
// double-single: an f32 residual would keep only the f32 power's 1e-8, which reached
// metres in the semi-major axis of a high orbit.
fn ds_pow_two_thirds(a: ds) -> ds {
    let y0 = pow(a.x, 0.6666667);
    if (y0 == 0.0) {
        return DS_ZERO;
    }
    let y3 = ds_mul_f32(two_prod(y0, y0), y0);
    let residual = ds_sub(ds_mul(a, a), y3);
    return fast_two_sum(y0, ds_to_f32(residual) / (3.0 * y0 * y0));
}
