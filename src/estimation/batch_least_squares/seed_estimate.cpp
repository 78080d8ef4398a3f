/*
 * Builds the starting satellite of a batch least-squares solve. force_terms reads drag, SRP and
 * mean-motion terms from the satellite's element set when it has one, and otherwise from mass,
 * coefficients and areas. It converts the drag term between B* and B by BSTAR_TO_BALLISTIC.
 * seed_estimate propagates a copy of the a priori to the solve epoch in TEME and turns that state
 * into elements of the output theory. It gives each estimated term a non-negative start, then
 * returns either a Cartesian satellite (Osculating) or one carrying a fitted element set, with
 * unit mass and area so each estimated coefficient is the term itself.
 */
#include "estimation/batch_least_squares/seed_estimate.hpp"

#include <algorithm>
#include <cmath>

#include "estimation/batch_least_squares/fitted_tle.hpp"
#include "estimation/batch_least_squares/parameterisation.hpp"

namespace tarvelo::estimation {
namespace {

using elements::KeplerianType;

// A drag term of B = 0.01 m²/kg, the SRP A/m of 0.03 m²/kg and a PPT3 mean-motion derivative
// of 1e-6: where estimation starts when the a priori carries no term at all.
double default_drag_term(KeplerianType output) {
    switch (output) {
        case KeplerianType::MeanKozaiGP:
        // Dividing by BSTAR_TO_BALLISTIC expresses B = 0.01 m²/kg as a B* for the GP theories, the
        // inverse of the scaling in force_terms.
        case KeplerianType::MeanBrouwerGP: return 0.01 / BSTAR_TO_BALLISTIC;
        case KeplerianType::MeanKozaiPPT3: return 1e-6;
        default: return 0.01;
    }
}
constexpr double DEFAULT_AGOM = 0.03;

// Any NaN or infinite component of the propagated position or velocity rejects the seed.
bool finite(const elements::CartesianVector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

elements::TLEForceTerms force_terms(const bodies::Satellite& satellite, KeplerianType output) {
    elements::TLEForceTerms t;
    const bool to_bstar = wgs72_family(output);
    if (satellite.tle) {
        const auto& f = satellite.tle->force_terms;
        // The WGS-72 theories carry no A/m, so t.agom stays empty for them.
        if (f.agom && !to_bstar) t.agom = f.agom;
        t.mean_motion_dot = f.mean_motion_dot;
        t.mean_motion_dot_dot = f.mean_motion_dot_dot;
        // The stored term is first brought to B, since a WGS-72 set stores B*; the next line
        // scales down only for WGS-72 output, so B* to B* leaves the value unchanged.
        const double b = wgs72_family(satellite.tle->keplerian_type) ? f.b_term * BSTAR_TO_BALLISTIC : f.b_term;
        t.b_term = to_bstar ? b / BSTAR_TO_BALLISTIC : b;
        return t;
    }
    // k is 1/mass, or 0 for a non-positive mass, which zeroes both terms instead of dividing by
    // zero. Example: Cd 2.2, area 1 m², mass 100 kg gives B = 0.022 m²/kg.
    const double k = satellite.mass > 0.0 ? 1.0 / satellite.mass : 0.0;
    if (satellite.srp_coefficient > 0.0 && !to_bstar)
        t.agom = std::max(k * satellite.srp_coefficient * satellite.srp_area, 0.0);
    const double b = std::max(k * satellite.drag_coefficient * satellite.drag_area, 0.0);
    t.b_term = to_bstar ? b / BSTAR_TO_BALLISTIC : b;
    return t;
}

std::expected<bodies::Satellite, std::string> seed_estimate(const BatchLeastSquares& bls,
                                                            const time::ModifiedJulianDate& solve_epoch) {
    auto copy = bls.a_priori;
    auto state = copy.get_state_at_epoch(solve_epoch, frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(state.error().message());
    if (!state->velocity) return std::unexpected("state is missing velocity");
    if (!finite(state->position) || !finite(*state->velocity))
        return std::unexpected(
            "batch least squares seed state is non-finite at the solve epoch; check the a-priori satellite state");
    const auto output = bls.output_type;
    // The gravitational parameter is that of the output theory, so the elements match the
    // propagator that will use them.
    auto q = elements_of_state(*state, elements::earth_mu_for_element_theory(output));
    if (!q) return std::unexpected(q.error());

    auto t = force_terms(bls.a_priori, output);
    // An SRP estimate cannot start from a missing or zero A/m.
    if (bls.estimate_srp && (!t.agom || *t.agom == 0.0)) t.agom = DEFAULT_AGOM;
    if (bls.estimate_drag) {
        // PPT3 seeds its mean-motion derivative instead of b_term: zero becomes 1e-6, a negative
        // value 0.
        if (output == KeplerianType::MeanKozaiPPT3) {
            // NaN compares false with 0 and is replaced by max(NaN, 0) = 0 below.
            t.mean_motion_dot = t.mean_motion_dot == 0.0 ? default_drag_term(output)
                                                         : (t.mean_motion_dot > 0.0 ? t.mean_motion_dot : 0.0);
        } else if (t.b_term == 0.0) {
            t.b_term = default_drag_term(output);
        } else if (t.b_term < 0.0) {
            t.b_term = 0.0;
        }
    }
    // t.agom always has a value when SRP is estimated, set by the default above if force_terms
    // gave none.
    if (bls.estimate_srp && *t.agom < 0.0) t.agom = 0.0;

    const bool forces = bls.estimate_drag || bls.estimate_srp;
    if (output == KeplerianType::Osculating) {
        auto seed = bls.a_priori.clone_without_caches().with_cartesian_state(std::move(*state));
        if (forces) {
            // An area that is not estimated keeps its area-to-mass ratio at unit mass.
            if (seed.mass > 0.0) {
                if (!bls.estimate_drag) seed.drag_area /= seed.mass;
                if (!bls.estimate_srp) seed.srp_area /= seed.mass;
            }
            // With mass and area at 1 the coefficient equals B or A/m. Example: a fixed 2 m² drag
            // area on 50 kg becomes 0.04, so Cd·area/mass is unchanged.
            seed.mass = 1.0;
            if (bls.estimate_drag) {
                seed.drag_area = 1.0;
                seed.drag_coefficient = std::max(t.b_term, 0.0);
            }
            if (bls.estimate_srp) {
                seed.srp_area = 1.0;
                seed.srp_coefficient = std::max(*t.agom, 0.0);
            }
        }
        return seed;
    }
    const auto* prior_tle = bls.a_priori.tle ? &*bls.a_priori.tle : nullptr;
    auto tle = fitted_tle_from_estimate(*q, solve_epoch, output, t, prior_tle, bls.a_priori.catalogue_number());
    // Without a prior element set the designator comes from the satellite, empty if it has none.
    if (!prior_tle) tle.international_designator = bls.a_priori.international_designator().value_or("");
    auto seed = bls.a_priori.clone_numerical().with_tle(std::move(tle));
    if (forces) {
        const auto& f = seed.tle->force_terms;
        seed.mass = 1.0;
        if (bls.estimate_drag) {
            seed.drag_area = 1.0;
            // The drag coefficient is held as B, so a WGS-72 B* is scaled back up.
            seed.drag_coefficient = std::max(wgs72_family(output) ? f.b_term * BSTAR_TO_BALLISTIC : f.b_term, 0.0);
        }
        if (bls.estimate_srp) {
            seed.srp_area = 1.0;
            // A set with no A/m, as for the WGS-72 theories, starts the SRP coefficient at the
            // default.
            seed.srp_coefficient = f.agom ? std::max(*f.agom, 0.0) : DEFAULT_AGOM;
        }
    }
    return seed;
}

}  // namespace tarvelo::estimation
