// All-pairs close-approach screening over Hermite knots (single precision).
// One invocation per satellite pair of one tile pair: tiles of 512 satellites,
// gid.x = local_i * 512 + local_j, gid.y walks the tile pairs of the dispatch.
// Every refined approach within the threshold is appended through the counter;
// records past max_results are counted but not stored, so the host can see the
// true count and screen the range again with room for all of them.

struct Params {
    n_sats: u32,
    n_knots: u32,
    tile_size: u32,
    n_tiles: u32,
    user_threshold_sq: f32,
    max_results: u32,
    knot_step_seconds: f32,
    tile_pair_offset: u32,
}

// Knot-major: component c of knot k of satellite s at (k * n_sats + s) * 6 + c.
@group(0) @binding(0) var<storage, read> knots: array<f32>;
@group(0) @binding(1) var<storage, read> radius_bounds: array<f32>;
@group(0) @binding(2) var<storage, read_write> results: array<CloseApproach>;
@group(0) @binding(3) var<storage, read_write> counter: atomic<u32>;
@group(0) @binding(4) var<uniform> params: Params;

fn knot_relative(k: u32, i: u32, j: u32) -> Relative {
    let a = (k * params.n_sats + i) * 6u;
    let b = (k * params.n_sats + j) * 6u;
    let p = vec3<f32>(knots[a] - knots[b], knots[a + 1u] - knots[b + 1u], knots[a + 2u] - knots[b + 2u]);
    let v = vec3<f32>(knots[a + 3u] - knots[b + 3u], knots[a + 4u] - knots[b + 4u], knots[a + 5u] - knots[b + 5u]);
    return Relative(p, v);
}

// First tile pair of row r in upper-triangle order; the even factor is halved
// first so the product stays exact in u32.
fn row_start(r: u32, n_tiles: u32) -> u32 {
    let width = 2u * n_tiles - r + 1u;
    if (r % 2u == 0u) {
        return (r / 2u) * width;
    }
    return r * (width / 2u);
}

@compute @workgroup_size(WORKGROUP_SIZE, 1, 1)
fn conjunction_screen(@builtin(global_invocation_id) gid: vec3<u32>) {
    let n_tiles = params.n_tiles;
    let tile_pair = gid.y + params.tile_pair_offset;
    if (tile_pair >= n_tiles * (n_tiles + 1u) / 2u) {
        return;
    }
    // Integer binary search over the row starts (a floating-point inverse of the
    // triangular number misplaces row boundaries).
    var low = 0u;
    var high = n_tiles;
    while (low + 1u < high) {
        let mid = low + (high - low) / 2u;
        if (row_start(mid, n_tiles) <= tile_pair) {
            low = mid;
        } else {
            high = mid;
        }
    }
    let tile_i = low;
    let tile_j = low + tile_pair - row_start(low, n_tiles);
    let local_i = gid.x / params.tile_size;
    let local_j = gid.x % params.tile_size;
    if (tile_i == tile_j && local_i >= local_j) {
        return;
    }
    let sat_i = tile_i * params.tile_size + local_i;
    let sat_j = tile_j * params.tile_size + local_j;
    if (sat_i >= params.n_sats || sat_j >= params.n_sats) {
        return;
    }
    let threshold = sqrt(params.user_threshold_sq);
    if (radius_bounds[2u * sat_i] > radius_bounds[2u * sat_j + 1u] + threshold ||
        radius_bounds[2u * sat_j] > radius_bounds[2u * sat_i + 1u] + threshold) {
        return;
    }
    let step = params.knot_step_seconds;
    let half_step = 0.5 * step;
    var r0 = knot_relative(0u, sat_i, sat_j);
    for (var k = 0u; k + 1u < params.n_knots; k = k + 1u) {
        let r1 = knot_relative(k + 1u, sat_i, sat_j);
        let through_minimum = dot(r0.p, r0.v) <= 0.0 && dot(r1.p, r1.v) >= 0.0;
        if (through_minimum || flagged(r0, threshold, half_step) || flagged(r1, threshold, half_step)) {
            let m = refine(r0, r1, step);
            if (m.dist * m.dist <= params.user_threshold_sq) {
                let slot = atomicAdd(&counter, 1u);
                if (slot < params.max_results) {
                    results[slot] = CloseApproach(sat_i, sat_j, (f32(k) + m.tau) * step, m.dist);
                }
            }
        }
        r0 = r1;
    }
}
