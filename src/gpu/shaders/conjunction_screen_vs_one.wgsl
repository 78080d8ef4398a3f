// One satellite against many: the all-pairs screen's radius filter, interval
// flags and Newton refinement with one invocation per member, the relative motion
// taken as member minus external. Records carry sat_i = member and sat_j = 0;
// records past max_results are counted but not stored.

struct Params {
    n_sats: u32,
    n_knots: u32,
    knot_step_seconds: f32,
    user_threshold_sq: f32,
    max_results: u32,
    external_min_r: f32,
    external_max_r: f32,
    pad: u32,
}

// Members knot-major ((k * n_sats + s) * 6 + c); the external satellite k * 6 + c.
@group(0) @binding(0) var<storage, read> knots: array<f32>;
@group(0) @binding(1) var<storage, read> external_knots: array<f32>;
@group(0) @binding(2) var<storage, read> radius_bounds: array<f32>;
@group(0) @binding(3) var<storage, read_write> results: array<CloseApproach>;
@group(0) @binding(4) var<storage, read_write> counter: atomic<u32>;
@group(0) @binding(5) var<uniform> params: Params;

fn knot_relative(k: u32, i: u32) -> Relative {
    let a = (k * params.n_sats + i) * 6u;
    let b = k * 6u;
    let p = vec3<f32>(knots[a] - external_knots[b], knots[a + 1u] - external_knots[b + 1u],
                      knots[a + 2u] - external_knots[b + 2u]);
    let v = vec3<f32>(knots[a + 3u] - external_knots[b + 3u], knots[a + 4u] - external_knots[b + 4u],
                      knots[a + 5u] - external_knots[b + 5u]);
    return Relative(p, v);
}

@compute @workgroup_size(WORKGROUP_SIZE, 1, 1)
fn conjunction_screen_vs_one(@builtin(global_invocation_id) gid: vec3<u32>) {
    let sat_i = gid.x;
    if (sat_i >= params.n_sats) {
        return;
    }
    let threshold = sqrt(params.user_threshold_sq);
    if (radius_bounds[2u * sat_i] > params.external_max_r + threshold ||
        params.external_min_r > radius_bounds[2u * sat_i + 1u] + threshold) {
        return;
    }
    let step = params.knot_step_seconds;
    let half_step = 0.5 * step;
    var r0 = knot_relative(0u, sat_i);
    for (var k = 0u; k + 1u < params.n_knots; k = k + 1u) {
        let r1 = knot_relative(k + 1u, sat_i);
        let through_minimum = dot(r0.p, r0.v) <= 0.0 && dot(r1.p, r1.v) >= 0.0;
        if (through_minimum || flagged(r0, threshold, half_step) || flagged(r1, threshold, half_step)) {
            let m = refine(r0, r1, step);
            if (m.dist * m.dist <= params.user_threshold_sq) {
                let slot = atomicAdd(&counter, 1u);
                if (slot < params.max_results) {
                    results[slot] = CloseApproach(sat_i, 0u, (f32(k) + m.tau) * step, m.dist);
                }
            }
        }
        r0 = r1;
    }
}
