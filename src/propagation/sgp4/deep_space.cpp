#include "propagation/sgp4/deep_space.hpp"

#include <cmath>

namespace tarvelo::propagation::gp::detail {
namespace {

constexpr double zes = 0.01675;
constexpr double zel = 0.05490;
constexpr double zns = 1.19459e-5;
constexpr double znl = 1.5835218e-4;
constexpr double rptim = 4.37526908801129966e-3;  // Earth rotation, rad/min

// Intermediate products of one body (Sun or Moon) in dscom.
struct BodyTerms {
    double s1, s2, s3, s4, s5, s6, s7;
    double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
};

BodyTerms body_terms(double zcosg, double zsing, double zcosi, double zsini, double zcosh, double zsinh, double cc,
                     double xnoi, double cosim, double sinim, double cosomm, double sinomm, double em, double emsq,
                     double betasq, double rtemsq) {
    const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
    const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
    const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
    const double a8 = zsing * zsini;
    const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
    const double a10 = zcosg * zsini;
    const double a2 = cosim * a7 + sinim * a8;
    const double a4 = cosim * a9 + sinim * a10;
    const double a5 = -sinim * a7 + cosim * a8;
    const double a6 = -sinim * a9 + cosim * a10;

    const double x1 = a1 * cosomm + a2 * sinomm;
    const double x2 = a3 * cosomm + a4 * sinomm;
    const double x3 = -a1 * sinomm + a2 * cosomm;
    const double x4 = -a3 * sinomm + a4 * cosomm;
    const double x5 = a5 * sinomm;
    const double x6 = a6 * sinomm;
    const double x7 = a5 * cosomm;
    const double x8 = a6 * cosomm;

    BodyTerms b{};
    b.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
    b.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
    b.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
    b.z1 = 3.0 * (a1 * a1 + a2 * a2) + b.z31 * emsq;
    b.z2 = 6.0 * (a1 * a3 + a2 * a4) + b.z32 * emsq;
    b.z3 = 3.0 * (a3 * a3 + a4 * a4) + b.z33 * emsq;
    b.z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
    b.z12 = -6.0 * (a1 * a6 + a3 * a5) + emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
    b.z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
    b.z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
    b.z22 = 6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
    b.z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
    b.z1 = b.z1 + b.z1 + betasq * b.z31;
    b.z2 = b.z2 + b.z2 + betasq * b.z32;
    b.z3 = b.z3 + b.z3 + betasq * b.z33;
    b.s3 = cc * xnoi;
    b.s2 = -0.5 * b.s3 / rtemsq;
    b.s4 = b.s3 * rtemsq;
    b.s1 = -15.0 * em * b.s4;
    b.s5 = x1 * x3 + x2 * x4;
    b.s6 = x2 * x3 + x1 * x4;
    b.s7 = x2 * x4 - x1 * x3;
    return b;
}

}  // namespace

LunisolarTerms dscom(GpRecord& rec, double epoch, double ep, double argpp, double tc, double inclp, double nodep,
                     double np) {
    constexpr double c1ss = 2.9864797e-6;
    constexpr double c1l = 4.7968065e-7;
    constexpr double zsinis = 0.39785416;
    constexpr double zcosis = 0.91744867;
    constexpr double zcosgs = 0.1945905;
    constexpr double zsings = -0.98088458;

    const double nm = np;
    const double em = ep;
    const double snodm = std::sin(nodep);
    const double cnodm = std::cos(nodep);
    const double sinomm = std::sin(argpp);
    const double cosomm = std::cos(argpp);
    const double sinim = std::sin(inclp);
    const double cosim = std::cos(inclp);
    const double emsq = em * em;
    const double betasq = 1.0 - emsq;
    const double rtemsq = std::sqrt(betasq);

    rec.peo = rec.pinco = rec.plo = rec.pgho = rec.pho = 0.0;
    const double day = epoch + 18261.5 + tc / 1440.0;
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, two_pi);
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    zx = std::atan2(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);

