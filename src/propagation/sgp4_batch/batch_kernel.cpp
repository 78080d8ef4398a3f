// The batch SGP4 kernel. Rows are taken in blocks; for each block every grid epoch
// runs the model phase by phase, each phase one loop over the block's rows on
// contiguous columns and scratch arrays, so that the loops compile to SIMD code
// (this file is built without errno-setting math; see CMakeLists.txt). The
// arithmetic of each row is that of the single evaluation (gp_propagate.cpp).
#include "propagation/sgp4_batch/batch_kernel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "common/system_memory.hpp"
#include "parallel/long_call.hpp"
#include "parallel/pool.hpp"
#include "propagation/sgp4/gp_constants.hpp"
#include "propagation/sgp4/gp_record.hpp"
#include "propagation/sgp4_batch/vector_math.hpp"

// AVX-512, AVX2 and baseline versions of the row loops, chosen at load time.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define TARVELO_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define TARVELO_KERNEL_CLONES
#endif

namespace tarvelo::propagation {

namespace {

using detail::finite;
using detail::reduce_angle;
using detail::rotate;
using detail::sincos;
using detail::small_angle_limit;
using detail::small_sincos;
using detail::SinCos;

constexpr std::size_t block_rows = kernel_block_rows;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

#define TARVELO_BLOCK_COLUMNS(X) X(mo) X(mdot) X(argpo) X(argpdot) X(nodeo) X(nodedot) X(nodecf) X(cc1) X(cc4) X(cc5) X(bstar) X(t2cof) X(t3cof) X(t4cof) X(t5cof) X(omgcof) X(xmcof) X(eta) X(delmo) X(sinmao) X(d2) X(d3) X(d4) X(ecco) X(no_unkozai) X(xke) X(j2) X(j3oj2) X(radiusearthkm) X(inclo) X(sinio) X(cosio) X(dedt) X(didt) X(domdt) X(dnodt) X(dmdt) X(gsto) X(xlamo) X(xfact) X(del1) X(del2) X(del3) X(d2201) X(d2211) X(d3210) X(d3222) X(d4410) X(d4422) X(d5220) X(d5232) X(d5421) X(d5433) X(zmos) X(zmol) X(se2) X(se3) X(si2) X(si3) X(sl2) X(sl3) X(sl4) X(sgh2) X(sgh3) X(sgh4) X(sh2) X(sh3) X(ee2) X(e3) X(xi2) X(xi3) X(xl2) X(xl3) X(xl4) X(xgh2) X(xgh3) X(xgh4) X(xh2) X(xh3) X(peo) X(pinco) X(plo) X(pgho) X(pho) X(aycof) X(xlcof) X(con41) X(x1mth2) X(x7thm1) X(atime) X(xli) X(xni)

// One block of rows: the model quantities gathered from the columns, the working
// state of the current epoch and the outputs. Every phase reads and writes only
// this object, so its loops carry no aliasing questions; rows past the block's
// end (up to `lanes`) repeat its first row and are ignored.
struct Block {
    std::size_t lanes = 0;  // rows evaluated: the block's rows rounded up to a multiple of 8
#define TARVELO_BLOCK_F64(name) alignas(64) double name[block_rows];
#define TARVELO_BLOCK_I32(name) alignas(64) std::int32_t name[block_rows];
    TARVELO_BLOCK_COLUMNS(TARVELO_BLOCK_F64)
    TARVELO_BLOCK_I32(isimp)
    TARVELO_BLOCK_I32(irez)
    TARVELO_BLOCK_I32(code)
    // Working arrays of the current epoch.
    TARVELO_BLOCK_F64(t)
    TARVELO_BLOCK_F64(a23)  // (xke / nm)^(2/3)
    TARVELO_BLOCK_F64(argpm) TARVELO_BLOCK_F64(mm) TARVELO_BLOCK_F64(nodem)
    TARVELO_BLOCK_F64(tempa) TARVELO_BLOCK_F64(tempe) TARVELO_BLOCK_F64(templ)
    TARVELO_BLOCK_F64(nm) TARVELO_BLOCK_F64(em) TARVELO_BLOCK_F64(inclm) TARVELO_BLOCK_F64(am)
    TARVELO_BLOCK_F64(sinip) TARVELO_BLOCK_F64(cosip)
    TARVELO_BLOCK_F64(alfdp) TARVELO_BLOCK_F64(betdp) TARVELO_BLOCK_F64(lyddane_node)
    TARVELO_BLOCK_F64(u) TARVELO_BLOCK_F64(axnl) TARVELO_BLOCK_F64(aynl)
    TARVELO_BLOCK_F64(ecc_anomaly) TARVELO_BLOCK_F64(sin_e) TARVELO_BLOCK_F64(cos_e) TARVELO_BLOCK_F64(step)
    TARVELO_BLOCK_I32(done)
    TARVELO_BLOCK_I32(state_code)  // the epoch's final code
    // TEME state of the current epoch.
    TARVELO_BLOCK_F64(x) TARVELO_BLOCK_F64(y) TARVELO_BLOCK_F64(z)
    TARVELO_BLOCK_F64(vx) TARVELO_BLOCK_F64(vy) TARVELO_BLOCK_F64(vz)
#undef TARVELO_BLOCK_F64
#undef TARVELO_BLOCK_I32
};

// Secular terms, drag, mean motion and angles of near-earth rows (N1 to N4).
TARVELO_KERNEL_CLONES
void near_earth_phases(Block& b) {
    for (std::size_t i = 0; i < b.lanes; ++i) {
        const double t = b.t[i];
        const double xmdf = b.mo[i] + b.mdot[i] * t;
        const double argpdf = b.argpo[i] + b.argpdot[i] * t;
        const double nodedf = b.nodeo[i] + b.nodedot[i] * t;
        const double t2 = t * t;
        double nodem = nodedf + b.nodecf[i] * t2;
        double tempa = 1.0 - b.cc1[i] * t;
        double tempe = b.bstar[i] * b.cc4[i] * t;
        double templ = b.t2cof[i] * t2;
        // Higher-order drag, selected per row.
        const double delomg = b.omgcof[i] * t;
        const double delmtemp = 1.0 + b.eta[i] * sincos(xmdf).cos;
        const double delm = b.xmcof[i] * (delmtemp * delmtemp * delmtemp - b.delmo[i]);
        const double drag = delomg + delm;
        const double mm_full = xmdf + drag;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        const double tempa_full = tempa - b.d2[i] * t2 - b.d3[i] * t3 - b.d4[i] * t4;
        const double tempe_full = tempe + b.bstar[i] * b.cc5[i] * (sincos(mm_full).sin - b.sinmao[i]);
        const double templ_full = templ + b.t3cof[i] * t3 + t4 * (b.t4cof[i] + t * b.t5cof[i]);
        const bool full = b.isimp[i] != 1;
        double mm = full ? mm_full : xmdf;
        double argpm = full ? argpdf - drag : argpdf;
        tempa = full ? tempa_full : tempa;
        tempe = full ? tempe_full : tempe;
        templ = full ? templ_full : templ;

        // Mean motion and eccentricity.
        const double am = b.a23[i] * tempa * tempa;
        const double nm = b.xke[i] / (am * std::sqrt(am));
        double em = b.ecco[i] - tempe;
        std::int32_t code = ((em >= -0.001) & (em < 1.0)) ? 0 : 1;
        code = nm <= 0.0 ? 2 : code;
        em = em < 1.0e-6 ? 1.0e-6 : em;

        // Angles.
        mm = mm + b.no_unkozai[i] * templ;
        double xlm = mm + argpm + nodem;
        nodem = reduce_angle(nodem);
        argpm = reduce_angle(argpm);
        xlm = reduce_angle(xlm);
        mm = reduce_angle(xlm - argpm - nodem);

        b.code[i] = code;
        b.am[i] = am;
        b.nm[i] = nm;
        b.em[i] = em;
        b.mm[i] = mm;
        b.argpm[i] = argpm;
        b.nodem[i] = nodem;
        b.inclm[i] = b.inclo[i];
        b.sinip[i] = b.sinio[i];
        b.cosip[i] = b.cosio[i];
    }
}

// Secular terms and deep-space secular rates (D1 to D3).
TARVELO_KERNEL_CLONES
void deep_space_secular(Block& b) {
    for (std::size_t i = 0; i < b.lanes; ++i) {
        const double t = b.t[i];
        const double t2 = t * t;
        b.argpm[i] = b.argpo[i] + b.argpdot[i] * t + b.domdt[i] * t;
        b.mm[i] = b.mo[i] + b.mdot[i] * t + b.dmdt[i] * t;
        b.nodem[i] = b.nodeo[i] + b.nodedot[i] * t + b.nodecf[i] * t2 + b.dnodt[i] * t;
        b.tempa[i] = 1.0 - b.cc1[i] * t;
        b.tempe[i] = b.bstar[i] * b.cc4[i] * t;
        b.templ[i] = b.t2cof[i] * t2;
        b.nm[i] = b.no_unkozai[i];
        b.em[i] = b.ecco[i] + b.dedt[i] * t;
        b.inclm[i] = b.inclo[i] + b.didt[i] * t;
    }
}

// Resonance integration of the resonant rows (D4), one row at a time.
void deep_space_resonance(Block& b, std::size_t n) {
    constexpr double rptim = 4.37526908801129966e-3;
    constexpr double fasx2 = 0.13130908, fasx4 = 2.8843198, fasx6 = 0.37448087;
    constexpr double g22 = 5.7686396, g32 = 0.95240898, g44 = 1.8014998, g52 = 1.0508330, g54 = 4.4108898;
    constexpr double stepp = 720.0, stepn = -720.0, step2 = 259200.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t irez = b.irez[i];
        if (irez == 0) continue;
        const double t = b.t[i];
        double atime = b.atime[i];
        double xli = b.xli[i];
        double xni = b.xni[i];
        const double theta = reduce_angle(b.gsto[i] + t * rptim);
        if (atime == 0.0 || t * atime <= 0.0 || std::fabs(t) < std::fabs(atime)) {
            atime = 0.0;
            xni = b.no_unkozai[i];
            xli = b.xlamo[i];
        }
        const double delt = t > 0.0 ? stepp : stepn;
        double xndt = 0.0, xldot = 0.0, xnddt = 0.0, ft = 0.0;
        for (std::uint32_t steps = 1;; ++steps) {
            if (steps % 4096 == 0) parallel::checkpoint();  // half a day a step: stops within milliseconds
            if (irez != 2) {
                // Each angle's sine and cosine together, inline: these rows take most of a
                // deep-space block's time.
                const SinCos a1 = sincos(xli - fasx2), a2 = sincos(2.0 * (xli - fasx4)), a3 = sincos(3.0 * (xli - fasx6));
                xndt = b.del1[i] * a1.sin + b.del2[i] * a2.sin + b.del3[i] * a3.sin;
                xldot = xni + b.xfact[i];
                xnddt = b.del1[i] * a1.cos + 2.0 * b.del2[i] * a2.cos + 3.0 * b.del3[i] * a3.cos;
                xnddt = xnddt * xldot;
            } else {
                const double xomi = b.argpo[i] + b.argpdot[i] * atime;
                const double x2omi = xomi + xomi;
                const double x2li = xli + xli;
                const SinCos c1 = sincos(x2omi + xli - g22), c2 = sincos(xli - g22), c3 = sincos(xomi + xli - g32),
                             c4 = sincos(-xomi + xli - g32), c5 = sincos(x2omi + x2li - g44), c6 = sincos(x2li - g44),
                             c7 = sincos(xomi + xli - g52), c8 = sincos(-xomi + xli - g52),
                             c9 = sincos(xomi + x2li - g54), c10 = sincos(-xomi + x2li - g54);
                xndt = b.d2201[i] * c1.sin + b.d2211[i] * c2.sin + b.d3210[i] * c3.sin + b.d3222[i] * c4.sin +
                       b.d4410[i] * c5.sin + b.d4422[i] * c6.sin + b.d5220[i] * c7.sin + b.d5232[i] * c8.sin +
                       b.d5421[i] * c9.sin + b.d5433[i] * c10.sin;
                xldot = xni + b.xfact[i];
                xnddt = b.d2201[i] * c1.cos + b.d2211[i] * c2.cos + b.d3210[i] * c3.cos + b.d3222[i] * c4.cos +
                        b.d5220[i] * c7.cos + b.d5232[i] * c8.cos +
                        2.0 * (b.d4410[i] * c5.cos + b.d4422[i] * c6.cos + b.d5421[i] * c9.cos + b.d5433[i] * c10.cos);
                xnddt = xnddt * xldot;
            }
            if (std::fabs(t - atime) < stepp) {
                ft = t - atime;
                break;
            }
            xli = xli + xldot * delt + xndt * step2;
            xni = xni + xndt * delt + xnddt * step2;
            atime = atime + delt;
        }
        b.atime[i] = atime;
        b.xli[i] = xli;
        b.xni[i] = xni;
        b.nm[i] = xni + xndt * ft + xnddt * ft * ft * 0.5;
        const double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
        b.mm[i] = irez != 1 ? xl - 2.0 * b.nodem[i] + 2.0 * theta : xl - b.nodem[i] - b.argpm[i] + theta;
        b.a23[i] = std::pow(b.xke[i] / b.nm[i], 2.0 / 3.0);
    }
}

// Mean motion, eccentricity, angles and the luni-solar periodics up to the
// Lyddane node (D5 to the first half of D7).
TARVELO_KERNEL_CLONES
void deep_space_periodics(Block& b) {
    for (std::size_t i = 0; i < b.lanes; ++i) {
        const double t = b.t[i];
        std::int32_t code = b.nm[i] <= 0.0 ? 2 : 0;
        const double am = b.a23[i] * b.tempa[i] * b.tempa[i];
        const double nm = b.xke[i] / (am * std::sqrt(am));
        double em = b.em[i] - b.tempe[i];
        code = ((em >= -0.001) & (em < 1.0)) ? code : 1;
        em = em < 1.0e-6 ? 1.0e-6 : em;

        double mm = b.mm[i] + b.no_unkozai[i] * b.templ[i];
        double argpm = b.argpm[i];
        double nodem = b.nodem[i];
        double xlm = mm + argpm + nodem;
        nodem = reduce_angle(nodem);
        argpm = reduce_angle(argpm);
        xlm = reduce_angle(xlm);
        mm = reduce_angle(xlm - argpm - nodem);

        // Solar periodics.
        double zm = b.zmos[i] + 1.19459e-5 * t;
        double zf = zm + 0.0335 * sincos(zm).sin;
        SinCos szf = sincos(zf);
        double f2 = 0.5 * szf.sin * szf.sin - 0.25;
        double f3 = -0.5 * szf.sin * szf.cos;
        const double ses = b.se2[i] * f2 + b.se3[i] * f3;
        const double sis = b.si2[i] * f2 + b.si3[i] * f3;
        const double sls = b.sl2[i] * f2 + b.sl3[i] * f3 + b.sl4[i] * szf.sin;
        const double sghs = b.sgh2[i] * f2 + b.sgh3[i] * f3 + b.sgh4[i] * szf.sin;
        const double shs = b.sh2[i] * f2 + b.sh3[i] * f3;
        // Lunar periodics.
        zm = b.zmol[i] + 1.5835218e-4 * t;
        zf = zm + 0.1098 * sincos(zm).sin;
        szf = sincos(zf);
        f2 = 0.5 * szf.sin * szf.sin - 0.25;
        f3 = -0.5 * szf.sin * szf.cos;
        const double sel = b.ee2[i] * f2 + b.e3[i] * f3;
        const double sil = b.xi2[i] * f2 + b.xi3[i] * f3;
        const double sll = b.xl2[i] * f2 + b.xl3[i] * f3 + b.xl4[i] * szf.sin;
        const double sghl = b.xgh2[i] * f2 + b.xgh3[i] * f3 + b.xgh4[i] * szf.sin;
        const double shll = b.xh2[i] * f2 + b.xh3[i] * f3;

        const double pe = ses + sel - b.peo[i];
        const double pinc = sis + sil - b.pinco[i];
        const double pl = sls + sll - b.plo[i];
        const double pgh = sghs + sghl - b.pgho[i];
        const double ph = shs + shll - b.pho[i];
        const double inclm = b.inclm[i] + pinc;
        em = em + pe;
        const SinCos si = sincos(inclm);

        // Direct form.
        const double ph_d = ph / si.sin;
        const double argpm_d = argpm + (pgh - si.cos * ph_d);
        const double nodem_d = nodem + ph_d;
        // Lyddane form; lyddane_nodes and deep_space_finish complete it.
        const SinCos so = sincos(nodem);
        const double alfdp = si.sin * so.sin + (ph * so.cos + pinc * si.cos * so.sin);
        const double betdp = si.sin * so.cos + (-ph * so.sin + pinc * si.cos * so.cos);
        const double xls = mm + argpm + si.cos * nodem + (pl + pgh - pinc * nodem * si.sin);

        const bool direct = inclm >= 0.2;
        b.argpm[i] = direct ? argpm_d : xls;
        b.nodem[i] = direct ? nodem_d : nodem;
        b.mm[i] = mm + pl;
        b.alfdp[i] = alfdp;
        b.betdp[i] = betdp;
        b.inclm[i] = inclm;
        b.em[i] = em;
        b.am[i] = am;
        b.nm[i] = nm;
        b.sinip[i] = si.sin;
        b.cosip[i] = si.cos;
        b.code[i] = code;
    }
}

// The Lyddane node, one row at a time (atan2 has no vector form here).
void lyddane_nodes(Block& b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (b.inclm[i] >= 0.2) continue;
        double node = std::atan2(b.alfdp[i], b.betdp[i]);
        if (node < 0.0) node += constants::TWO_PI;
        const double previous = b.nodem[i];
        if (std::fabs(previous - node) > constants::PI)
            node += node < previous ? constants::TWO_PI : -constants::TWO_PI;
        b.lyddane_node[i] = node;
    }
}

