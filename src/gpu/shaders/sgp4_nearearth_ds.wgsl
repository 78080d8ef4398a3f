// SGP4 in double-single arithmetic, one invocation per (epoch, satellite) work
// item, epoch-major: idx = epoch * n_sats + satellite. Constants are field-major
// (field * n_sats + satellite) so that neighbouring invocations read neighbouring
// values. The deep-space kernel is assembled after this text and reuses its
// bindings and stages.

struct Sgp4Params {
    n_sats: u32,
    n_epochs: u32,
    dispatch_width: u32,
    zero: u32,
}

@group(0) @binding(0) var<storage, read> constants: array<vec2<f32>>;
@group(0) @binding(1) var<storage, read> tsince: array<vec2<f32>>;
@group(0) @binding(2) var<storage, read_write> output: array<vec2<f32>>;
@group(0) @binding(3) var<storage, read_write> errors: array<i32>;
@group(0) @binding(4) var<uniform> params: Sgp4Params;

const WORKGROUP_SIZE: u32 = 256u;

const F_MO: u32 = 0u;
const F_ARGPO: u32 = 1u;
const F_INCLO: u32 = 2u;
const F_NODEO: u32 = 3u;
const F_ECCO: u32 = 4u;
const F_NO_UNKOZAI: u32 = 5u;
const F_BSTAR: u32 = 6u;
const F_MDOT: u32 = 7u;
const F_ARGPDOT: u32 = 8u;
const F_NODEDOT: u32 = 9u;
const F_NODECF: u32 = 10u;
const F_CC1: u32 = 11u;
const F_CC4: u32 = 12u;
const F_CC5: u32 = 13u;
const F_D2: u32 = 14u;
const F_D3: u32 = 15u;
const F_D4: u32 = 16u;
const F_OMGCOF: u32 = 17u;
const F_XMCOF: u32 = 18u;
const F_DELMO: u32 = 19u;
const F_SINMAO: u32 = 20u;
const F_ETA: u32 = 21u;
const F_T2COF: u32 = 22u;
const F_T3COF: u32 = 23u;
const F_T4COF: u32 = 24u;
const F_T5COF: u32 = 25u;
const F_RADIUSEARTHKM: u32 = 26u;
const F_XKE: u32 = 27u;
const F_J2: u32 = 28u;
const F_J3OJ2: u32 = 29u;
const F_AYCOF: u32 = 30u;
const F_XLCOF: u32 = 31u;
const F_CON41: u32 = 32u;
const F_X1MTH2: u32 = 33u;
const F_X7THM1: u32 = 34u;
const F_ISIMP: u32 = 35u;

fn field(f: u32, s: u32) -> ds { return constants[f * params.n_sats + s]; }

// Mean elements after the secular and drag terms.
struct Sgp4Mean {
    em: ds,
    argpm: ds,
    inclm: ds,
    mm: ds,
    nodem: ds,
    tempa: ds,
    tempe: ds,
    templ: ds,
}

