/*
 * Builds candidate estimates from the fit's parameter vector: kinds 0-5 are the equinoctial
 * elements at the solve epoch, and kinds 6 and 7 are the drag and SRP terms. On an element-set
 * estimate, the elements come from the stored set and the force terms are shifted inside
 * force_terms; the satellite's coefficients are then re-read from it. On a Cartesian estimate, the
 * state is propagated to the solve epoch and converted with the output theory's mu; the
 * coefficients are then edited directly. Every change to the elements passes through
 * guard_elements, and every public builder needs bls.solve_epoch to be set.
 */
#include "estimation/batch_least_squares/parameterisation.hpp"

#include <algorithm>
#include <cmath>

#include "common/log.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "elements/keplerian_elements.hpp"
#include "estimation/filters/filter_state_vector.hpp"

namespace tarvelo::estimation {
namespace {

using elements::EquinoctialElements;
using elements::KeplerianType;

// guard_elements scales the (af, ag) vector back to this length, so perturbed or updated orbits
// stay elliptic.
constexpr double MAX_ECCENTRICITY = 0.999999;

// Every conversion to and from Cartesian states uses the output theory's gravitational parameter,
// so elements and states stay consistent with the set being produced.
double output_mu(const BatchLeastSquares& bls) { return elements::earth_mu_for_element_theory(bls.output_type); }

// Moves the drag (kind 6) or SRP (kind 7) term of an element set by d, never below 0.
void shift_force_term(elements::TLE& tle, int kind, double d, KeplerianType output) {
    auto& f = tle.force_terms;
    // An absent A/m term counts as 0, so the first step on it creates the term.
    if (kind == 7) {
        f.agom = std::max(f.agom.value_or(0.0) + d, 0.0);
    } else if (output == KeplerianType::MeanKozaiPPT3) {
        f.mean_motion_dot = std::max(f.mean_motion_dot + d, 0.0);
    } else if (output == KeplerianType::MeanKozaiGP || output == KeplerianType::MeanBrouwerGP) {
        // These sets store B*, but the step is in B = 12.741621 B*: convert, shift, clamp, convert
        // back. Example: b_term 1e-4 gives B 1.2741621e-3; d = -2e-3 gives max(-7.26e-4, 0) = 0,
        // so b_term becomes 0.
        f.b_term = std::max(f.b_term * BSTAR_TO_BALLISTIC + d, 0.0) / BSTAR_TO_BALLISTIC;
    } else {
        f.b_term = std::max(f.b_term + d, 0.0);
    }
}

// The satellite's drag and SRP coefficients read back from its element set.
void sync_coefficients(bodies::Satellite& s, KeplerianType output, bool drag, bool srp) {
    // Dereferences s.tle, so it is called only on satellites that install_elements has just built
    // from an element set.
    const auto& f = s.tle->force_terms;
    // WGS-72 sets are read back as B = 12.741621 B*, matching the units that parameter steps use.
    if (drag) s.drag_coefficient = std::max(wgs72_family(output) ? f.b_term * BSTAR_TO_BALLISTIC : f.b_term, 0.0);
    if (srp) s.srp_coefficient = f.agom ? std::max(*f.agom, 0.0) : 0.0;
}

// The current estimate's element set with new elements at the solve epoch, installed on a copy
// without caches or propagators.
bodies::Satellite install_elements(const BatchLeastSquares& bls, elements::TLE tle, const EquinoctialElements& q) {
    // The TLE is taken by value, so force-term shifts the caller already made on it are kept and
    // only the orbital fields are replaced.
    const auto k = q.to_keplerian();
    tle.semi_major_axis = k.semi_major_axis;
    tle.eccentricity = k.eccentricity;
    tle.inclination = k.inclination;
    tle.raan = k.ascending_node;
    tle.argument_of_perigee = k.argument_of_periapsis;
    tle.mean_anomaly = k.mean_anomaly;
    // Dereferenced without a check: estimate_from_elements, perturbed_estimate and
    // updated_estimate each test solve_epoch before reaching here.
    tle.epoch = *bls.solve_epoch;
    // mu, Keplerian type and ephemeris code are all taken from the output type, so the result is
    // labelled in the output theory, whatever the incoming set used.
    tle.mu = output_mu(bls);
    tle.keplerian_type = bls.output_type;
    tle.ephemeris_type = elements::ephemeris_type_code(bls.output_type);
    return bls.current_estimate.clone_numerical().with_tle(std::move(tle));
}

// Any kind other than 0-4, including 6 and 7, lands on the mean longitude, so callers must pass
// only kinds 0-5.
double& element(EquinoctialElements& q, int kind) {
    switch (kind) {
        case 0: return q.semi_major_axis;
        case 1: return q.af;
        case 2: return q.ag;
        case 3: return q.chi;
        case 4: return q.psi;
        default: return q.mean_longitude;
    }
}

}  // namespace

bool wgs72_family(KeplerianType type) {
    return type == KeplerianType::MeanKozaiGP || type == KeplerianType::MeanBrouwerGP ||
           type == KeplerianType::MeanKozaiPPT3;
}

// Steps for kinds 0-5 are fixed sizes in the elements' own units. Force steps are half the current
// magnitude with a floor. Example: drag_coefficient 0.01 gives 0.005; 0.001 gives max(5e-4, 1e-3)
// = 1e-3.
double parameter_step(int kind, const bodies::Satellite& estimate, KeplerianType output) {
    switch (kind) {
        case 0: return 1e-3;
        case 1:
        case 2:
        case 3:
        case 4: return 1e-6;
        case 5: return 1e-8;
        case 6:
            if (output == KeplerianType::MeanKozaiPPT3)
                return estimate.tle ? std::max(0.5 * std::abs(estimate.tle->force_terms.mean_motion_dot), 1e-9) : 1e-9;
            return std::max(0.5 * std::abs(estimate.drag_coefficient), 1e-3);
        default: return std::max(0.5 * std::abs(estimate.srp_coefficient), 1e-3);
    }
}

void guard_elements(EquinoctialElements& q) {
    q.semi_major_axis = std::max(q.semi_major_axis, 1.0);
    const double e = std::hypot(q.af, q.ag);
    // Scaling both components by the same factor keeps the eccentricity vector's direction and
    // sets its length to exactly MAX_ECCENTRICITY. Example: af 0.6, ag 0.8 gives e = 1, and both
    // are multiplied by 0.999999. At e = 0 the branch is skipped, so there is no division by zero.
    if (e >= MAX_ECCENTRICITY) {
        q.af *= MAX_ECCENTRICITY / e;
        q.ag *= MAX_ECCENTRICITY / e;
    }
    q.mean_longitude = wrap_positive_angle(q.mean_longitude);
}

void perturb_equinoctial(EquinoctialElements& q, int kind, double h) {
    element(q, kind) += h;
    guard_elements(q);
}

std::expected<EquinoctialElements, std::string> elements_of_state(const elements::CartesianState& state, double mu) {
    auto k = elements::KeplerianElements::from_cartesian(state, mu);
    if (!k) return std::unexpected(k.error().message());
    auto q = EquinoctialElements::from_keplerian(*k);
    // Wrapped the same way guard_elements wraps, so elements read from a state and elements after
    // a step share the [0, 2π) range.
    q.mean_longitude = wrap_positive_angle(q.mean_longitude);
    return q;
}

EquinoctialElements elements_of_tle(const elements::TLE& tle) {
    auto q = EquinoctialElements::from_keplerian({tle.semi_major_axis, tle.eccentricity, tle.inclination, tle.raan,
                                                  tle.argument_of_perigee, tle.mean_anomaly});
    q.mean_longitude = wrap_positive_angle(q.mean_longitude);
    return q;
}

std::expected<Eigen::Matrix<double, 6, 6>, std::string> state_partials(const elements::CartesianState& state,
                                                                      double mu, double seconds) {
    auto chain = elements::cartesian_to_equinoctial_with_jacobian(state, mu);
    if (!chain) return std::unexpected(chain.error());
    const double a = chain->semi_major_axis;
    Eigen::Matrix<double, 6, 6> transition = Eigen::Matrix<double, 6, 6>::Identity();
    // Row 5 is the mean longitude and column 0 is a, with n = sqrt(mu/a³); a is taken from the
    // state at t. At seconds = 0 the transition stays the identity and the result is the plain
    // Jacobian.
    transition(5, 0) = -1.5 * std::sqrt(mu / (a * a * a)) / a * seconds;
    return Eigen::Matrix<double, 6, 6>(chain->jacobian * transition);
}

std::expected<elements::CartesianState, std::string> state_at_solve_epoch(const BatchLeastSquares& bls) {
    if (!bls.solve_epoch) return std::unexpected("missing solve epoch");
    // A copy is propagated, so this const query leaves the estimate's own caches untouched.
    auto copy = bls.current_estimate.clone_without_caches();
    auto state = copy.get_state_at_epoch(*bls.solve_epoch, frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(state.error().message());
    // Element conversion needs velocity, so a position-only state is refused here.
    if (!state->velocity) return std::unexpected("state is missing velocity");
    return std::move(*state);
}

std::expected<bodies::Satellite, std::string> estimate_from_elements(const BatchLeastSquares& bls,
                                                                     const EquinoctialElements& q) {
    if (!bls.solve_epoch) return std::unexpected("missing solve epoch");
    // An estimate that carries an element set is rebuilt as an element set; otherwise the elements
    // become a TEME Cartesian state.
    if (bls.current_estimate.tle) return install_elements(bls, *bls.current_estimate.tle, q);
    auto state = q.to_cartesian(*bls.solve_epoch, frames::ReferenceFrame::TEME, output_mu(bls));
    if (!state) return std::unexpected(state.error().message());
    return bls.current_estimate.clone_without_caches().with_cartesian_state(std::move(*state));
}

std::expected<bodies::Satellite, std::string> perturbed_estimate(const BatchLeastSquares& bls, int kind) {
    // The step is chosen from the unperturbed estimate, so each parameter's finite difference is
    // taken around the same point.
    const double h = parameter_step(kind, bls.current_estimate, bls.output_type);
    if (!bls.solve_epoch) return std::unexpected("missing solve epoch");
    if (!bls.current_estimate.tle) {
        auto copy = bls.current_estimate.clone_without_caches();
        // On a Cartesian estimate, the force terms live only in the coefficients, so the state is
        // not rebuilt for kinds 6 and 7.
        if (kind == 6) {
            copy.drag_coefficient = std::max(copy.drag_coefficient + h, 0.0);
            return copy;
        }
        if (kind == 7) {
            copy.srp_coefficient = std::max(copy.srp_coefficient + h, 0.0);
            return copy;
        }
        // The state is propagated to the solve epoch first, because the parameters are defined as
        // elements at that epoch.
        auto state = copy.get_state_at_epoch(*bls.solve_epoch, frames::ReferenceFrame::TEME);
        if (!state) return std::unexpected(state.error().message());
        if (!state->velocity) return std::unexpected("state is missing velocity");
        auto q = elements_of_state(*state, output_mu(bls));
        if (!q) return std::unexpected(q.error());
        perturb_equinoctial(*q, kind, h);
        return estimate_from_elements(bls, *q);
    }
    auto tle = *bls.current_estimate.tle;
    auto q = elements_of_tle(tle);
    if (kind <= 5)
        perturb_equinoctial(q, kind, h);
    else
        shift_force_term(tle, kind, h, bls.output_type);
    auto result = install_elements(bls, std::move(tle), q);
    // Both coefficients are re-read, so an element set without an A/m term leaves srp_coefficient
    // at 0.
    sync_coefficients(result, bls.output_type, true, true);
    return result;
}

std::expected<bodies::Satellite, std::string> updated_estimate(const BatchLeastSquares& bls,
                                                               const Eigen::VectorXd& delta) {
    const auto kinds = bls.parameter_kinds();
    if (static_cast<std::size_t>(delta.size()) != kinds.size())
        return std::unexpected("delta vector size does not match parameterization");
    // Orbital kinds are applied to the elements before the estimate is rebuilt. Force kinds are
    // applied afterwards to the rebuilt copy, which starts from the current coefficients.
    if (!bls.current_estimate.tle) {
        auto state = state_at_solve_epoch(bls);
        if (!state) return std::unexpected(state.error());
        auto q = elements_of_state(*state, output_mu(bls));
        if (!q) return std::unexpected(q.error());
        for (std::size_t j = 0; j < kinds.size(); ++j)
            if (kinds[j] <= 5) perturb_equinoctial(*q, kinds[j], delta[static_cast<Eigen::Index>(j)]);
        auto result = estimate_from_elements(bls, *q);
        if (!result) return result;
        for (std::size_t j = 0; j < kinds.size(); ++j) {
            const double d = delta[static_cast<Eigen::Index>(j)];
            if (kinds[j] == 6) result->drag_coefficient = std::max(result->drag_coefficient + d, 0.0);
            if (kinds[j] == 7) result->srp_coefficient = std::max(result->srp_coefficient + d, 0.0);
        }
        return result;
    }
    TARVELO_DEBUG(BLS_LOG_TARGET, "updated_estimate: taking TLE path (output_type={})",
                  elements::to_string(bls.output_type));
    // Checked here because install_elements dereferences solve_epoch.
    if (!bls.solve_epoch) return std::unexpected("missing solve epoch");
    auto tle = *bls.current_estimate.tle;
    auto q = elements_of_tle(tle);
    for (std::size_t j = 0; j < kinds.size(); ++j) {
        const double d = delta[static_cast<Eigen::Index>(j)];
        if (kinds[j] <= 5)
            perturb_equinoctial(q, kinds[j], d);
        else
            shift_force_term(tle, kinds[j], d, bls.output_type);
    }
    auto result = install_elements(bls, std::move(tle), q);
    // Only the estimated coefficients are re-read; the others keep the values cloned from the
    // current estimate.
    sync_coefficients(result, bls.output_type, bls.estimate_drag, bls.estimate_srp);
    return result;
}

std::expected<void, std::string> clamp_force_parameter_step(const BatchLeastSquares& bls, Eigen::VectorXd& delta) {
    const auto kinds = bls.parameter_kinds();
    if (static_cast<std::size_t>(delta.size()) != kinds.size())
        return std::unexpected("delta vector size does not match parameterization");
    const auto& s = bls.current_estimate;
    // Null on a Cartesian estimate, where the force values come from the satellite's coefficients
    // instead.
    const auto* terms = s.tle ? &s.tle->force_terms : nullptr;
    for (std::size_t j = 0; j < kinds.size(); ++j) {
        double c = 0.0;
        if (kinds[j] == 7) {
            // The A/m term is used when the set has one, and srp_coefficient otherwise; negative
            // values count as 0.
            c = terms && terms->agom ? std::max(*terms->agom, 0.0) : std::max(s.srp_coefficient, 0.0);
        } else if (kinds[j] == 6) {
            // In the parameter's own units: B = 12.741621 B* for the WGS-72 general-perturbation
            // sets, whose steps move B. Against the stored B* the clamp would stop a step short of
            // zero and cap every iteration's decrease at B*, so a large drag term would crawl.
            if (bls.output_type == KeplerianType::MeanKozaiPPT3)
                c = terms && terms->mean_motion_dot > 0.0 ? terms->mean_motion_dot : 0.0;
            else if (!terms)
                c = s.drag_coefficient;
            else
                c = std::max(wgs72_family(bls.output_type) ? terms->b_term * BSTAR_TO_BALLISTIC : terms->b_term, 0.0);
        } else {
            // Orbital kinds are never clamped.
            continue;
        }
        auto& d = delta[static_cast<Eigen::Index>(j)];
        // A step that would cross zero is cut to land exactly on zero. Example: c 0.02, d -0.05
        // gives d = -0.02. Steps that increase the value are left alone.
        if (c + d < 0.0) d = -c;
    }
    return {};
}

}  // namespace tarvelo::estimation