// The rest of the luni-solar periodics, the inclination checks and the
// long-period coefficients of the perturbed inclination (D7 end to D9).
TARVELO_KERNEL_CLONES
void deep_space_finish(Block& b) {
    for (std::size_t i = 0; i < b.lanes; ++i) {
        double inclm = b.inclm[i];
        const bool lyddane = inclm < 0.2;
        double nodem = lyddane ? b.lyddane_node[i] : b.nodem[i];
        double argpm = lyddane ? b.argpm[i] - b.mm[i] - b.cosip[i] * nodem : b.argpm[i];
        const bool negative = inclm < 0.0;
        inclm = negative ? -inclm : inclm;
        nodem = negative ? nodem + constants::PI : nodem;
        argpm = negative ? argpm - constants::PI : argpm;
        const double em = b.em[i];
        b.code[i] = ((em >= 0.0) & (em <= 1.0)) ? b.code[i] : 3;

        const SinCos si = sincos(inclm);
        b.aycof[i] = -0.5 * b.j3oj2[i] * si.sin;
        const double den = std::fabs(si.cos + 1.0) > 1.5e-12 ? 1.0 + si.cos : 1.5e-12;
        b.xlcof[i] = -0.25 * b.j3oj2[i] * si.sin * (3.0 + 5.0 * si.cos) / den;
        const double cosisq = si.cos * si.cos;
        b.con41[i] = 3.0 * cosisq - 1.0;
        b.x1mth2[i] = 1.0 - cosisq;
        b.x7thm1[i] = 7.0 * cosisq - 1.0;
        b.sinip[i] = si.sin;
        b.cosip[i] = si.cos;
        b.inclm[i] = inclm;
        b.nodem[i] = nodem;
        b.argpm[i] = argpm;
    }
}

