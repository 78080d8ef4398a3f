/*
 * Implements the deep-space branch of the GP model. dscom computes Sun and Moon geometry terms and
 * stores their periodic coefficients and reference arguments in the record. dsinit uses the terms
 * dscom returns to set the deep-space secular rates and, for resonant orbits, the resonance
 * coefficients and the integrator's starting state. dspace applies those rates at a time t and
 * integrates the resonance, keeping the integrator state in the record between calls. dpper adds
 * the luni-solar periodics to a set of elements. The record is shared and mutated, so dsinit must
 * follow dscom.
 */
#include "propagation/sgp4/deep_space.hpp"

#include <cmath>
#include <cstdint>

#include "propagation/resonance_terms.hpp"

namespace tarvelo::propagation::gp::detail {
namespace {

constexpr double zes = 0.01675;
constexpr double zel = 0.05490;
constexpr double zns = 1.19459e-5;
constexpr double znl = 1.5835218e-4;
constexpr double rptim = 4.37526908801129966e-3;  // Earth rotation, rad/min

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

    // These offsets are subtracted from every periodic sum in dpper.
    rec.peo = rec.pinco = rec.plo = rec.pgho = rec.pho = 0.0;
    // tc is in minutes, so dividing by 1440 turns it into days before it is added to the
    // epoch-based day count.
    const double day = epoch + 18261.5 + tc / 1440.0;
    // fmod keeps the sign of its argument, so xnodce may be negative. It is used only through its
    // sine and cosine and the difference at the zx step.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, constants::TWO_PI);
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    // zsinil is the positive root; zcosil stays between about 0.878 and 0.949 for any xnodce.
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    // atan2 gives the full-quadrant angle from the two components. gam minus xnodce then shifts
    // it, and its cosine and sine orient the second body's term set.
    zx = std::atan2(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);

    // Each body's leading constant is divided by nm, so these terms shrink as the mean motion
    // grows.
    const double xnoi = 1.0 / nm;
    const lunisolar::OrbitOrientation orbit{cosim, sinim, cosomm, sinomm, em};
    const auto sun = lunisolar::body_terms({zcosgs, zsings, zcosis, zsinis, cnodm, snodm}, orbit, c1ss * xnoi);
    // The last two entries are the cosine and sine of nodep minus the angle whose sine is zsinhl.
    // They are formed by the angle-difference identities.
    const auto moon = lunisolar::body_terms(
        {zcosgl, zsingl, zcosil, zsinil, zcoshl * cnodm + zsinhl * snodm, snodm * zcoshl - cnodm * zsinhl}, orbit,
        c1l * xnoi);

    // zmol and zmos are reference arguments; dpper advances them linearly in t using znl and zns.
    rec.zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, constants::TWO_PI);
    rec.zmos = std::fmod(6.2565837 + 0.017201977 * day, constants::TWO_PI);
    // The periodic coefficients are stored in the record. The BodyTerms are also returned because
    // dsinit derives the secular rates from them.
    rec.solar = lunisolar::periodics(sun, emsq, zes);
    rec.lunar = lunisolar::periodics(moon, emsq, zel);
    return LunisolarTerms{sinim, cosim, emsq, sun, moon};
}

