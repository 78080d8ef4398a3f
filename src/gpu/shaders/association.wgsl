// Scores every (observation, satellite) pair of an association in f64 and emits the
// pairs that pass the association tiers, with the largest graded component as the rank
// score and the worst component's tier. The host makes the association one-to-one and
// recomputes the residuals; records past max_results are counted but not stored.

struct AssociationParams {
    n_observations: u32,
    n_sats: u32,
    total_pairs: u32,
    max_results: u32,
    groups_x: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
}

@group(0) @binding(0) var<storage, read> observation_meta: array<vec4<u32>>;
@group(0) @binding(1) var<storage, read> observation_data: array<f64>;
@group(0) @binding(2) var<storage, read> collection_data: array<f64>;
@group(0) @binding(3) var<storage, read> state_data: array<f64>;
@group(0) @binding(4) var<storage, read> state_valid: array<u32>;
@group(0) @binding(5) var<storage, read> thresholds: array<f64>;
@group(0) @binding(6) var<storage, read_write> result_meta: array<vec4<u32>>;
@group(0) @binding(7) var<storage, read_write> result_scores: array<f64>;
@group(0) @binding(8) var<storage, read_write> result_count: atomic<u32>;
@group(0) @binding(9) var<uniform> params: AssociationParams;

const WORKGROUP_SIZE: u32 = 256u;
const OBS_STRIDE: u32 = 24u;
const COLLECTION_STRIDE: u32 = 7u;
const STATE_STRIDE: u32 = 6u;

const CONF_LOW: u32 = 0u;
const CONF_MEDIUM: u32 = 1u;
const CONF_HIGH: u32 = 2u;
const CONF_REJECT: u32 = 99u;

const MASK_RA: u32 = 1u;
const MASK_DEC: u32 = 2u;
const MASK_RANGE: u32 = 4u;
const MASK_RANGE_RATE: u32 = 8u;
const MASK_RA_RATE: u32 = 16u;
const MASK_DEC_RATE: u32 = 32u;
const MASK_SIGNAL: u32 = 64u;
const MASK_FDOA: u32 = 128u;
const MASK_TX_FREQ: u32 = 256u;
const MASK_OBSERVER_VELOCITY: u32 = 512u;
const MASK_DIRECTION: u32 = 1024u;
const MASK_SECONDARY_VELOCITY: u32 = 2048u;
const MASK_TDOA: u32 = 4096u;

const RATE_EPS: f64 = 1.0e-9lf;
const SPEED_OF_LIGHT_KM_PER_S: f64 = 299792.458lf;

// Newton on an f32 start: f64 square roots are not available on every backend. Tiny
// and huge arguments are scaled so that the f32 start neither underflows nor overflows.
fn f64_sqrt(x_in: f64) -> f64 {
    if (x_in <= 0.0lf) {
        return 0.0lf;
    }
    var x = x_in;
    var scale = 1.0lf;
    if (x < 1.0e-30lf) {
        x = x * 1.0e60lf;
        scale = 1.0e-30lf;
    } else if (x > 1.0e30lf) {
        x = x * 1.0e-60lf;
        scale = 1.0e30lf;
    }
    let start = f32(x);
    var y = 0.0lf;
    if (start > 0.0) {
        y = f64(sqrt(start));
    }
    if (y <= 0.0lf) {
        return 0.0lf;
    }
    y = 0.5lf * (y + x / y);
    y = 0.5lf * (y + x / y);
    return y * scale;
}

fn norm3(v: vec3<f64>) -> f64 {
    return f64_sqrt(dot(v, v));
}

fn has(mask: u32, bit: u32) -> bool {
    return (mask & bit) != 0u;
}

fn obs_vec(base: u32, at: u32) -> vec3<f64> {
    return vec3<f64>(observation_data[base + at], observation_data[base + at + 1u], observation_data[base + at + 2u]);
}

fn tier(value: f64, first: u32) -> u32 {
    if (value <= thresholds[first]) {
        return CONF_HIGH;
    }
    if (value <= thresholds[first + 1u]) {
        return CONF_MEDIUM;
    }
    if (value <= thresholds[first + 2u]) {
        return CONF_LOW;
    }
    return CONF_REJECT;
}

struct Grade {
    score: f64,
    confidence: u32,
    scored: bool,
    rejected: bool,
}

fn grade(g: Grade, value: f64, first: u32) -> Grade {
    var out = g;
    let t = tier(value, first);
    if (t == CONF_REJECT) {
        out.rejected = true;
        return out;
    }
    out.score = max(out.score, value);
    out.confidence = min(out.confidence, t);
    out.scored = true;
    return out;
}

