// SDP4 without resonance: the near-earth stages plus the luni-solar secular rates
// and periodics. Fields 36 to 71 follow the near-earth ones.

const F_DEDT: u32 = 36u;
const F_DIDT: u32 = 37u;
const F_DMDT: u32 = 38u;
const F_DNODT: u32 = 39u;
const F_DOMDT: u32 = 40u;
const F_ZMOS: u32 = 41u;
const F_ZMOL: u32 = 42u;
const F_SOLAR: u32 = 43u;  // se2 se3 si2 si3 sl2 sl3 sl4 sgh2 sgh3 sgh4 sh2 sh3
const F_LUNAR: u32 = 55u;  // ee2 e3 xi2 xi3 xl2 xl3 xl4 xgh2 xgh3 xgh4 xh2 xh3
const F_PEO: u32 = 67u;
const F_PGHO: u32 = 68u;
const F_PHO: u32 = 69u;
const F_PINCO: u32 = 70u;
const F_PLO: u32 = 71u;

const ZNS: f32 = 1.19459e-5;
const ZES: f32 = 0.01675;
const ZNL: f32 = 1.5835218e-4;
const ZEL: f32 = 0.05490;

struct PeriodicSums {
    e: ds,
    i: ds,
    l: ds,
    gh: ds,
    h: ds,
}

// The periodic sums of one body whose twelve coefficients start at field `base`.
fn periodic_sums(s: u32, base: u32, zm: ds, ze: f32) -> PeriodicSums {
    let zf = ds_add(zm, ds_mul_f32(ds_sincos(zm).sn, 2.0 * ze));
    let sczf = ds_sincos(zf);
    let f2 = ds_sub(ds_mul(DS_HALF, ds_mul(sczf.sn, sczf.sn)), vec2<f32>(0.25, 0.0));
    let f3 = ds_neg(ds_mul(DS_HALF, ds_mul(sczf.sn, sczf.cs)));
    var r: PeriodicSums;
    r.e = ds_add(ds_mul(field(base + 0u, s), f2), ds_mul(field(base + 1u, s), f3));
    r.i = ds_add(ds_mul(field(base + 2u, s), f2), ds_mul(field(base + 3u, s), f3));
    r.l = ds_add(ds_add(ds_mul(field(base + 4u, s), f2), ds_mul(field(base + 5u, s), f3)),
                 ds_mul(field(base + 6u, s), sczf.sn));
    r.gh = ds_add(ds_add(ds_mul(field(base + 7u, s), f2), ds_mul(field(base + 8u, s), f3)),
                  ds_mul(field(base + 9u, s), sczf.sn));
    r.h = ds_add(ds_mul(field(base + 10u, s), f2), ds_mul(field(base + 11u, s), f3));
    return r;
}

