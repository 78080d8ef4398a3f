// Initialisation of the GP record from mean elements (initl and sgp4init of the
// published model, operation mode 'a').
#include <cmath>

#include "propagation/sgp4/deep_space.hpp"
#include "propagation/sgp4/gp_record.hpp"

namespace tarvelo::propagation::gp {

// Returns an angle in 0..2pi for an epoch in days. Subtracting 7305 counts days from the
// polynomial's 1970 reference, and whole and fractional days get separate rates. The 1e-8 nudge
// makes an epoch just below a whole day count as that day.
double sidereal_angle_1970(double epoch) noexcept {
    const double ts70 = epoch - 7305.0;
    const double ids70 = std::floor(ts70 + 1.0e-8);
    const double tfrac = ts70 - ids70;
    double gsto = std::fmod(1.7321343856509375 + 0.017202791694070362 * ids70 + 6.300388098873657 * tfrac +
                                5.075514194322695e-15 * ts70 * ts70,
                            constants::TWO_PI);
    // fmod keeps the sign of its argument, so a negative result is shifted up into 0..2pi.
    if (gsto < 0.0) gsto += constants::TWO_PI;
    return gsto;
}

// Copies the elements and derives the secular and drag coefficients, switching to the deep-space
// method for long periods. It then propagates once to time zero and returns any error that call
// reports.
std::expected<GpRecord, PropagationError> initialize(const GpElements& el) {
    constexpr double x2o3 = 2.0 / 3.0;
    constexpr double temp4 = 1.5e-12;

    GpRecord rec;
    rec.bstar = el.bstar;
    rec.ndot = el.ndot;
    rec.nddot = el.nddot;
    rec.ecco = el.ecco;
    rec.argpo = el.argpo;
    rec.inclo = el.inclo;
    rec.mo = el.mo;
    rec.no_kozai = el.no_kozai;
    rec.nodeo = el.nodeo;
    rec.epoch = el.epoch;
    // init stays 'y' during the propagate call at the end and becomes 'n' only after that call
    // succeeds.
    rec.init = 'y';
    rec.t = 0.0;

    // ss and qzms2t are defaults built from 78 and 120 divided by the record's radius. Low
    // perigees replace them below.
    const double ss = 78.0 / rec.radiusearthkm + 1.0;
    const double qzms2ttemp = (120.0 - 78.0) / rec.radiusearthkm;
    const double qzms2t = qzms2ttemp * qzms2ttemp * qzms2ttemp * qzms2ttemp;

    // initl: Brouwer mean motion, auxiliary quantities, sidereal time.
    const double eccsq = rec.ecco * rec.ecco;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(rec.inclo);
    const double cosio2 = cosio * cosio;
    rec.no_unkozai = rec.no_kozai;
    // Only Kozai input is converted: d1 gives the J2 correction, the first del refines ak into
    // adel, and a second del from adel divides the mean motion.
    if (el.kozai) {
        const double ak = std::pow(rec.xke_ / rec.no_kozai, x2o3);
        const double d1 = 0.75 * rec.j2_ * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
        double del = d1 / (ak * ak);
        const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
        del = d1 / (adel * adel);
        rec.no_unkozai = rec.no_kozai / (1.0 + del);
    }
    const double ao = std::pow(rec.xke_ / rec.no_unkozai, x2o3);
    rec.sinio = std::sin(rec.inclo);
    rec.cosio = cosio;
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    rec.con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1.0 - rec.ecco);
    rec.method = 'n';
    rec.gsto = sidereal_angle_1970(rec.epoch);

    rec.a = std::pow(rec.no_unkozai * rec.tumin_, -x2o3);
    // alta and altp are the apogee and perigee heights above the surface, in Earth radii.
    rec.alta = rec.a * (1.0 + rec.ecco) - 1.0;
    rec.altp = rec.a * (1.0 - rec.ecco) - 1.0;
    rec.error = 0;

