// Checks that the double-single library survives this compiler: each result is
// stored hi and lo. The host writes `one` = 1.0 so that no operand is a constant
// the compiler could fold in exact arithmetic.
struct DsDiag {
    add_tiny_hi: f32,
    add_tiny_lo: f32,
    cancel_hi: f32,
    cancel_lo: f32,
    accum_hi: f32,
    accum_lo: f32,
    roundtrip_hi: f32,
    roundtrip_lo: f32,
    product_hi: f32,
    product_lo: f32,
    one: f32,
}

@group(0) @binding(0) var<storage, read_write> diag: DsDiag;

@compute @workgroup_size(1)
fn ds_diag_main() {
    let one = diag.one;
    let tiny = bitcast<f32>(0x30800000u) * one;  // 2^-30
    let r1 = ds_add(vec2<f32>(one, 0.0), vec2<f32>(tiny, 0.0));
    diag.add_tiny_hi = r1.x;
    diag.add_tiny_lo = r1.y;

    let r2 = ds_add(vec2<f32>(1e8 * one, 0.0), vec2<f32>(-1e8 * one, 1e-3 * one));
    diag.cancel_hi = r2.x;
    diag.cancel_lo = r2.y;

    var s = vec2<f32>(one, 0.0);
    for (var i = 0; i < 100; i++) {
        s = ds_add(s, vec2<f32>(1e-5 * one, 0.0));
        diag.accum_hi = s.x;
        diag.accum_lo = s.y;
    }

    let r4 = ds_sub(ds_add(vec2<f32>(one, 0.0), vec2<f32>(1e-10 * one, 0.0)), vec2<f32>(one, 0.0));
    diag.roundtrip_hi = r4.x;
    diag.roundtrip_lo = r4.y;

    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24: the last term survives only in lo.
    let a = one + bitcast<f32>(0x39800000u) * one;
    let r5 = ds_mul(vec2<f32>(a, 0.0), vec2<f32>(a, 0.0));
    diag.product_hi = r5.x;
    diag.product_lo = r5.y;
}