    const double xnoi = 1.0 / nm;
    const BodyTerms sun = body_terms(zcosgs, zsings, zcosis, zsinis, cnodm, snodm, c1ss, xnoi, cosim, sinim, cosomm,
                                     sinomm, em, emsq, betasq, rtemsq);
    const BodyTerms moon =
        body_terms(zcosgl, zsingl, zcosil, zsinil, zcoshl * cnodm + zsinhl * snodm, snodm * zcoshl - cnodm * zsinhl,
                   c1l, xnoi, cosim, sinim, cosomm, sinomm, em, emsq, betasq, rtemsq);

    rec.zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, two_pi);
    rec.zmos = std::fmod(6.2565837 + 0.017201977 * day, two_pi);

    // Solar terms.
    rec.se2 = 2.0 * sun.s1 * sun.s6;
    rec.se3 = 2.0 * sun.s1 * sun.s7;
    rec.si2 = 2.0 * sun.s2 * sun.z12;
    rec.si3 = 2.0 * sun.s2 * (sun.z13 - sun.z11);
    rec.sl2 = -2.0 * sun.s3 * sun.z2;
    rec.sl3 = -2.0 * sun.s3 * (sun.z3 - sun.z1);
    rec.sl4 = -2.0 * sun.s3 * (-21.0 - 9.0 * emsq) * zes;
    rec.sgh2 = 2.0 * sun.s4 * sun.z32;
    rec.sgh3 = 2.0 * sun.s4 * (sun.z33 - sun.z31);
    rec.sgh4 = -18.0 * sun.s4 * zes;
    rec.sh2 = -2.0 * sun.s2 * sun.z22;
    rec.sh3 = -2.0 * sun.s2 * (sun.z23 - sun.z21);
    // Lunar terms.
    rec.ee2 = 2.0 * moon.s1 * moon.s6;
    rec.e3 = 2.0 * moon.s1 * moon.s7;
    rec.xi2 = 2.0 * moon.s2 * moon.z12;
    rec.xi3 = 2.0 * moon.s2 * (moon.z13 - moon.z11);
    rec.xl2 = -2.0 * moon.s3 * moon.z2;
    rec.xl3 = -2.0 * moon.s3 * (moon.z3 - moon.z1);
    rec.xl4 = -2.0 * moon.s3 * (-21.0 - 9.0 * emsq) * zel;
    rec.xgh2 = 2.0 * moon.s4 * moon.z32;
    rec.xgh3 = 2.0 * moon.s4 * (moon.z33 - moon.z31);
    rec.xgh4 = -18.0 * moon.s4 * zel;
    rec.xh2 = -2.0 * moon.s2 * moon.z22;
    rec.xh3 = -2.0 * moon.s2 * (moon.z23 - moon.z21);

    return LunisolarTerms{sinim,    cosim,    emsq,     moon.s1,  moon.s2,  moon.s3,  moon.s4,
                          moon.s5,  sun.s1,   sun.s2,   sun.s3,   sun.s4,   sun.s5,   sun.z1,
                          sun.z3,   sun.z11,  sun.z13,  sun.z21,  sun.z23,  sun.z31,  sun.z33,
                          moon.z1,  moon.z3,  moon.z11, moon.z13, moon.z21, moon.z23, moon.z31,
                          moon.z33};
}