// Short-period terms and the state of row i (codes 4, 6 and 7 into `state_code`).
// With `small`, the sine and cosine of the argument-of-latitude correction are
// series, and those of the corrected inclination are sinip and cosip turned by a
// series in its correction. Returns the size of the two corrections (0 for a row
// without state): beyond small_angle_limit the row must be evaluated without `small`.
template <bool small>
TARVELO_VECTOR_INLINE double short_period_row(Block& b, std::size_t i) {
    {
        const bool ok = b.code[i] == 0;
        const double am = b.am[i];
        const double axnl = b.axnl[i];
        const double aynl = b.aynl[i];
        const double sineo1 = b.sin_e[i];
        const double coseo1 = b.cos_e[i];
        const double ecose = axnl * coseo1 + aynl * sineo1;
        const double esine = axnl * sineo1 - aynl * coseo1;
        const double el2 = axnl * axnl + aynl * aynl;
        const double pl = am * (1.0 - el2);
        const bool valid = ok & (pl >= 0.0);

        const double rl = am * (1.0 - ecose);
        const double rdotl = std::sqrt(am) * esine / rl;
        const double rvdotl = std::sqrt(pl) / rl;
        const double betal = std::sqrt(1.0 - el2);
        double temp = esine / (1.0 + betal);
        const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
        const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
        const double sin2u = (cosu + cosu) * sinu;
        const double cos2u = 1.0 - 2.0 * sinu * sinu;
        temp = 1.0 / pl;
        const double temp1 = 0.5 * b.j2[i] * temp;
        const double temp2 = temp1 * temp;
        const double cosip = b.cosip[i];
        const double sinip = b.sinip[i];
        const double con41 = b.con41[i];
        const double x1mth2 = b.x1mth2[i];
        const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
        // su = atan2(sinu, cosu) - dsu, taken through its sine and cosine.
        const double norm = std::sqrt(sinu * sinu + cosu * cosu);
        const double dsu_angle = 0.25 * temp2 * b.x7thm1[i] * sin2u;
        const double dinc = 1.5 * temp2 * cosip * sinip * cos2u;
        const SinCos dsu = small ? small_sincos(dsu_angle) : sincos(dsu_angle);
        const double sin_u = sinu / norm;
        const double cos_u = cosu / norm;
        const double sinsu = sin_u * dsu.cos - cos_u * dsu.sin;
        const double cossu = cos_u * dsu.cos + sin_u * dsu.sin;
        const double xnode = b.nodem[i] + 1.5 * temp2 * cosip * sin2u;
        const double nm = b.nm[i];
        const double xke = b.xke[i];
        const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / xke;
        const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / xke;

        const SinCos sn = sincos(xnode);
        const SinCos sinc = small ? rotate({sinip, cosip}, small_sincos(dinc)) : sincos(b.inclm[i] + dinc);
        const double xmx = -sn.sin * sinc.cos;
        const double xmy = sn.cos * sinc.cos;
        const double ux = xmx * sinsu + sn.cos * cossu;
        const double uy = xmy * sinsu + sn.sin * cossu;
        const double uz = sinc.sin * sinsu;
        const double vx = xmx * cossu - sn.cos * sinsu;
        const double vy = xmy * cossu - sn.sin * sinsu;
        const double vz = sinc.sin * cossu;
        const double radius = b.radiusearthkm[i];
        const double vkmpersec = radius * xke / 60.0;
        double x = mrt * ux * radius;
        const double y = mrt * uy * radius;
        const double z = mrt * uz * radius;
        const double vxk = (mvt * ux + rvdot * vx) * vkmpersec;
        const double vyk = (mvt * uy + rvdot * vy) * vkmpersec;
        const double vzk = (mvt * uz + rvdot * vz) * vkmpersec;

        std::int32_t code = ok ? (valid ? 0 : 4) : b.code[i];
        code = (valid & (mrt < 1.0)) ? 6 : code;
        const bool non_finite = !(finite(x) & finite(vxk));
        code = (valid & non_finite) ? 7 : code;
        x = non_finite ? nan : x;
        b.state_code[i] = code;
        const double correction = valid ? std::fabs(dsu_angle) + std::fabs(dinc) : 0.0;
        b.x[i] = valid ? x : nan;
        b.y[i] = valid ? y : nan;
        b.z[i] = valid ? z : nan;
        b.vx[i] = valid ? vxk : nan;
        b.vy[i] = valid ? vyk : nan;
        b.vz[i] = valid ? vzk : nan;
        return correction;
    }
}