@compute @workgroup_size(256)
fn sgp4_deepspace(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_index) lid: u32) {
    ds_set_thread_id(lid);
    let idx = sgp4_index(gid);
    if (idx >= params.n_sats * params.n_epochs) {
        return;
    }
    let s = idx % params.n_sats;
    let t = tsince[idx];
    var m = sgp4_secular(s, t);
    // Luni-solar secular rates.
    m.em = ds_add(m.em, ds_mul(field(F_DEDT, s), t));
    m.inclm = ds_add(m.inclm, ds_mul(field(F_DIDT, s), t));
    m.argpm = ds_add(m.argpm, ds_mul(field(F_DOMDT, s), t));
    m.nodem = ds_add(m.nodem, ds_mul(field(F_DNODT, s), t));
    m.mm = ds_add(m.mm, ds_mul(field(F_DMDT, s), t));
    let k = sgp4_mean_motion(s, &m);

    // Luni-solar periodics.
    let sun = periodic_sums(s, F_SOLAR, ds_add(field(F_ZMOS, s), ds_mul_f32(t, ZNS)), ZES);
    let moon = periodic_sums(s, F_LUNAR, ds_add(field(F_ZMOL, s), ds_mul_f32(t, ZNL)), ZEL);
    let pe = ds_sub(ds_add(sun.e, moon.e), field(F_PEO, s));
    let pinc = ds_sub(ds_add(sun.i, moon.i), field(F_PINCO, s));
    let pl = ds_sub(ds_add(sun.l, moon.l), field(F_PLO, s));
    var pgh = ds_sub(ds_add(sun.gh, moon.gh), field(F_PGHO, s));
    var ph = ds_sub(ds_add(sun.h, moon.h), field(F_PHO, s));

    var p: Sgp4Periodic;
    p.inclp = ds_add(m.inclm, pinc);
    p.ep = ds_add(m.em, pe);
    p.nodep = m.nodem;
    p.argpp = m.argpm;
    p.mp = m.mm;
    let sci = ds_sincos(p.inclp);
    if (p.inclp.x >= 0.2) {
        ph = ds_div(ph, sci.sn);
        pgh = ds_sub(pgh, ds_mul(sci.cs, ph));
        p.argpp = ds_add(p.argpp, pgh);
        p.nodep = ds_add(p.nodep, ph);
        p.mp = ds_add(p.mp, pl);
    } else {
        // Lyddane's form for low inclinations.
        let scn = ds_sincos(p.nodep);
        let alfdp = ds_add(ds_mul(sci.sn, scn.sn), ds_add(ds_mul(ph, scn.cs), ds_mul(ds_mul(pinc, sci.cs), scn.sn)));
        let betdp = ds_add(ds_mul(sci.sn, scn.cs), ds_sub(ds_mul(ds_mul(pinc, sci.cs), scn.cs), ds_mul(ph, scn.sn)));
        let xls = ds_add(ds_add(ds_add(ds_add(p.mp, p.argpp), pl), pgh),
                         ds_mul(ds_sub(sci.cs, ds_mul(pinc, sci.sn)), p.nodep));
        let xnoh = p.nodep;
        var node = ds_atan2(alfdp, betdp);
        if (ds_is_negative(node)) {
            node = ds_add(node, DS_TWO_PI);
        }
        if (abs(xnoh.x - node.x) > 3.14159265) {
            if (node.x < xnoh.x) {
                node = ds_add(node, DS_TWO_PI);
            } else {
                node = ds_sub(node, DS_TWO_PI);
            }
        }
        p.nodep = node;
        p.mp = ds_add(p.mp, pl);
        p.argpp = ds_sub(ds_sub(xls, p.mp), ds_mul(sci.cs, p.nodep));
    }
    if (p.inclp.x < 0.0) {
        p.inclp = ds_neg(p.inclp);
        p.nodep = ds_add(p.nodep, DS_PI);
        p.argpp = ds_sub(p.argpp, DS_PI);
    }
    // The mean-element failures come first, as on the CPU.
    var code = k.code;
    if (code == 0 && (ds_is_negative(p.ep) || ds_gt(p.ep, DS_ONE))) {
        code = 3;
    }
    if (code != 0) {
        write_failure(idx, code);
        return;
    }

    // Inclination terms of the perturbed inclination.
    let scp = ds_sincos(p.inclp);
    p.sinip = scp.sn;
    p.cosip = scp.cs;
    let j3oj2 = field(F_J3OJ2, s);
    p.aycof = ds_mul(ds_mul(vec2<f32>(-0.5, 0.0), j3oj2), scp.sn);
    var den = ds_add(DS_ONE, scp.cs);
    if (abs(den.x) < 1e-9) {
        den = vec2<f32>(1.5e-12, 0.0);
    }
    p.xlcof = ds_div(ds_mul(ds_mul(ds_mul(vec2<f32>(-0.25, 0.0), j3oj2), scp.sn),
                            ds_add(DS_THREE, ds_mul_f32(scp.cs, 5.0))), den);
    let cosisq = ds_mul(scp.cs, scp.cs);
    p.con41 = ds_sub(ds_mul(DS_THREE, cosisq), DS_ONE);
    p.x1mth2 = ds_sub(DS_ONE, cosisq);
    p.x7thm1 = ds_sub(ds_mul_f32(cosisq, 7.0), DS_ONE);
    sgp4_state(idx, s, k, p);
}