fn sgp4_secular(s: u32, t: ds) -> Sgp4Mean {
    let t2 = ds_mul(t, t);
    let xmdf = ds_add(field(F_MO, s), ds_mul(field(F_MDOT, s), t));
    let argpdf = ds_add(field(F_ARGPO, s), ds_mul(field(F_ARGPDOT, s), t));
    let nodedf = ds_add(field(F_NODEO, s), ds_mul(field(F_NODEDOT, s), t));
    let nodem = ds_add(nodedf, ds_mul(field(F_NODECF, s), t2));
    let tempa0 = ds_sub(DS_ONE, ds_mul(field(F_CC1, s), t));
    let tempe0 = ds_mul(ds_mul(field(F_BSTAR, s), field(F_CC4, s)), t);
    let templ0 = ds_mul(field(F_T2COF, s), t2);

    // The full drag terms, blended without a branch: mask 0 for the simplified model.
    let mask = select(1.0, 0.0, field(F_ISIMP, s).x == 1.0);
    let delomg = ds_mul(field(F_OMGCOF, s), t);
    let delmtemp = ds_add(DS_ONE, ds_mul(field(F_ETA, s), ds_sincos(xmdf).cs));
    let delm = ds_mul(field(F_XMCOF, s),
                      ds_sub(ds_mul(ds_mul(delmtemp, delmtemp), delmtemp), field(F_DELMO, s)));
    let temp = ds_add(delomg, delm);
    let mm_full = ds_add(xmdf, temp);
    let argpm_full = ds_sub(argpdf, temp);
    let t3 = ds_mul(t2, t);
    let t4 = ds_mul(t3, t);
    let tempa_full = ds_sub(ds_sub(ds_sub(tempa0, ds_mul(field(F_D2, s), t2)), ds_mul(field(F_D3, s), t3)),
                            ds_mul(field(F_D4, s), t4));
    let tempe_full = ds_add(tempe0, ds_mul(ds_mul(field(F_BSTAR, s), field(F_CC5, s)),
                                           ds_sub(ds_sincos(mm_full).sn, field(F_SINMAO, s))));
    let templ_full = ds_add(ds_add(templ0, ds_mul(field(F_T3COF, s), t3)),
                            ds_mul(t4, ds_add(field(F_T4COF, s), ds_mul(t, field(F_T5COF, s)))));

    var m: Sgp4Mean;
    m.em = field(F_ECCO, s);
    m.inclm = field(F_INCLO, s);
    m.nodem = nodem;
    m.mm = ds_add(xmdf, ds_mul_f32(ds_sub(mm_full, xmdf), mask));
    m.argpm = ds_add(argpdf, ds_mul_f32(ds_sub(argpm_full, argpdf), mask));
    m.tempa = ds_add(tempa0, ds_mul_f32(ds_sub(tempa_full, tempa0), mask));
    m.tempe = ds_add(tempe0, ds_mul_f32(ds_sub(tempe_full, tempe0), mask));
    m.templ = ds_add(templ0, ds_mul_f32(ds_sub(templ_full, templ0), mask));
    return m;
}

// Semi-major axis, mean motion and the reduced angles; the error code (0, 1 or 2).
struct Sgp4Kepler {
    am: ds,
    nm: ds,
    code: i32,
}

fn sgp4_mean_motion(s: u32, m: ptr<function, Sgp4Mean>) -> Sgp4Kepler {
    let xke = field(F_XKE, s);
    let no = field(F_NO_UNKOZAI, s);
    var k: Sgp4Kepler;
    k.am = ds_mul(ds_pow_two_thirds(ds_div(xke, no)), ds_mul((*m).tempa, (*m).tempa));
    k.nm = ds_div(xke, ds_mul(k.am, ds_sqrt(k.am)));
    (*m).em = ds_sub((*m).em, (*m).tempe);
    k.code = 0;
    if (ds_lt((*m).em, vec2<f32>(-0.001, 0.0)) || ds_ge((*m).em, DS_ONE)) {
        k.code = 1;
    }
    if (k.nm.x <= 0.0) {
        k.code = 2;
    }
    if (ds_lt((*m).em, vec2<f32>(1e-6, 0.0))) {
        (*m).em = vec2<f32>(1e-6, 0.0);
    }
    (*m).mm = ds_add((*m).mm, ds_mul(no, (*m).templ));
    let xlm = ds_rem_euclid(ds_add(ds_add((*m).mm, (*m).argpm), (*m).nodem), DS_TWO_PI);
    (*m).nodem = ds_rem_euclid((*m).nodem, DS_TWO_PI);
    (*m).argpm = ds_rem_euclid((*m).argpm, DS_TWO_PI);
    (*m).mm = ds_rem_euclid(ds_sub(ds_sub(xlm, (*m).argpm), (*m).nodem), DS_TWO_PI);
    return k;
}

// The elements the periodic stage works on, with their inclination terms.
struct Sgp4Periodic {
    ep: ds,
    inclp: ds,
    nodep: ds,
    argpp: ds,
    mp: ds,
    sinip: ds,
    cosip: ds,
    aycof: ds,
    xlcof: ds,
    con41: ds,
    x1mth2: ds,
    x7thm1: ds,
}