// Long-period terms, Kepler's equation, short-period terms and the state.
TARVELO_KERNEL_CLONES
void finish_epoch(Block& b) {
    for (std::size_t i = 0; i < b.lanes; ++i) {
        const double em = b.em[i];
        const SinCos sa = sincos(b.argpm[i]);
        const double axnl = em * sa.cos;
        const double temp = 1.0 / (b.am[i] * (1.0 - em * em));
        const double aynl = em * sa.sin + temp * b.aycof[i];
        const double xl = b.mm[i] + b.argpm[i] + b.nodem[i] + temp * b.xlcof[i] * axnl;
        const double u = reduce_angle(xl - b.nodem[i]);
        const SinCos se = sincos(u);
        b.u[i] = u;
        b.axnl[i] = axnl;
        b.aynl[i] = aynl;
        b.ecc_anomaly[i] = u;
        b.sin_e[i] = se.sin;
        b.cos_e[i] = se.cos;
        b.done[i] = b.code[i] != 0;  // failed rows output nothing: no need to iterate them
    }

    // Newton passes over all rows until every row has converged (at most ten). A small
    // step (the rule once the first step is taken, and from the start for near-circular
    // orbits) turns the current sine and cosine by the step's own, from short series;
    // a larger one evaluates them afresh. The choice is each row's own, so that a row's
    // result does not depend on the rows it shares a block with; the full evaluations
    // are skipped when no open step needs them.
    for (int pass = 0; pass < 10; ++pass) {
        std::int32_t open = 0;
        std::int32_t large = 0;
        for (std::size_t i = 0; i < b.lanes; ++i) {
            const double e = b.ecc_anomaly[i];
            const double sin_e = b.sin_e[i];
            const double cos_e = b.cos_e[i];
            const double axnl = b.axnl[i];
            const double aynl = b.aynl[i];
            double delta = (b.u[i] - aynl * cos_e + axnl * sin_e - e) / (1.0 - axnl * cos_e - aynl * sin_e);
            const bool converged = std::fabs(delta) < 1.0e-12;
            const bool done = b.done[i] != 0;
            const bool finish = converged & !done;
            b.ecc_anomaly[i] = finish ? e + delta : e;
            b.sin_e[i] = finish ? sin_e + delta * cos_e : sin_e;
            b.cos_e[i] = finish ? cos_e - delta * sin_e : cos_e;
            // Clamped to [-0.95, 0.95] as fmax(-0.95, fmin(0.95, delta)): not-a-number gives 0.95.
            delta = delta < 0.95 ? delta : 0.95;
            delta = delta > -0.95 ? delta : -0.95;
            const std::int32_t finished = (done | converged) ? 1 : 0;
            const double step = finished ? 0.0 : delta;
            b.step[i] = step;
            b.done[i] = finished;
            open += 1 - finished;
            large += std::fabs(step) > small_angle_limit ? 1 : 0;
        }
        if (open == 0) break;
        if (large == 0) {
            for (std::size_t i = 0; i < b.lanes; ++i) {
                const SinCos next = rotate({b.sin_e[i], b.cos_e[i]}, small_sincos(b.step[i]));
                b.ecc_anomaly[i] += b.step[i];
                b.sin_e[i] = next.sin;
                b.cos_e[i] = next.cos;
            }
        } else {
            for (std::size_t i = 0; i < b.lanes; ++i) {
                const double step = b.step[i];
                const bool moves = b.done[i] == 0;
                const bool turns = !(std::fabs(step) > small_angle_limit);
                const double next = b.ecc_anomaly[i] + step;
                const SinCos full = sincos(next);
                const SinCos turned = rotate({b.sin_e[i], b.cos_e[i]}, small_sincos(step));
                b.ecc_anomaly[i] = next;
                b.sin_e[i] = !moves ? b.sin_e[i] : turns ? turned.sin : full.sin;
                b.cos_e[i] = !moves ? b.cos_e[i] : turns ? turned.cos : full.cos;
            }
        }
    }

    // Series for the short-period corrections; full evaluations for the rare rows
    // (low perigee, near-decay) where they are too large for them.
    std::int32_t large = 0;  // a count, not a flag, so that the loop vectorises
    for (std::size_t i = 0; i < b.lanes; ++i) {
        const double correction = short_period_row<true>(b, i);
        b.step[i] = correction;
        large += correction > small_angle_limit ? 1 : 0;
    }
    if (large == 0) return;
    for (std::size_t i = 0; i < b.lanes; ++i) {
        if (b.step[i] > small_angle_limit) (void)short_period_row<false>(b, i);
    }
}

