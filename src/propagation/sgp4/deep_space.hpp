#pragma once
// The deep-space (SDP4) parts of the GP model: luni-solar coefficients (dscom),
// luni-solar periodics (dpper), deep-space initialisation (dsinit) and the secular
// and resonance terms of one evaluation (dspace).
#include "propagation/lunisolar_terms.hpp"
#include "propagation/sgp4/gp_record.hpp"

namespace tarvelo::propagation::gp::detail {

// The luni-solar intermediate quantities that dsinit needs besides the record.
struct LunisolarTerms {
    double sinim, cosim, emsq;
    lunisolar::BodyTerms sun, moon;
};

// Fills the record's solar and lunar periodic coefficients and zmol, zmos.
[[nodiscard]] LunisolarTerms dscom(GpRecord& rec, double epoch, double ep, double argpp, double tc, double inclp,
                                   double nodep, double np);

// Mean elements carried through the luni-solar periodics.
struct PerturbedElements {
    double ep, inclp, nodep, argpp, mp;
};

// Luni-solar periodics at `t` minutes applied to the elements (evaluation form, init 'n').
void dpper(const GpRecord& rec, double t, PerturbedElements& el);

// Deep-space secular rates and resonance set-up; `xpidot` = argpdot + nodedot.
void dsinit(GpRecord& rec, const LunisolarTerms& ls, double xpidot);

// Mean elements of the evaluation, changed in place by dspace.
struct MeanState {
    double em, argpm, inclm, mm, nm, nodem;
};

// Deep-space secular terms and the resonance integration to `t` minutes.
void dspace(GpRecord& rec, double t, MeanState& m);

}  // namespace tarvelo::propagation::gp::detail
