// Fixed-step Gauss-Jackson 8 integration, one invocation per satellite: a Dormand-Prince
// 5(4) start-up of eight steps in the first chunk, then the Störmer-Cowell / Adams
// predict-evaluate-correct march, with a nine-point history handed to the next chunk.

struct GJ8Params {
    n_sats: u32,
    n_steps: u32,
    force_flags: u32,
    gravity_degree: u32,
    mu_hi: f32,
    mu_lo: f32,
    r_eq_hi: f32,
    r_eq_lo: f32,
    omega_earth: f32,
    mu_sun_hi: f32,
    mu_sun_lo: f32,
    mu_moon_hi: f32,
    mu_moon_lo: f32,
    srp_pressure_hi: f32,
    srp_pressure_lo: f32,
    au_km_hi: f32,
    au_km_lo: f32,
    earth_radius: f32,
    sun_radius: f32,
    h_hi: f32,
    h_lo: f32,
    gravity_buf_stride: u32,
    chunk_start_step: u32,
    total_n_steps: u32,
    startup_epoch_count: u32,
    do_rk4_startup: u32,
}

@group(0) @binding(0) var<storage, read> startup_buf: array<f64>;
@group(0) @binding(1) var<storage, read_write> output_buf: array<f64>;
@group(0) @binding(2) var<storage, read> gj8_sat_props: array<f32>;
@group(0) @binding(3) var<storage, read_write> history_out: array<f64>;

@group(1) @binding(0) var<storage, read> gj8_epoch_data: array<f32>;
@group(1) @binding(1) var<uniform> gj8_params: GJ8Params;
@group(1) @binding(2) var<storage, read> gj8_weights: array<f32>;
@group(1) @binding(3) var<storage, read_write> nrlm_inline_barrier: atomic<u32>;
@group(1) @binding(4) var<storage, read> gj8_density_table: array<f64>;

const W_STORMER: u32 = 0u;
const W_COWELL: u32 = 18u;
const W_BASHFORTH: u32 = 36u;
const W_MOULTON: u32 = 52u;
const W_DOPRI: u32 = 70u;
const POINT_STRIDE: u32 = 9u;
const SAT_STRIDE: u32 = 81u;

fn weight(first: u32, j: u32) -> f64 {
    return f64(gj8_weights[first + 2u * j]) + f64(gj8_weights[first + 2u * j + 1u]);
}

fn write_point(sat: u32, point: u32, r: vec3<f64>, v: vec3<f64>) {
    let o = (sat * gj8_params.total_n_steps + point) * 6u;
    output_buf[o] = r.x;
    output_buf[o + 1u] = r.y;
    output_buf[o + 2u] = r.z;
    output_buf[o + 3u] = v.x;
    output_buf[o + 4u] = v.y;
    output_buf[o + 5u] = v.z;
}