// Copies rows [b0, b0 + n) of the columns into the block, padding with row b0.
void gather(const SGP4Columns& c, std::size_t b0, std::size_t n, Block& b) {
    b.lanes = std::min(block_rows, (n + 7) / 8 * 8);
    for (std::size_t i = 0; i < b.lanes; ++i) {
        const std::size_t r = b0 + (i < n ? i : 0);
#define TARVELO_GATHER(name) b.name[i] = c.name[r];
        TARVELO_BLOCK_COLUMNS(TARVELO_GATHER)
#undef TARVELO_GATHER
        b.isimp[i] = c.isimp[r];
        b.irez[i] = c.irez[r];
        b.a23[i] = std::pow(c.xke[r] / c.no_unkozai[r], 2.0 / 3.0);
    }
}

// Writes the block's evaluation state of its last epoch back to its column rows.
void scatter(const Block& b, std::size_t b0, std::size_t n, SGP4Columns& c) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = b0 + i;
        for (auto [column, value] : {std::pair{&c.t, b.t[i]}, {&c.aycof, b.aycof[i]}, {&c.xlcof, b.xlcof[i]},
                                     {&c.con41, b.con41[i]}, {&c.x1mth2, b.x1mth2[i]}, {&c.x7thm1, b.x7thm1[i]},
                                     {&c.atime, b.atime[i]}, {&c.xli, b.xli[i]}, {&c.xni, b.xni[i]},
                                     {&c.x, b.x[i]}, {&c.y, b.y[i]}, {&c.z, b.z[i]}, {&c.vx, b.vx[i]},
                                     {&c.vy, b.vy[i]}, {&c.vz, b.vz[i]}}) {
            (*column)[r] = value;
        }
        c.error_code[r] = b.state_code[i];
    }
}