fn write_failure(idx: u32, code: i32) {
    let nan = vec2<f32>(bitcast<f32>(0x7FC00000u), 0.0);
    for (var k = 0u; k < 6u; k++) {
        output[idx * 6u + k] = nan;
    }
    errors[idx] = code;
}

// Kepler's equation, short-period terms and the TEME state; writes the work item.
fn sgp4_state(idx: u32, s: u32, k: Sgp4Kepler, p: Sgp4Periodic) {
    let am = k.am;
    let sca = ds_sincos(p.argpp);
    let axnl = ds_mul(p.ep, sca.cs);
    let temp0 = ds_div(DS_ONE, ds_mul(am, ds_sub(DS_ONE, ds_mul(p.ep, p.ep))));
    let aynl = ds_add(ds_mul(p.ep, sca.sn), ds_mul(temp0, p.aycof));
    let xl = ds_add(ds_add(ds_add(p.mp, p.argpp), p.nodep), ds_mul(ds_mul(temp0, p.xlcof), axnl));

    let u = ds_rem_euclid(ds_sub(xl, p.nodep), DS_TWO_PI);
    var eo1 = u;
    var sc = ds_sincos(eo1);
    for (var i = 0; i < 10; i++) {
        let f = ds_sub(ds_add(ds_sub(u, ds_mul(aynl, sc.cs)), ds_mul(axnl, sc.sn)), eo1);
        let fp = ds_sub(ds_sub(DS_ONE, ds_mul(axnl, sc.cs)), ds_mul(aynl, sc.sn));
        var delta = ds_div(f, fp);
        let done = abs(delta.x) < 1e-10;
        if (!done) {
            if (delta.x >= 0.95) {
                delta = vec2<f32>(0.95, 0.0);
            } else if (delta.x <= -0.95) {
                delta = vec2<f32>(-0.95, 0.0);
            }
        }
        eo1 = ds_add(eo1, delta);
        sc = ds_sincos(eo1);
        if (done) {
            break;
        }
    }
    let sineo1 = sc.sn;
    let coseo1 = sc.cs;

    let ecose = ds_add(ds_mul(axnl, coseo1), ds_mul(aynl, sineo1));
    let esine = ds_sub(ds_mul(axnl, sineo1), ds_mul(aynl, coseo1));
    let el2 = ds_add(ds_mul(axnl, axnl), ds_mul(aynl, aynl));
    let pl = ds_mul(am, ds_sub(DS_ONE, el2));
    if (ds_is_negative(pl)) {
        write_failure(idx, 4);
        return;
    }
    let rl = ds_mul(am, ds_sub(DS_ONE, ecose));
    let rdotl = ds_div(ds_mul(ds_sqrt(am), esine), rl);
    let rvdotl = ds_div(ds_sqrt(pl), rl);
    let betal = ds_sqrt(ds_sub(DS_ONE, el2));
    let temp1a = ds_div(esine, ds_add(DS_ONE, betal));
    let amrl = ds_div(am, rl);
    let sinu = ds_mul(amrl, ds_sub(ds_sub(sineo1, aynl), ds_mul(axnl, temp1a)));
    let cosu = ds_mul(amrl, ds_add(ds_sub(coseo1, axnl), ds_mul(aynl, temp1a)));
    var su = ds_atan2(sinu, cosu);
    let sin2u = ds_mul(ds_add(cosu, cosu), sinu);
    let cos2u = ds_sub(DS_ONE, ds_mul(DS_TWO, ds_mul(sinu, sinu)));
    let temp = ds_div(DS_ONE, pl);
    let temp1 = ds_mul(ds_mul(DS_HALF, field(F_J2, s)), temp);
    let temp2 = ds_mul(temp1, temp);

    let xke = field(F_XKE, s);
    let mrt = ds_add(ds_mul(rl, ds_sub(DS_ONE, ds_mul(ds_mul(ds_mul_f32(temp2, 1.5), betal), p.con41))),
                     ds_mul(ds_mul(ds_mul(DS_HALF, temp1), p.x1mth2), cos2u));
    su = ds_sub(su, ds_mul(ds_mul(ds_mul_f32(temp2, 0.25), p.x7thm1), sin2u));
    let xnode = ds_add(p.nodep, ds_mul(ds_mul(ds_mul_f32(temp2, 1.5), p.cosip), sin2u));
    let xinc = ds_add(p.inclp, ds_mul(ds_mul(ds_mul(ds_mul_f32(temp2, 1.5), p.cosip), p.sinip), cos2u));
    let mvt = ds_sub(rdotl, ds_div(ds_mul(ds_mul(ds_mul(k.nm, temp1), p.x1mth2), sin2u), xke));
    let rvdot = ds_add(rvdotl, ds_div(ds_mul(ds_mul(k.nm, temp1),
                                             ds_add(ds_mul(p.x1mth2, cos2u), ds_mul_f32(p.con41, 1.5))), xke));

    let scu = ds_sincos(su);
    let scn = ds_sincos(xnode);
    let sci = ds_sincos(xinc);
    let xmx = ds_neg(ds_mul(scn.sn, sci.cs));
    let xmy = ds_mul(scn.cs, sci.cs);
    let ux = ds_add(ds_mul(xmx, scu.sn), ds_mul(scn.cs, scu.cs));
    let uy = ds_add(ds_mul(xmy, scu.sn), ds_mul(scn.sn, scu.cs));
    let uz = ds_mul(sci.sn, scu.sn);
    let vx = ds_sub(ds_mul(xmx, scu.cs), ds_mul(scn.cs, scu.sn));
    let vy = ds_sub(ds_mul(xmy, scu.cs), ds_mul(scn.sn, scu.sn));
    let vz = ds_mul(sci.sn, scu.cs);

    let radius = field(F_RADIUSEARTHKM, s);
    let vkmpersec = ds_div(ds_mul(radius, xke), vec2<f32>(60.0, 0.0));
    let r = ds_mul(mrt, radius);
    let o = idx * 6u;
    output[o + 0u] = ds_mul(r, ux);
    output[o + 1u] = ds_mul(r, uy);
    output[o + 2u] = ds_mul(r, uz);
    output[o + 3u] = ds_mul(ds_add(ds_mul(mvt, ux), ds_mul(rvdot, vx)), vkmpersec);
    output[o + 4u] = ds_mul(ds_add(ds_mul(mvt, uy), ds_mul(rvdot, vy)), vkmpersec);
    output[o + 5u] = ds_mul(ds_add(ds_mul(mvt, uz), ds_mul(rvdot, vz)), vkmpersec);
    errors[idx] = select(0, 6, ds_lt(mrt, DS_ONE));
}

fn sgp4_index(gid: vec3<u32>) -> u32 {
    return gid.y * params.dispatch_width + gid.x;
}

@compute @workgroup_size(256)
fn sgp4_nearearth(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_index) lid: u32) {
    ds_set_thread_id(lid);
    let idx = sgp4_index(gid);
    if (idx >= params.n_sats * params.n_epochs) {
        return;
    }
    let s = idx % params.n_sats;
    let t = tsince[idx];
    var m = sgp4_secular(s, t);
    let k = sgp4_mean_motion(s, &m);
    if (k.code != 0) {
        write_failure(idx, k.code);
        return;
    }
    var p: Sgp4Periodic;
    p.ep = m.em;
    p.inclp = m.inclm;
    p.nodep = m.nodem;
    p.argpp = m.argpm;
    p.mp = m.mm;
    let sci = ds_sincos(m.inclm);
    p.sinip = sci.sn;
    p.cosip = sci.cs;
    p.aycof = field(F_AYCOF, s);
    p.xlcof = field(F_XLCOF, s);
    p.con41 = field(F_CON41, s);
    p.x1mth2 = field(F_X1MTH2, s);
    p.x7thm1 = field(F_X7THM1, s);
    sgp4_state(idx, s, k, p);
}