@compute @workgroup_size(GJ8_WG_SIZE, 1, 1)
fn gj8_propagate(@builtin(global_invocation_id) gid: vec3<u32>,
                 @builtin(local_invocation_index) lid: u32) {
    ds_set_thread_id(lid);
    let s = gid.x;
    if (s >= gj8_params.n_sats) { return; }
    let h = f64(gj8_params.h_hi) + f64(gj8_params.h_lo);
    var hr: array<vec3<f64>, 9>;
    var hv: array<vec3<f64>, 9>;
    var ha: array<vec3<f64>, 9>;
    if (gj8_params.do_rk4_startup != 0u) {
        var dp: array<f64, 20>;
        for (var i = 0u; i < 20u; i++) { dp[i] = weight(W_DOPRI, i); }
        var r = vec3<f64>(startup_buf[6u * s], startup_buf[6u * s + 1u], startup_buf[6u * s + 2u]);
        var v = vec3<f64>(startup_buf[6u * s + 3u], startup_buf[6u * s + 4u], startup_buf[6u * s + 5u]);
        // Stage derivatives k1..k6 of the current step (position: velocities, velocity: accelerations).
        var kr: array<vec3<f64>, 6>;
        var kv: array<vec3<f64>, 6>;
        // One force call site for the whole start-up keeps the compiled kernel small: evaluation q
        // is the initial point (q = 0), else stage 2..6 of step (q - 1) / 6 or that step's end.
        for (var q = 0u; q < 49u; q++) {
            var rq = r;
            var vq = v;
            var epoch = 0u;
            let i = (q - 1u) / 6u;
            let stage = (q - 1u) % 6u;
            if (q > 0u) {
                epoch = 1u + 5u * i + min(stage, 4u);
                if (stage < 5u) {
                    // a(stage + 2, j) for j = 1 .. stage + 1, row offset stage (stage + 1) / 2
                    let row = stage * (stage + 1u) / 2u;
                    var dr = vec3<f64>(0.0lf);
                    var dv = vec3<f64>(0.0lf);
                    for (var j = 0u; j <= stage; j++) {
                        dr += dp[row + j] * kr[j];
                        dv += dp[row + j] * kv[j];
                    }
                    rq = r + h * dr;
                    vq = v + h * dv;
                } else {
                    rq = r + h * (dp[15] * kr[0] + dp[16] * kr[2] + dp[17] * kr[3] + dp[18] * kr[4] + dp[19] * kr[5]);
                    vq = v + h * (dp[15] * kv[0] + dp[16] * kv[2] + dp[17] * kv[3] + dp[18] * kv[4] + dp[19] * kv[5]);
                }
            }
            let aq = forces(rq, vq, epoch, s);
            if (q == 0u || stage == 5u) {
                // A step end (or the initial point): a history point, and k1 of the next step.
                let p = select(i + 1u, 0u, q == 0u);
                r = rq;
                v = vq;
                hr[p] = r;
                hv[p] = v;
                ha[p] = aq;
                write_point(s, p, r, v);
                kr[0] = v;
                kv[0] = aq;
            } else {
                kr[stage + 1u] = vq;
                kv[stage + 1u] = aq;
            }
        }
    } else {
        for (var p = 0u; p < 9u; p++) {
            let b = s * SAT_STRIDE + p * POINT_STRIDE;
            hr[p] = vec3<f64>(startup_buf[b], startup_buf[b + 1u], startup_buf[b + 2u]);
            hv[p] = vec3<f64>(startup_buf[b + 3u], startup_buf[b + 4u], startup_buf[b + 5u]);
            ha[p] = vec3<f64>(startup_buf[b + 6u], startup_buf[b + 7u], startup_buf[b + 8u]);
        }
    }
    var st: array<f64, 9>;
    var co: array<f64, 9>;
    var ab: array<f64, 8>;
    var am: array<f64, 9>;
    for (var j = 0u; j < 9u; j++) {
        st[j] = weight(W_STORMER, j);
        co[j] = weight(W_COWELL, j);
        am[j] = weight(W_MOULTON, j);
    }
    for (var j = 0u; j < 8u; j++) { ab[j] = weight(W_BASHFORTH, j); }
    // Circular history: `head` is the newest slot.
    var head = 8u;
    for (var k = 0u; k < gj8_params.n_steps; k++) {
        let epoch = gj8_params.startup_epoch_count + gj8_params.chunk_start_step + k;
        let prev = (head + 8u) % 9u;
        var sum_s = vec3<f64>(0.0lf);
        var sum_ab = vec3<f64>(0.0lf);
        for (var j = 0u; j < 9u; j++) {
            let slot = (head + 9u - j) % 9u;
            sum_s += st[j] * ha[slot];
            if (j < 8u) { sum_ab += ab[j] * ha[slot]; }
        }
        let base_r = 2.0lf * hr[head] - hr[prev];
        let r_pred = base_r + h * h * sum_s;
        let v_pred = hv[head] + h * sum_ab;
        let a_pred = forces(r_pred, v_pred, epoch, s);
        var sum_c = co[0] * a_pred;
        var sum_m = am[0] * a_pred;
        for (var j = 1u; j < 9u; j++) {
            let slot = (head + 10u - j) % 9u;
            sum_c += co[j] * ha[slot];
            sum_m += am[j] * ha[slot];
        }
        let r_corr = base_r + h * h * sum_c;
        let v_corr = hv[head] + h * sum_m;
        head = (head + 1u) % 9u;
        hr[head] = r_corr;
        hv[head] = v_corr;
        ha[head] = a_pred;
        write_point(s, 9u + gj8_params.chunk_start_step + k, r_corr, v_corr);
    }
    for (var p = 0u; p < 9u; p++) {
        let slot = (head + 1u + p) % 9u;
        let b = s * SAT_STRIDE + p * POINT_STRIDE;
        history_out[b] = hr[slot].x;
        history_out[b + 1u] = hr[slot].y;
        history_out[b + 2u] = hr[slot].z;
        history_out[b + 3u] = hv[slot].x;
        history_out[b + 4u] = hv[slot].y;
        history_out[b + 5u] = hv[slot].z;
        history_out[b + 6u] = ha[slot].x;
        history_out[b + 7u] = ha[slot].y;
        history_out[b + 8u] = ha[slot].z;
    }
}