// minutes_between from each lane's element epoch, in floating point: the day and
// nanosecond counts are whole numbers below 2^53, so every step is exact and the
// result is minutes_between's, but the lanes' loop vectorises. Only for normalised
// fields and day differences far from the 64-bit saturation.
class MinuteLanes {
public:
    void add(std::size_t lane, UtcTime epoch) {
        days_[lane] = static_cast<double>(epoch.days);
        nanoseconds_[lane] = static_cast<double>(epoch.nanoseconds);
        usable_ = usable_ && fits(epoch);
    }

    // Writes the minutes from each lane's epoch to `to` into `t`; false (nothing written)
    // when the exact floating form does not apply.
    TARVELO_KERNEL_CLONES
    bool minutes_to(UtcTime to, std::size_t lanes, double* t) const {
        if (!usable_ || !fits(to)) return false;
        const double days = static_cast<double>(to.days);
        const double nanoseconds = static_cast<double>(to.nanoseconds);
        for (std::size_t i = 0; i < lanes; ++i) {
            double ns = nanoseconds - nanoseconds_[i];
            const bool borrow = ns < 0.0;
            ns = borrow ? ns + ns_per_day : ns;
            const double d = (days - days_[i]) - (borrow ? 1.0 : 0.0);
            t[i] = (d * 86400.0 + ns * 1e-9) / 60.0;
        }
        return true;
    }

private:
    static constexpr double ns_per_day = 86'400'000'000'000.0;
    static bool fits(UtcTime epoch) {
        constexpr std::int64_t day_bound = 1'000'000'000;  // days x 86400 stays below 2^53
        return epoch.nanoseconds >= 0 && epoch.nanoseconds < 86'400'000'000'000 && epoch.days > -day_bound &&
               epoch.days < day_bound;
    }