@compute @workgroup_size(WORKGROUP_SIZE)
fn association_score(@builtin(workgroup_id) wid: vec3<u32>, @builtin(local_invocation_id) lid: vec3<u32>) {
    let pair = (wid.x + wid.y * params.groups_x) * WORKGROUP_SIZE + lid.x;
    if (pair >= params.total_pairs) {
        return;
    }
    let o = pair / params.n_sats;
    let s = pair - o * params.n_sats;
    let info = observation_meta[o];
    let mask = info.z;
    let cell = info.w * params.n_sats + s;
    if (state_valid[cell] == 0u || !has(mask, MASK_OBSERVER_VELOCITY)) {
        return;
    }
    let sb = cell * STATE_STRIDE;
    let r_sat = vec3<f64>(state_data[sb], state_data[sb + 1u], state_data[sb + 2u]);
    let v_sat = vec3<f64>(state_data[sb + 3u], state_data[sb + 4u], state_data[sb + 5u]);

    // Field-of-view cone of the collection.
    let cb = info.x * COLLECTION_STRIDE;
    let p = vec3<f64>(collection_data[cb], collection_data[cb + 1u], collection_data[cb + 2u]);
    let d = vec3<f64>(collection_data[cb + 3u], collection_data[cb + 4u], collection_data[cb + 5u]);
    let cone = collection_data[cb + 6u];
    let los = r_sat - p;
    let los_n = norm3(los);
    let d_n = norm3(d);
    if (los_n <= 0.0lf || d_n <= 0.0lf) {
        return;
    }
    if (dot(los, d) / (los_n * d_n) < cone) {
        return;
    }

    let ob = o * OBS_STRIDE;
    let r1 = obs_vec(ob, 0u);
    let v1 = obs_vec(ob, 3u);
    let r2 = obs_vec(ob, 6u);
    let v2 = obs_vec(ob, 9u);
    let u = obs_vec(ob, 12u);
    let measured_range = observation_data[ob + 17u];

    let rho = r_sat - r1;
    let rho_dot = v_sat - v1;
    let range = norm3(rho);
    if (range <= 0.0lf) {
        return;
    }
    let range_rate_1 = dot(rho, rho_dot) / range;

    let signal = has(mask, MASK_SIGNAL);
    var range_2 = 0.0lf;
    var range_rate_2 = 0.0lf;
    var has_rate_2 = false;
    if (signal) {
        range_2 = norm3(r_sat - r2);
        if (range_2 <= 0.0lf) {
            return;
        }
        if (has(mask, MASK_SECONDARY_VELOCITY)) {
            range_rate_2 = dot(r_sat - r2, v_sat - v2) / range_2;
            has_rate_2 = true;
        }
    }

    let bistatic_range = signal && has(mask, MASK_RANGE);
    var range_residual = measured_range - range;
    if (bistatic_range) {
        range_residual = measured_range - (range + range_2);
    }

    // Cross-line-of-sight distance.
    var c = 0.0lf;
    if (has(mask, MASK_RA) || has(mask, MASK_DEC) || has(mask, MASK_RANGE)) {
        if (bistatic_range) {
            c = abs(range_residual);
        } else if (has(mask, MASK_DIRECTION)) {
            var l = range;
            if (has(mask, MASK_RANGE)) {
                l = measured_range;
            }
            c = norm3(l * u - rho);
        } else if (has(mask, MASK_RANGE)) {
            c = abs(range_residual);
        }
    } else if (has(mask, MASK_TDOA)) {
        let predicted = (range_2 - range) / SPEED_OF_LIGHT_KM_PER_S;
        let tdoa_residual = observation_data[ob + 21u] - predicted;
        let d1 = r_sat - r1;
        let d2 = r_sat - r2;
        let n1 = norm3(d1);
        let n2 = norm3(d2);
        if (n1 > 0.0lf && n2 > 0.0lf) {
            let spread = norm3(d1 / n1 - d2 / n2);
            if (spread > 0.0lf) {
                c = SPEED_OF_LIGHT_KM_PER_S * abs(tdoa_residual) / spread;
            }
        }
    }

    var g = Grade(0.0lf, CONF_HIGH, false, false);

    // Position: the range residual, else the closure.
    if (has(mask, MASK_RANGE)) {
        g = grade(g, abs(range_residual), 0u);
    } else if (has(mask, MASK_RA) || has(mask, MASK_DEC) || has(mask, MASK_TDOA)) {
        g = grade(g, abs(c), 0u);
    }
    if (g.rejected) {
        return;
    }

    if (has(mask, MASK_RANGE_RATE) && (!signal || has_rate_2)) {
        var expected = range_rate_1;
        if (signal) {
            expected = range_rate_1 + range_rate_2;
        }
        g = grade(g, abs(observation_data[ob + 18u] - expected), 3u);
        if (g.rejected) {
            return;
        }
    }

    // Angle rates; undefined over the observer's pole.
    let x = rho.x;
    let y = rho.y;
    let z = rho.z;
    let q = x * x + y * y;
    let h = f64_sqrt(q);
    let r_sq = q + z * z;
    var sum = 0.0lf;
    var added = false;
    if (has(mask, MASK_RA_RATE) && q > RATE_EPS) {
        let e = observation_data[ob + 19u] - (x * rho_dot.y - y * rho_dot.x) / q;
        sum = sum + e * e;
        added = true;
    }
    if (has(mask, MASK_DEC_RATE) && r_sq > RATE_EPS && h > RATE_EPS) {
        let e = observation_data[ob + 20u] - (h * rho_dot.z - z * (x * rho_dot.x + y * rho_dot.y) / h) / r_sq;
        sum = sum + e * e;
        added = true;
    }
    if (added) {
        g = grade(g, f64_sqrt(sum), 6u);
        if (g.rejected) {
            return;
        }
    }

    if (has(mask, MASK_FDOA) && has(mask, MASK_TX_FREQ) && has_rate_2) {
        let predicted = observation_data[ob + 23u] / SPEED_OF_LIGHT_KM_PER_S * (range_rate_2 - range_rate_1);
        g = grade(g, abs(observation_data[ob + 22u] - predicted), 9u);
        if (g.rejected) {
            return;
        }
    }

    if (!g.scored) {
        return;
    }
    let slot = atomicAdd(&result_count, 1u);
    if (slot < params.max_results) {
        result_meta[slot] = vec4<u32>(o, s, g.confidence, 0u);
        result_scores[slot] = g.score;
    }
}
