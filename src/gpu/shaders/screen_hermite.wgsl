// Shared by the close-approach screens: the record layout, the cubic Hermite of
// the relative motion over one knot interval and the Newton refinement of its
// minimum. Each screen defines its own Params, bindings and knot_relative.

struct CloseApproach {
    sat_i: u32,
    sat_j: u32,
    tca_offset_seconds: f32,
    min_dist: f32,
}

const WORKGROUP_SIZE: u32 = 256u;

struct Relative {
    p: vec3<f32>,
    v: vec3<f32>,
}

// Cubic Hermite of the relative motion over one interval at tau in [0, 1]:
// position, and its derivative with respect to tau (not time).
fn hermite(r0: Relative, r1: Relative, step: f32, tau: f32) -> Relative {
    let t2 = tau * tau;
    let t3 = t2 * tau;
    let h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
    let h10 = (t3 - 2.0 * t2 + tau) * step;
    let h01 = -2.0 * t3 + 3.0 * t2;
    let h11 = (t3 - t2) * step;
    let d00 = 6.0 * t2 - 6.0 * tau;
    let d10 = (3.0 * t2 - 4.0 * tau + 1.0) * step;
    let d01 = -6.0 * t2 + 6.0 * tau;
    let d11 = (3.0 * t2 - 2.0 * tau) * step;
    return Relative(h00 * r0.p + h10 * r0.v + h01 * r1.p + h11 * r1.v,
                    d00 * r0.p + d10 * r0.v + d01 * r1.p + d11 * r1.v);
}

struct Minimum {
    tau: f32,
    dist: f32,
}

// Newton on d(|r|^2)/dtau from the linear-motion estimate, the knots competing last.
fn refine(r0: Relative, r1: Relative, step: f32) -> Minimum {
    let vv0 = dot(r0.v, r0.v);
    var tau = 0.5;
    if (vv0 > 1e-20) {
        tau = clamp(-dot(r0.p, r0.v) / (vv0 * step), 0.0, 1.0);
    }
    var best = Minimum(tau, length(hermite(r0, r1, step, tau).p));
    for (var it = 0u; it < 10u; it = it + 1u) {
        let e = hermite(r0, r1, step, tau);
        let vv = dot(e.v, e.v);
        if (vv < 1e-20) {
            break;
        }
        let delta = -dot(e.p, e.v) / vv;
        let d = length(e.p);
        if (d < best.dist) {
            best = Minimum(tau, d);
        }
        if (abs(delta) < 1e-6) {
            break;
        }
        tau = clamp(tau + delta, 0.0, 1.0);
    }
    let last = length(hermite(r0, r1, step, tau).p);
    if (last < best.dist) {
        best = Minimum(tau, last);
    }
    let d0 = length(r0.p);
    if (d0 < best.dist) {
        best = Minimum(0.0, d0);
    }
    let d1 = length(r1.p);
    if (d1 < best.dist) {
        best = Minimum(1.0, d1);
    }
    return best;
}

fn flagged(r: Relative, threshold: f32, half_step: f32) -> bool {
    return length(r.p) <= threshold + length(r.v) * half_step;
}
