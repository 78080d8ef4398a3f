// Rotates the SGP4 output in place from TEME into the target frame: one record per
// epoch of 12 double-single values, M row-major then the angular velocity ω.
// Rotating frames correct the velocity by ω × r first. Failed (NaN) states stay NaN.

struct FtParams {
    n_sats: u32,
    n_epochs: u32,
    needs_velocity_correction: u32,
    dispatch_width: u32,
}

@group(0) @binding(0) var<storage, read_write> states: array<vec2<f32>>;
@group(0) @binding(1) var<storage, read> rotations: array<vec2<f32>>;
@group(0) @binding(2) var<uniform> ft_params: FtParams;

const FT_WORKGROUP_SIZE: u32 = 256u;

fn ft_row(base: u32, row: u32, x: ds, y: ds, z: ds) -> ds {
    let m = base + row * 3u;
    return ds_add(ds_add(ds_mul(rotations[m], x), ds_mul(rotations[m + 1u], y)), ds_mul(rotations[m + 2u], z));
}

@compute @workgroup_size(256)
fn frame_transform(@builtin(global_invocation_id) gid: vec3<u32>) {
    let idx = gid.y * ft_params.dispatch_width + gid.x;
    if (idx >= ft_params.n_sats * ft_params.n_epochs) {
        return;
    }
    let base = (idx / ft_params.n_sats) * 12u;
    let o = idx * 6u;
    let x = states[o];
    if ((bitcast<u32>(x.x) & 0x7fffffffu) > 0x7f800000u) {
        return;
    }
    let y = states[o + 1u];
    let z = states[o + 2u];
    var vx = states[o + 3u];
    var vy = states[o + 4u];
    var vz = states[o + 5u];
    if (ft_params.needs_velocity_correction == 1u) {
        let wx = rotations[base + 9u];
        let wy = rotations[base + 10u];
        let wz = rotations[base + 11u];
        vx = ds_sub(vx, ds_sub(ds_mul(wy, z), ds_mul(wz, y)));
        vy = ds_sub(vy, ds_sub(ds_mul(wz, x), ds_mul(wx, z)));
        vz = ds_sub(vz, ds_sub(ds_mul(wx, y), ds_mul(wy, x)));
    }
    states[o] = ft_row(base, 0u, x, y, z);
    states[o + 1u] = ft_row(base, 1u, x, y, z);
    states[o + 2u] = ft_row(base, 2u, x, y, z);
    states[o + 3u] = ft_row(base, 0u, vx, vy, vz);
    states[o + 4u] = ft_row(base, 1u, vx, vy, vz);
    states[o + 5u] = ft_row(base, 2u, vx, vy, vz);
}