    // A negative omeosq (eccentricity above 1) or a negative mean motion skips all of these
    // coefficients. The record keeps its defaults and the final propagate call decides the
    // outcome.
    if (omeosq >= 0.0 && rec.no_unkozai >= 0.0) {
        // isimp is 1 for perigee radii below the radius plus 220. That case skips the d2..t5cof
        // terms further down.
        rec.isimp = rp < 220.0 / rec.radiusearthkm + 1.0 ? 1 : 0;
        double sfour = ss;
        double qzms24 = qzms2t;
        const double perige = (rp - 1.0) * rec.radiusearthkm;
        // Below 156 the sfour height becomes perigee minus 78, or 20 for perigees under 98. For
        // example, a perigee of 120 gives 42, which is then converted to 42/R + 1 in radii.
        if (perige < 156.0) {
            sfour = perige < 98.0 ? 20.0 : perige - 78.0;
            const double q = (120.0 - sfour) / rec.radiusearthkm;
            qzms24 = q * q * q * q;
            sfour = sfour / rec.radiusearthkm + 1.0;
        }
        const double pinvsq = 1.0 / posq;
        const double tsi = 1.0 / (ao - sfour);
        rec.eta = ao * rec.ecco * tsi;
        const double etasq = rec.eta * rec.eta;
        const double eeta = rec.ecco * rec.eta;
        const double psisq = std::fabs(1.0 - etasq);
        const double coef = qzms24 * tsi * tsi * tsi * tsi;
        const double coef1 = coef / std::pow(psisq, 3.5);
        const double cc2 = coef1 * rec.no_unkozai *
                           (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                            0.375 * rec.j2_ * tsi / psisq * rec.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
        rec.cc1 = rec.bstar * cc2;
        double cc3 = 0.0;
        // cc3 and xmcof both divide by the eccentricity, so they stay zero at an eccentricity of
        // 1e-4 or below.
        if (rec.ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * rec.j3oj2_ * rec.no_unkozai * rec.sinio / rec.ecco;
        rec.x1mth2 = 1.0 - cosio2;
        rec.cc4 = 2.0 * rec.no_unkozai * coef1 * ao * omeosq *
                  (rec.eta * (2.0 + 0.5 * etasq) + rec.ecco * (0.5 + 2.0 * etasq) -
                   rec.j2_ * tsi / (ao * psisq) *
                       (-3.0 * rec.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                        0.75 * rec.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * rec.argpo)));
        rec.cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
        const double cosio4 = cosio2 * cosio2;
        const double temp1 = 1.5 * rec.j2_ * pinvsq * rec.no_unkozai;
        const double temp2 = 0.5 * temp1 * rec.j2_ * pinvsq;
        const double temp3 = -0.46875 * rec.j4_ * pinvsq * pinvsq * rec.no_unkozai;
        rec.mdot = rec.no_unkozai + 0.5 * temp1 * rteosq * rec.con41 +
                   0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
        rec.argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                      temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
        const double xhdot1 = -temp1 * cosio;
        rec.nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
        const double xpidot = rec.argpdot + rec.nodedot;
        rec.omgcof = rec.bstar * cc3 * std::cos(rec.argpo);
        rec.xmcof = 0.0;
        if (rec.ecco > 1.0e-4) rec.xmcof = -x2o3 * coef * rec.bstar / eeta;
        rec.nodecf = 3.5 * omeosq * xhdot1 * rec.cc1;
        rec.t2cof = 1.5 * rec.cc1;
        // Near 180 degrees inclination, 1 + cos i approaches zero, so the denominator is held at
        // 1.5e-12 to keep xlcof finite.
        const double xl_den = std::fabs(cosio + 1.0) > temp4 ? 1.0 + cosio : temp4;
        rec.xlcof = -0.25 * rec.j3oj2_ * rec.sinio * (3.0 + 5.0 * cosio) / xl_den;
        rec.aycof = -0.5 * rec.j3oj2_ * rec.sinio;
        const double delmotemp = 1.0 + rec.eta * std::cos(rec.mo);
        rec.delmo = delmotemp * delmotemp * delmotemp;
        rec.sinmao = std::sin(rec.mo);
        rec.x7thm1 = 7.0 * cosio2 - 1.0;

        // Orbits with periods of 225 minutes or more switch to the deep-space method, with isimp
        // forced to 1. dscom must run before dsinit because dsinit consumes the terms dscom
        // returns.
        if (constants::TWO_PI / rec.no_unkozai >= 225.0) {
            rec.method = 'd';
            rec.isimp = 1;
            const detail::LunisolarTerms ls =
                detail::dscom(rec, rec.epoch, rec.ecco, rec.argpo, 0.0, rec.inclo, rec.nodeo, rec.no_unkozai);
            detail::dsinit(rec, ls, xpidot);
        }

        // Every term here grows from cc1, so a zero bstar leaves them all zero.
        if (rec.isimp != 1) {
            const double cc1sq = rec.cc1 * rec.cc1;
            rec.d2 = 4.0 * ao * tsi * cc1sq;
            const double temp = rec.d2 * tsi * rec.cc1 / 3.0;
            rec.d3 = (17.0 * ao + sfour) * temp;
            rec.d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * rec.cc1;
            rec.t3cof = rec.d2 + 2.0 * cc1sq;
            rec.t4cof = 0.25 * (3.0 * rec.d3 + rec.cc1 * (12.0 * rec.d2 + 10.0 * cc1sq));
            rec.t5cof = 0.2 * (3.0 * rec.d4 + 12.0 * rec.cc1 * rec.d3 + 6.0 * rec.d2 * rec.d2 +
                               15.0 * cc1sq * (2.0 * rec.d2 + cc1sq));
        }
    }

    // Propagating to t = 0 while init is 'y' completes the set-up. If it fails, its error is
    // returned in place of the record.
    if (auto first = propagate(rec, 0.0); !first) return std::unexpected(std::move(first.error()));
    rec.init = 'n';
    return rec;
}

}  // namespace tarvelo::propagation::gp