void dpper(const GpRecord& rec, double t, PerturbedElements& el) {
    // Solar.
    double zm = rec.zmos + zns * t;
    double zf = zm + 2.0 * zes * std::sin(zm);
    double sinzf = std::sin(zf);
    double f2 = 0.5 * sinzf * sinzf - 0.25;
    double f3 = -0.5 * sinzf * std::cos(zf);
    const double ses = rec.se2 * f2 + rec.se3 * f3;
    const double sis = rec.si2 * f2 + rec.si3 * f3;
    const double sls = rec.sl2 * f2 + rec.sl3 * f3 + rec.sl4 * sinzf;
    const double sghs = rec.sgh2 * f2 + rec.sgh3 * f3 + rec.sgh4 * sinzf;
    const double shs = rec.sh2 * f2 + rec.sh3 * f3;
    // Lunar.
    zm = rec.zmol + znl * t;
    zf = zm + 2.0 * zel * std::sin(zm);
    sinzf = std::sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25;
    f3 = -0.5 * sinzf * std::cos(zf);
    const double sel = rec.ee2 * f2 + rec.e3 * f3;
    const double sil = rec.xi2 * f2 + rec.xi3 * f3;
    const double sll = rec.xl2 * f2 + rec.xl3 * f3 + rec.xl4 * sinzf;
    const double sghl = rec.xgh2 * f2 + rec.xgh3 * f3 + rec.xgh4 * sinzf;
    const double shll = rec.xh2 * f2 + rec.xh3 * f3;

    const double pe = ses + sel - rec.peo;
    const double pinc = sis + sil - rec.pinco;
    const double pl = sls + sll - rec.plo;
    double pgh = sghs + sghl - rec.pgho;
    double ph = shs + shll - rec.pho;

    el.inclp += pinc;
    el.ep += pe;
    const double sinip = std::sin(el.inclp);
    const double cosip = std::cos(el.inclp);
    if (el.inclp >= 0.2) {
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        el.argpp += pgh;
        el.nodep += ph;
        el.mp += pl;
        return;
    }
    // Lyddane's modification for low inclinations.
    const double sinop = std::sin(el.nodep);
    const double cosop = std::cos(el.nodep);
    double alfdp = sinip * sinop;
    double betdp = sinip * cosop;
    const double dalf = ph * cosop + pinc * cosip * sinop;
    const double dbet = -ph * sinop + pinc * cosip * cosop;
    alfdp += dalf;
    betdp += dbet;
    if (el.nodep < 0.0) el.nodep += two_pi;
    double xls = el.mp + el.argpp + cosip * el.nodep;
    const double dls = pl + pgh - pinc * el.nodep * sinip;
    xls += dls;
    const double xnoh = el.nodep;
    el.nodep = std::atan2(alfdp, betdp);
    if (el.nodep < 0.0) el.nodep += two_pi;
    if (std::fabs(xnoh - el.nodep) > pi) el.nodep += el.nodep < xnoh ? two_pi : -two_pi;
    el.mp += pl;
    el.argpp = xls - el.mp - cosip * el.nodep;
}