    double days_[block_rows] = {};
    double nanoseconds_[block_rows] = {};
    bool usable_ = true;
};

// Each row's states of the latest epochs, written out a group of four at a time: a
// whole group goes to memory past the caches (its lines are read again only long after,
// so loading them first would only cost bandwidth), a partial group at the end of the
// grid by plain stores.
struct StateStage {
    alignas(64) BatchSample states[block_rows][BatchStates::group];

    void flush(BatchSample* const* out, std::size_t rows, std::size_t first, std::size_t count) const {
        for (std::size_t i = 0; i < rows; ++i) {
            if (count == BatchStates::group) {
                stream_group(out[i] + first, states[i]);
            } else {
                std::copy(states[i], states[i] + count, out[i] + first);
            }
        }
    }

private:
    static void stream_group(BatchSample* to, const BatchSample* from) {
#if defined(__SSE2__)
        static_assert(sizeof(BatchSample) == 6 * sizeof(double));
        auto* d = reinterpret_cast<double*>(to);
        const auto* s = reinterpret_cast<const double*>(from);
        for (std::size_t j = 0; j < 6 * BatchStates::group; j += 2) _mm_stream_pd(d + j, _mm_load_pd(s + j));
#else
        std::copy(from, from + BatchStates::group, to);
#endif
    }
};

struct PendingError {
    std::uint32_t epoch;
    std::uint32_t row;
    const std::string* message;
    PropagationErrorKind kind;
};

constexpr BatchSample failed_sample{{nan, nan, nan}, {nan, nan, nan}};

}  // namespace

BatchStates::BatchStates(std::size_t rows, std::size_t epochs)
    : epochs_(epochs), stride_((epochs + group - 1) / group * group) {
    if (rows == 0 || epochs == 0) return;
    if (rows > std::numeric_limits<std::size_t>::max() / sizeof(BatchSample) / stride_) throw std::bad_alloc();
    // Populating a fresh region at once costs about half its faults on first write, but each
    // populate holds the process's memory map against the other workers' new mappings, which
    // then wait in turn: only a pool of one worker gains.
    const bool populate = parallel::existing_thread_count().value_or(0) == 1;
    blocks_.reserve((rows + kernel_block_rows - 1) / kernel_block_rows);
    for (std::size_t first = 0; first < rows; first += kernel_block_rows) {
        const std::size_t n = std::min(kernel_block_rows, rows - first);
        const memory::Pages pages = memory::allocate_pages(n * stride_ * sizeof(BatchSample), populate);
        if (pages.pointer == nullptr) throw std::bad_alloc();
        blocks_.emplace_back(static_cast<BatchSample*>(pages.pointer),
                             [pages](BatchSample*) { memory::release_pages(pages); });
    }
}

PropagationError batch_code_error(std::int32_t code, const std::string& message) {
    if (code == 6) return gp::decayed_error();
    const auto text = gp::code_text(code);
    return PropagationError::invalid_sgp4_state(text.empty() ? message : std::string(text));
}

// The refusal's text without its subject, which each row's error names.
const std::string& far_epoch_text() {
    static const std::string text = fmt::format("is limited to {} days (100 years) from the element-set epoch",
                                                text::plain(gp::max_propagation_days));
    return text;
}

PropagationError far_epoch_refusal(std::uint32_t catalogue_number) {
    return PropagationError::of_element_set(PropagationErrorKind::InvalidSGP4State, catalogue_number, far_epoch_text());
}

