/*
 * state_rotation rejects RIC and returns the identity for equal frames. It then tries the pairs in
 * direct, and joins any other pair as from-to-ITRF followed by the inverse of to-to-ITRF.
 * Earth-orientation lookups fail as FrameError::earth_orientation carrying the EOP message, and a
 * failure in either leg is returned unchanged.
 */
#include "frames/state_transform.hpp"

#include "frames/epoch_values.hpp"
#include "frames/gcrs.hpp"
#include "frames/itrf.hpp"
#include "frames/teme.hpp"

namespace tarvelo::frames {
namespace {

using time::ModifiedJulianDate;
using Rotation = std::expected<StateRotation, FrameError>;

Rotation eop_failure(const eop::EopError& e) { return std::unexpected(FrameError::earth_orientation(e.message())); }

// Errors pass through untouched; only a successful rotation is inverted.
Rotation inverted(Rotation r) {
    if (r) return r->inverse();
    return r;
}

Rotation teme_to_itrf(const ModifiedJulianDate& epoch) {
    const auto e = finals1980_values_of(epoch);
    if (!e) return eop_failure(e.error());
    return teme::to_itrf_rotation(e->mjd_ut1, e->xp, e->yp);
}

Rotation teme_to_pef(const ModifiedJulianDate& epoch) {
    // UT1 comes from the epoch's own conversion to UT1, whereas teme_to_itrf takes mjd_ut1 from
    // finals1980_values_of.
    const auto ut1 = epoch.to_system(time::TimeSystem::UT1);
    if (!ut1) return eop_failure(ut1.error());
    return teme::to_pef_rotation(float_mjd(*ut1));
}

// The rotation from `from` into ITRF, the hub of indirect pairs.
Rotation to_itrf(const ModifiedJulianDate& epoch, ReferenceFrame from, PerformancePriority priority) {
    switch (from) {
        case ReferenceFrame::ITRF: return StateRotation{};
        case ReferenceFrame::TEME: return teme_to_itrf(epoch);
        case ReferenceFrame::PEF: return inverted(itrf::to_pef_rotation(epoch));
        case ReferenceFrame::GCRS: return gcrs::to_itrf_rotation(epoch, priority);
        case ReferenceFrame::J2000: {
            const auto gcrs = gcrs::to_itrf_rotation(epoch, priority);
            if (!gcrs) return gcrs;
            // Bᵀ first takes J2000 to GCRS. Because fixed has no rate, the composed rate is the
            // GCRS leg's rate times Bᵀ.
            return StateRotation::fixed(gcrs_to_j2000_bias().transpose()).then(*gcrs);
        }
        // RIC falls through to the unsupported-pair error; state_rotation already rejects it
        // before this point.
        case ReferenceFrame::RIC: break;
    }
    return std::unexpected(FrameError::unsupported_pair(from, ReferenceFrame::ITRF));
}

// The J2000 of every other frame, the frame bias on GCRS, reached from TEME through ITRF; between
// two inertial frames the rotation alone carries the velocity.
Rotation teme_to_j2000(const ModifiedJulianDate& epoch, PerformancePriority priority) {
    const auto gcrs = gcrs::from_teme_rotation(epoch, priority);
    if (!gcrs) return gcrs;
    // The GCRS leg's rate is dropped and only its matrix is kept.
    return StateRotation::fixed(gcrs_to_j2000_bias() * gcrs->rotation);
}

// The pairs joined directly other than those through ITRF, or nothing.
std::optional<Rotation> direct(const ModifiedJulianDate& epoch, ReferenceFrame from, ReferenceFrame to,
                               PerformancePriority priority) {
    using F = ReferenceFrame;
    const auto is = [&](F a, F b) { return from == a && to == b; };
    if (is(F::TEME, F::PEF)) return teme_to_pef(epoch);
    if (is(F::PEF, F::TEME)) return inverted(teme_to_pef(epoch));
    // TEME and the celestial frames: one UT1 for both legs through ITRF.
    if (is(F::TEME, F::GCRS)) return gcrs::from_teme_rotation(epoch, priority);
    if (is(F::GCRS, F::TEME)) return inverted(gcrs::from_teme_rotation(epoch, priority));
    if (is(F::TEME, F::J2000)) return teme_to_j2000(epoch, priority);
    if (is(F::J2000, F::TEME)) return inverted(teme_to_j2000(epoch, priority));
    if (is(F::GCRS, F::J2000)) return StateRotation::fixed(gcrs_to_j2000_bias());
    if (is(F::J2000, F::GCRS)) return StateRotation::fixed(gcrs_to_j2000_bias().transpose());
    // Returning nullopt, not an error, hands the pair to the ITRF route. For example, PEF to GCRS
    // becomes inverted itrf::to_pef_rotation followed by the inverse of gcrs::to_itrf_rotation.
    return std::nullopt;
}

}  // namespace

std::expected<StateRotation, FrameError> state_rotation(const ModifiedJulianDate& epoch, ReferenceFrame from,
                                                        ReferenceFrame to, PerformancePriority priority) {
    if (from == ReferenceFrame::RIC || to == ReferenceFrame::RIC)
        return std::unexpected(FrameError::unsupported_pair(from, to));
    if (from == to) return StateRotation{};
    if (auto d = direct(epoch, from, to, priority)) return *d;
    const auto in = to_itrf(epoch, from, priority);
    if (!in) return in;
    const auto out = to_itrf(epoch, to, priority);
    if (!out) return out;
    // Example: ITRF to TEME gives in = identity and out = TEME-to-ITRF, so the result is that
    // rotation inverted.
    return in->then(out->inverse());
}

}  // namespace tarvelo::frames