void dsinit(GpRecord& rec, const LunisolarTerms& ls, double xpidot, double eccsq) {
    constexpr double q22 = 1.7891679e-6;
    constexpr double q31 = 2.1460748e-6;
    constexpr double q33 = 2.2123015e-7;
    constexpr double root22 = 1.7891679e-6;
    constexpr double root44 = 7.3636953e-9;
    constexpr double root54 = 2.1765803e-9;
    constexpr double root32 = 3.7393792e-7;
    constexpr double root52 = 1.1428639e-7;

    const double nm = rec.no_unkozai;
    const double cosim = ls.cosim;
    const double sinim = ls.sinim;
    const double inclm = rec.inclo;

    rec.irez = 0;
    if (nm < 0.0052359877 && nm > 0.0034906585) rec.irez = 1;
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && rec.ecco >= 0.5) rec.irez = 2;

    // Solar secular rates.
    const double ses = ls.ss1 * zns * ls.ss5;
    const double sis = ls.ss2 * zns * (ls.sz11 + ls.sz13);
    const double sls = -zns * ls.ss3 * (ls.sz1 + ls.sz3 - 14.0 - 6.0 * ls.emsq);
    const double sghs = ls.ss4 * zns * (ls.sz31 + ls.sz33 - 6.0);
    double shs = -zns * ls.ss2 * (ls.sz21 + ls.sz23);
    const bool polar_node = inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2;
    if (polar_node) shs = 0.0;
    if (sinim != 0.0) shs = shs / sinim;
    const double sgs = sghs - cosim * shs;

    // Lunar secular rates.
    rec.dedt = ses + ls.s1 * znl * ls.s5;
    rec.didt = sis + ls.s2 * znl * (ls.z11 + ls.z13);
    rec.dmdt = sls - znl * ls.s3 * (ls.z1 + ls.z3 - 14.0 - 6.0 * ls.emsq);
    const double sghl = ls.s4 * znl * (ls.z31 + ls.z33 - 6.0);
    double shll = -znl * ls.s2 * (ls.z21 + ls.z23);
    if (polar_node) shll = 0.0;
    rec.domdt = sgs + sghl;
    rec.dnodt = shs;
    if (sinim != 0.0) {
        rec.domdt = rec.domdt - cosim / sinim * shll;
        rec.dnodt = rec.dnodt + shll / sinim;
    }

    if (rec.irez == 0) return;

    const double theta = std::fmod(rec.gsto, two_pi);
    const double aonv = std::pow(nm / rec.xke_, 2.0 / 3.0);

    if (rec.irez == 2) {
        // Geopotential resonance of 12-hour orbits.
        const double cosisq = cosim * cosim;
        const double em = rec.ecco;
        const double emsq = eccsq;
        const double eoc = em * emsq;
        const double g201 = -0.306 - (em - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g521, g532, g533;
        if (em <= 0.65) {
            g211 = 3.616 - 13.2470 * em + 16.2900 * emsq;
            g310 = -19.302 + 117.3900 * em - 228.4190 * emsq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * em - 214.6334 * emsq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * em - 471.0940 * emsq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * em - 1629.014 * emsq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * em - 5740.032 * emsq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * em - 508.738 * emsq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * em - 2415.925 * emsq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * em - 2366.899 * emsq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * em - 7193.992 * emsq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * em - 24462.770 * emsq + 12422.520 * eoc;
            if (em > 0.715) {
                g520 = -5149.66 + 29936.92 * em - 54087.36 * emsq + 31324.56 * eoc;
            } else {
                g520 = 1464.74 - 4664.75 * em + 3763.64 * emsq;
            }
        }
        if (em < 0.7) {
            g533 = -919.22770 + 4988.6100 * em - 9064.7700 * emsq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * em - 8624.7700 * emsq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * em - 229838.20 * emsq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
        }
        const double sini2 = sinim * sinim;
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sinim *
                            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) + 0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = nm * nm;
        const double ainv2 = aonv * aonv;
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * root22;
        rec.d2201 = temp * f220 * g201;
        rec.d2211 = temp * f221 * g211;
        temp1 = temp1 * aonv;
        temp = temp1 * root32;
        rec.d3210 = temp * f321 * g310;
        rec.d3222 = temp * f322 * g322;
        temp1 = temp1 * aonv;
        temp = 2.0 * temp1 * root44;
        rec.d4410 = temp * f441 * g410;
        rec.d4422 = temp * f442 * g422;
        temp1 = temp1 * aonv;
        temp = temp1 * root52;
        rec.d5220 = temp * f522 * g520;
        rec.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        rec.d5421 = temp * f542 * g521;
        rec.d5433 = temp * f543 * g533;
        rec.xlamo = std::fmod(rec.mo + rec.nodeo + rec.nodeo - theta - theta, two_pi);
        rec.xfact = rec.mdot + rec.dmdt + 2.0 * (rec.nodedot + rec.dnodt - rptim) - rec.no_unkozai;
    } else {
        // Synchronous resonance.
        const double emsq = ls.emsq;
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        const double del1 = 3.0 * nm * nm * aonv * aonv;
        rec.del2 = 2.0 * del1 * f220 * g200 * q22;
        rec.del3 = 3.0 * del1 * f330 * g300 * q33 * aonv;
        rec.del1 = del1 * f311 * g310 * q31 * aonv;
        rec.xlamo = std::fmod(rec.mo + rec.nodeo + rec.argpo - theta, two_pi);
        rec.xfact = rec.mdot + xpidot - rptim + rec.dmdt + rec.domdt + rec.dnodt - rec.no_unkozai;
    }
    // The resonance integrator starts at the epoch.
    rec.xli = rec.xlamo;
    rec.xni = rec.no_unkozai;
    rec.atime = 0.0;
}