BatchSGP4ChunkResult propagate_chunk(BatchSGP4Chunk chunk, const BatchSGP4ChunkContext& context) {
    static const std::string batch_error = "batch propagation error";
    // A failed row names what the model said (the texts outlive the chunk: errors point at them).
    static const std::array<std::string, 8> code_texts = [] {
        std::array<std::string, 8> texts;
        for (std::int32_t code = 0; code < 8; ++code) texts[code] = std::string(gp::code_text(code));
        return texts;
    }();
    const auto code_message = [&](std::int32_t code) -> const std::string* {
        return code > 0 && code < 8 && !code_texts[code].empty() ? &code_texts[code] : &batch_error;
    };
    static const std::string setup_failed = "epoch setup failed";
    static const std::string decayed(gp::decayed_text);
    const std::string& too_far = far_epoch_text();

    SGP4Columns& c = chunk.columns;
    const std::size_t rows = c.rows;
    const std::size_t epochs = context.grid.size();
    BatchSGP4ChunkResult result;
    result.states = BatchStates(rows, epochs);
    // Gathered while each state is in a register: read back later, the streamed states
    // would come from memory again.
    result.radii.resize(rows);

    // Only a row's first failure is kept: it is the one its satellite reports, and a
    // failing row would otherwise hold one entry per epoch.
    std::vector<PendingError> pending;
    std::vector<bool> failed(rows, false);
    const auto fail = [&](std::size_t k, std::size_t row, const std::string* message,
                          PropagationErrorKind kind = PropagationErrorKind::InvalidSGP4State) {
        if (failed[row]) return;
        failed[row] = true;
        pending.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(row), message, kind});
    };
    auto block = std::make_unique<Block>();
    Block& b = *block;
    auto stage_storage = std::make_unique<StateStage>();
    StateStage& stage = *stage_storage;
    for (std::size_t b0 = 0; b0 < rows; b0 += block_rows) {
        const std::size_t n = std::min(block_rows, rows - b0);
        gather(c, b0, n, b);
        UtcTime element_epoch[block_rows];
        MinuteLanes lanes;
        for (std::size_t i = 0; i < b.lanes; ++i) {
            element_epoch[i] = context.element_epochs[chunk.positions[b0 + (i < n ? i : 0)]];
            lanes.add(i, element_epoch[i]);
        }
        BatchSample* out[block_rows];
        for (std::size_t i = 0; i < n; ++i) out[i] = result.states.row(b0 + i);
        double a23[block_rows];
        std::copy(std::begin(b.a23), std::end(b.a23), a23);
        for (std::size_t k = 0; k < epochs; ++k) {
            if (k % 4096 == 0) parallel::checkpoint();  // a long call stops within milliseconds
            const std::size_t slot = k % BatchStates::group;
            if (slot == 0 && k > 0) stage.flush(out, n, k - BatchStates::group, BatchStates::group);
            const auto& failure = context.setup_failures[k];
            if (failure) {
                const std::string* message = failure->empty() ? &setup_failed : &*failure;
                for (std::size_t i = 0; i < n; ++i) {
                    fail(k, b0 + i, message);
                    stage.states[i][slot] = failed_sample;
                }
                continue;
            }
            if (!lanes.minutes_to(context.grid[k], b.lanes, b.t)) {
                for (std::size_t i = 0; i < b.lanes; ++i) b.t[i] = minutes_between(element_epoch[i], context.grid[k]);
            }
            // A row farther from its element epoch than SGP4 propagates runs at its epoch and
            // fails: no resonance integration over centuries.
            bool far[block_rows] = {};
            for (std::size_t i = 0; i < b.lanes; ++i) {
                far[i] = beyond_sgp4_reach(b.t[i]);
                if (far[i]) b.t[i] = 0.0;
                b.a23[i] = a23[i];
                b.code[i] = 0;
            }
            if (chunk.deep_space) {
                deep_space_secular(b);
                deep_space_resonance(b, n);
                deep_space_periodics(b);
                lyddane_nodes(b, n);
                deep_space_finish(b);
            } else {
                near_earth_phases(b);
            }
            finish_epoch(b);
            const frames::TEMEFrameTransform* transform =
                !context.transforms.empty() && context.transforms[k] &&
                        context.transforms[k]->kind() != frames::TEMEFrameTransform::Kind::Identity
                    ? &*context.transforms[k]
                    : nullptr;
            for (std::size_t i = 0; i < n; ++i) {
                const std::int32_t code = b.state_code[i];
                BatchSample& state = stage.states[i][slot];
                if (far[i]) {
                    fail(k, b0 + i, &too_far);
                    state = failed_sample;
                } else if (code == 6) {
                    fail(k, b0 + i, &decayed, PropagationErrorKind::SatelliteDecayed);
                    state = failed_sample;
                } else if (code != 0) {
                    fail(k, b0 + i, code_message(code));
                    state = failed_sample;
                } else if (transform != nullptr) {
                    frames::Vector3 r, v;
                    transform->apply({b.x[i], b.y[i], b.z[i]}, {b.vx[i], b.vy[i], b.vz[i]}, r, v);
                    state = {{r.x(), r.y(), r.z()}, {v.x(), v.y(), v.z()}};
                } else {
                    state = {{b.x[i], b.y[i], b.z[i]}, {b.vx[i], b.vy[i], b.vz[i]}};
                }
                result.radii[b0 + i].add({state.position[0], state.position[1], state.position[2]});
            }
        }
        if (epochs > 0) {
            const std::size_t last = (epochs - 1) / BatchStates::group * BatchStates::group;
            stage.flush(out, n, last, epochs - last);
        }
        scatter(b, b0, n, c);
    }

#if defined(__SSE2__)
    _mm_sfence();  // the streamed states are in memory before the item is handed back
#endif
    // Blocks run epoch loops of their own; restore epoch-major order of the errors.
    std::sort(pending.begin(), pending.end(), [](const PendingError& x, const PendingError& y) {
        return x.epoch != y.epoch ? x.epoch < y.epoch : x.row < y.row;
    });
    result.errors.reserve(pending.size());
    for (const auto& e : pending) {
        const std::size_t position = chunk.positions[e.row];
        std::optional<std::uint32_t> element_set;
        if (e.message == &too_far) element_set = context.catalogue_numbers[position];
        result.errors.push_back({position, *e.message, e.kind, element_set});
    }
    result.positions = std::move(chunk.positions);
    return result;
}

}  // namespace tarvelo::propagation