// Sums the solar and lunar periodics at arguments advanced to t, subtracts the stored offsets, and
// adds the results to the elements in place.
void dpper(const GpRecord& rec, double t, PerturbedElements& el) {
    const auto sun = lunisolar::periodic_sums(rec.solar, rec.zmos + zns * t, zes);
    const auto moon = lunisolar::periodic_sums(rec.lunar, rec.zmol + znl * t, zel);
    const double pe = sun.e + moon.e - rec.peo;
    const double pinc = sun.i + moon.i - rec.pinco;
    const double pl = sun.l + moon.l - rec.plo;
    double pgh = sun.gh + moon.gh - rec.pgho;
    double ph = sun.h + moon.h - rec.pho;

    // Inclination and eccentricity are corrected first because the branch test and the sine and
    // cosine below use the updated inclination.
    el.inclp += pinc;
    el.ep += pe;
    const double sinip = std::sin(el.inclp);
    const double cosip = std::cos(el.inclp);
    // At 0.2 rad and above, the node and perigee corrections are applied directly. ph is divided
    // by sin i, which grows without bound as i goes to zero; below 0.2 rad the other form is used.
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
    // At low inclination the node is updated through the vector (sin i sin node, sin i cos node),
    // which varies smoothly near zero inclination. atan2 then recovers the new node from it.
    double alfdp = sinip * sinop;
    double betdp = sinip * cosop;
    const double dalf = ph * cosop + pinc * cosip * sinop;
    const double dbet = -ph * sinop + pinc * cosip * cosop;
    alfdp += dalf;
    betdp += dbet;
    // Normalising to 0..2pi first makes the old node xnoh comparable with the atan2 result below.
    if (el.nodep < 0.0) el.nodep += constants::TWO_PI;
    double xls = el.mp + el.argpp + cosip * el.nodep;
    const double dls = pl + pgh - pinc * el.nodep * sinip;
    xls += dls;
    const double xnoh = el.nodep;
    el.nodep = std::atan2(alfdp, betdp);
    if (el.nodep < 0.0) el.nodep += constants::TWO_PI;
    // If the new node jumps more than pi from the old one, a full turn is added or removed to keep
    // the node continuous. For example, old 6.2 and new 0.1 gives 0.1 + 2pi, about 6.38.
    if (std::fabs(xnoh - el.nodep) > constants::PI)
        el.nodep += el.nodep < xnoh ? constants::TWO_PI : -constants::TWO_PI;
    el.mp += pl;
    // The perigee is recovered from the corrected longitude xls. This keeps mean anomaly plus
    // perigee plus cos i times node equal to the corrected sum.
    el.argpp = xls - el.mp - cosip * el.nodep;
}