void dspace(GpRecord& rec, double t, MeanState& m) {
    constexpr double fasx2 = 0.13130908;
    constexpr double fasx4 = 2.8843198;
    constexpr double fasx6 = 0.37448087;
    constexpr double g22 = 5.7686396;
    constexpr double g32 = 0.95240898;
    constexpr double g44 = 1.8014998;
    constexpr double g52 = 1.0508330;
    constexpr double g54 = 4.4108898;
    constexpr double stepp = 720.0;
    constexpr double stepn = -720.0;
    constexpr double step2 = 259200.0;

    const double theta = reduce_angle(rec.gsto + t * rptim);
    m.em += rec.dedt * t;
    m.inclm += rec.didt * t;
    m.argpm += rec.domdt * t;
    m.nodem += rec.dnodt * t;
    m.mm += rec.dmdt * t;
    if (rec.irez == 0) return;

    if (rec.atime == 0.0 || t * rec.atime <= 0.0 || std::fabs(t) < std::fabs(rec.atime)) {
        rec.atime = 0.0;
        rec.xni = rec.no_unkozai;
        rec.xli = rec.xlamo;
    }
    const double delt = t > 0.0 ? stepp : stepn;
    double xndt = 0.0, xldot = 0.0, xnddt = 0.0, ft = 0.0;
    for (;;) {
        if (rec.irez != 2) {
            xndt = rec.del1 * std::sin(rec.xli - fasx2) + rec.del2 * std::sin(2.0 * (rec.xli - fasx4)) +
                   rec.del3 * std::sin(3.0 * (rec.xli - fasx6));
            xldot = rec.xni + rec.xfact;
            xnddt = rec.del1 * std::cos(rec.xli - fasx2) + 2.0 * rec.del2 * std::cos(2.0 * (rec.xli - fasx4)) +
                    3.0 * rec.del3 * std::cos(3.0 * (rec.xli - fasx6));
            xnddt = xnddt * xldot;
        } else {
            const double xomi = rec.argpo + rec.argpdot * rec.atime;
            const double x2omi = xomi + xomi;
            const double x2li = rec.xli + rec.xli;
            xndt = rec.d2201 * std::sin(x2omi + rec.xli - g22) + rec.d2211 * std::sin(rec.xli - g22) +
                   rec.d3210 * std::sin(xomi + rec.xli - g32) + rec.d3222 * std::sin(-xomi + rec.xli - g32) +
                   rec.d4410 * std::sin(x2omi + x2li - g44) + rec.d4422 * std::sin(x2li - g44) +
                   rec.d5220 * std::sin(xomi + rec.xli - g52) + rec.d5232 * std::sin(-xomi + rec.xli - g52) +
                   rec.d5421 * std::sin(xomi + x2li - g54) + rec.d5433 * std::sin(-xomi + x2li - g54);
            xldot = rec.xni + rec.xfact;
            xnddt = rec.d2201 * std::cos(x2omi + rec.xli - g22) + rec.d2211 * std::cos(rec.xli - g22) +
                    rec.d3210 * std::cos(xomi + rec.xli - g32) + rec.d3222 * std::cos(-xomi + rec.xli - g32) +
                    rec.d5220 * std::cos(xomi + rec.xli - g52) + rec.d5232 * std::cos(-xomi + rec.xli - g52) +
                    2.0 * (rec.d4410 * std::cos(x2omi + x2li - g44) + rec.d4422 * std::cos(x2li - g44) +
                           rec.d5421 * std::cos(xomi + x2li - g54) + rec.d5433 * std::cos(-xomi + x2li - g54));
            xnddt = xnddt * xldot;
        }
        if (std::fabs(t - rec.atime) < stepp) {
            ft = t - rec.atime;
            break;
        }
        rec.xli = rec.xli + xldot * delt + xndt * step2;
        rec.xni = rec.xni + xndt * delt + xnddt * step2;
        rec.atime = rec.atime + delt;
    }
    m.nm = rec.xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = rec.xli + xldot * ft + xndt * ft * ft * 0.5;
    if (rec.irez != 1) {
        m.mm = xl - 2.0 * m.nodem + 2.0 * theta;
    } else {
        m.mm = xl - m.nodem - m.argpm + theta;
    }
}

}  // namespace tarvelo::propagation::gp::detail