void dsinit(GpRecord& rec, const LunisolarTerms& ls, double xpidot) {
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
    // irez selects the resonance case. It is 1 when nm lies strictly between the first pair of
    // bounds, 2 when nm is inside the second band and the eccentricity is at least 0.5, and 0
    // otherwise. The two bands do not overlap, so at most one test holds.
    if (nm < 0.0052359877 && nm > 0.0034906585) rec.irez = 1;
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && rec.ecco >= 0.5) rec.irez = 2;

    const auto sun = lunisolar::secular_rates(ls.sun, ls.emsq, zns);
    const auto moon = lunisolar::secular_rates(ls.moon, ls.emsq, znl);
    double shs = sun.h;
    double shll = moon.h;
    const bool polar_node = inclm < 5.2359877e-2 || inclm > constants::PI - 5.2359877e-2;
    // For inclinations within the fixed margin of 0 or pi, both node-rate contributions are
    // dropped.
    if (polar_node) shs = shll = 0.0;
    // The division by sinim is skipped when sinim is exactly zero, which leaves the rate unscaled.
    if (sinim != 0.0) shs = shs / sinim;
    rec.dedt = sun.dedt + moon.dedt;
    rec.didt = sun.didt + moon.didt;
    rec.dmdt = sun.dmdt + moon.dmdt;
    rec.domdt = sun.gh - cosim * shs + moon.gh;
    rec.dnodt = shs;
    if (sinim != 0.0) {
        rec.domdt = rec.domdt - cosim / sinim * shll;
        rec.dnodt = rec.dnodt + shll / sinim;
    }

    // Non-resonant orbits stop here. dspace also returns before it reads any resonance field when
    // irez is 0.
    if (rec.irez == 0) return;

    const double theta = std::fmod(rec.gsto, constants::TWO_PI);
    const double aonv = std::pow(nm / rec.xke_, 2.0 / 3.0);

    if (rec.irez == 2) {
        // Geopotential resonance of 12-hour orbits.
        rec.half_day = resonance::half_day_terms(nm, aonv, rec.ecco, cosim, sinim,
                                                 {root22, root32, root44, root52, root54});
        // For irez 2 the resonance angle uses twice the node and twice theta. xfact is the part of
        // the angle's rate beyond xni, so dspace integrates the angle at xni + xfact.
        rec.xlamo = std::fmod(rec.mo + rec.nodeo + rec.nodeo - theta - theta, constants::TWO_PI);
        rec.xfact = rec.mdot + rec.dmdt + 2.0 * (rec.nodedot + rec.dnodt - rptim) - rec.no_unkozai;
    } else {
        // Synchronous resonance.
        rec.one_day = resonance::one_day_terms(nm, aonv, rec.ecco, cosim, sinim, {q22, q31, q33});
        rec.xlamo = std::fmod(rec.mo + rec.nodeo + rec.argpo - theta, constants::TWO_PI);
        rec.xfact = rec.mdot + xpidot - rptim + rec.dmdt + rec.domdt + rec.dnodt - rec.no_unkozai;
    }
    // The resonance integrator starts at the epoch.
    rec.xli = rec.xlamo;
    rec.xni = rec.no_unkozai;
    // An atime of zero marks the integrator as sitting at the epoch. dspace restarts from xlamo
    // and no_unkozai whenever atime is zero.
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
    // The secular rates are applied linearly in t for every orbit, before the resonance check.
    m.em += rec.dedt * t;
    m.inclm += rec.didt * t;
    m.argpm += rec.domdt * t;
    m.nodem += rec.dnodt * t;
    m.mm += rec.dmdt * t;
    if (rec.irez == 0) return;

    // The integrator resumes from its last state only when t is on the same side of the epoch as
    // atime and at least as far from it; otherwise it restarts at the epoch. For example, after t
    // = 2000 (which leaves atime at 1440), t = 3000 continues but t = 1000 restarts.
    if (rec.atime == 0.0 || t * rec.atime <= 0.0 || std::fabs(t) < std::fabs(rec.atime)) {
        rec.atime = 0.0;
        rec.xni = rec.no_unkozai;
        rec.xli = rec.xlamo;
    }
    const double delt = t > 0.0 ? stepp : stepn;
    double xndt = 0.0, xldot = 0.0, xnddt = 0.0, ft = 0.0;
    // Each pass computes the rates at the current state and stops once t is within one 720-minute
    // step of atime. Otherwise it advances xli and xni by one step, including a second-order term
    // (step2 is 720 squared over 2), and moves atime.
    for (std::uint32_t steps = 1;; ++steps) {
        resonance::checkpoint_step(steps);
        xldot = rec.xni + rec.xfact;
        if (rec.irez != 2) {
            const auto& [del1, del2, del3] = rec.one_day;
            xndt = del1 * std::sin(rec.xli - fasx2) + del2 * std::sin(2.0 * (rec.xli - fasx4)) +
                   del3 * std::sin(3.0 * (rec.xli - fasx6));
            xnddt = del1 * std::cos(rec.xli - fasx2) + 2.0 * del2 * std::cos(2.0 * (rec.xli - fasx4)) +
                    3.0 * del3 * std::cos(3.0 * (rec.xli - fasx6));
        } else {
            const auto rates =
                resonance::half_day_rates(rec.half_day, {g22, g32, g44, g52, g54}, rec.xli, rec.argpo + rec.argpdot * rec.atime);
            xndt = rates.xndt;
            xnddt = rates.xnddt;
        }
        // For the one-day terms, xnddt is the derivative of xndt with respect to xli. Multiplying
        // by xldot makes it a derivative in time.
        xnddt = xnddt * xldot;
        if (std::fabs(t - rec.atime) < stepp) {
            ft = t - rec.atime;
            break;
        }
        rec.xli = rec.xli + xldot * delt + xndt * step2;
        rec.xni = rec.xni + xndt * delt + xnddt * step2;
        rec.atime = rec.atime + delt;
    }
    // The remaining part-step ft is applied by a second-order expansion from the stored state.
    // That stored state stays in rec for the next call.
    m.nm = rec.xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = rec.xli + xldot * ft + xndt * ft * ft * 0.5;
    // The mean anomaly is rebuilt from the integrated angle. It removes twice the node (irez 2) or
    // the node and the perigee (irez 1), then adds back the sidereal angle at t.
    if (rec.irez != 1) {
        m.mm = xl - 2.0 * m.nodem + 2.0 * theta;
    } else {
        m.mm = xl - m.nodem - m.argpm + theta;
    }
}

}  // namespace tarvelo::propagation::gp::detail
