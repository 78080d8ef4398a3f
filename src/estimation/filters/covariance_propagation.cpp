/*
 * Carries a satellite's covariance from the epoch of its Cartesian state to a target epoch by one
 * of three routes, chosen in covariance_at_epoch: a two-body transition map Φ·P·Φᵀ, an unscented
 * transform whose twelve offset sigma points are flown through the satellite's own propagation, or
 * a Monte Carlo ensemble of seeded Gaussian draws. Both sampled routes go through fly, which
 * clones a template satellite once per state, propagates in parallel and keeps the results in
 * input order. Every route works on the TEME form of the covariance. A covariance given in another
 * type is converted back about the propagated nominal state at the target.
 */
#include "estimation/filters/covariance_propagation.hpp"

#include <cmath>
#include <mutex>
#include <optional>

#include <Eigen/LU>
#include <fmt/format.h>

#include "elements/equinoctial_jacobian.hpp"
#include "elements/keplerian_type.hpp"
#include "eop/time_conversion.hpp"
#include "estimation/filters/covariance_repair.hpp"
#include "estimation/parallel_collect.hpp"
#include "math/split_mix64.hpp"
#include "propagation/two_body.hpp"

namespace tarvelo::estimation {
namespace {

using propagation::PropagationError;
using propagation::PropagationErrorKind;

// One gravitational parameter is shared by the two-body propagation, the equinoctial conversion
// and the closed-form transition, so all three use the same value.
constexpr double MU = elements::EGM96_EARTH_MU;
constexpr std::uint64_t TWO_BODY_ITERATIONS = 200;
// Sample count and fixed seed of the Precision route; the fixed seed makes repeated calls with the
// same inputs draw the same samples.
constexpr std::size_t MONTE_CARLO_SAMPLES = 1000;
constexpr std::uint64_t MONTE_CARLO_SEED = 0xcafef00dbeeff00dULL;
constexpr const char* NO_VELOCITY = "CartesianState must carry velocity for covariance propagation";
constexpr const char* NO_FACTOR = "Cholesky decomposition of input covariance failed; matrix must be positive-definite";

PropagationError generic(std::string text) { return PropagationError::with_text(PropagationErrorKind::Generic, std::move(text)); }

// Packs the state as [r, v] and refuses a state without velocity, because every route needs all
// six components.
std::expected<Eigen::Matrix<double, 6, 1>, std::string> with_velocity(const elements::CartesianState& s) {
    if (!s.velocity) return std::unexpected(NO_VELOCITY);
    Eigen::Matrix<double, 6, 1> v;
    v << s.position.x, s.position.y, s.position.z, s.velocity->x, s.velocity->y, s.velocity->z;
    return v;
}

// Only the first six entries of v are read; any entries beyond the sixth are ignored.
elements::CartesianState state_from_vector(const Eigen::VectorXd& v, const time::ModifiedJulianDate& epoch,
                                           frames::ReferenceFrame frame) {
    return {epoch, {v[0], v[1], v[2]}, elements::CartesianVector{v[3], v[4], v[5]}, std::nullopt, frame};
}

// Span in seconds between the two epochs, taken from eop::elapsed with the target passed first; a
// failed conversion is reported with a covariance-propagation prefix.
std::expected<double, std::string> seconds(const time::ModifiedJulianDate& from, const time::ModifiedJulianDate& to) {
    const auto span = eop::elapsed(to, from);
    if (!span) return std::unexpected("covariance propagation: " + span.error().message());
    return span->in_seconds();
}

// Flies a six-vector [r, v] for dt seconds on pure two-body motion and repacks the result in the
// same order.
std::expected<Eigen::Matrix<double, 6, 1>, std::string> two_body(const Eigen::Matrix<double, 6, 1>& x, double dt) {
    const auto r = propagation::propagate_two_body({x[0], x[1], x[2]}, {x[3], x[4], x[5]}, dt, MU, TWO_BODY_ITERATIONS);
    if (!r) return std::unexpected(r.error());
    Eigen::Matrix<double, 6, 1> out;
    out << r->position[0], r->position[1], r->position[2], r->velocity[0], r->velocity[1], r->velocity[2];
    return out;
}

// Propagates states (as vectors at `start` in `frame`) on fresh copies of a Cartesian-only
// template, in input order.
std::expected<std::vector<Eigen::VectorXd>, PropagationError> fly(const bodies::Satellite& satellite,
                                                                  const std::vector<Eigen::VectorXd>& states,
                                                                  const time::ModifiedJulianDate& start,
                                                                  const time::ModifiedJulianDate& target,
                                                                  frames::ReferenceFrame frame) {
    // One Cartesian-only template is made up front, and each worker clones it, so every state
    // starts from the same configuration.
    const bodies::Satellite template_satellite = satellite.clone_cartesian_only();
    // Holds the first propagation failure seen by any worker, guarded by the mutex, so its typed
    // error kind can be returned instead of plain text.
    std::optional<PropagationError> propagation_failure;
    std::mutex slot;
    auto flown = parallel_collect<Eigen::VectorXd>(
        states.size(), [&](std::size_t i) -> std::expected<Eigen::VectorXd, std::string> {
            // Each index gets its own copy, so workers share no mutable satellite; the state is
            // placed at `start` in `frame` and read back at `target` in TEME.
            auto copy = template_satellite.clone().with_cartesian_state(state_from_vector(states[i], start, frame));
            const auto s = copy.get_state_at_epoch(target, frames::ReferenceFrame::TEME);
            if (!s) {
                const std::lock_guard lock(slot);
                // Only the first recorded failure is kept; later failing workers leave it
                // untouched.
                if (!propagation_failure) propagation_failure = s.error();
                return std::unexpected(s.error().message());
            }
            auto v = with_velocity(*s);
            if (!v) return std::unexpected(v.error());
            return Eigen::VectorXd(*v);
        });
    if (flown) return std::move(*flown);
    // parallel_collect reports a single error as text. When that text matches the recorded
    // propagation failure, the typed error is returned; otherwise the text, for example a
    // missing-velocity message, is wrapped as Generic.
    if (propagation_failure && propagation_failure->message() == flown.error()) return std::unexpected(*propagation_failure);
    return std::unexpected(generic(flown.error()));
}

// Bessel-corrected (n − 1) sample covariance of six-element vectors about their own mean,
// symmetrised to remove rounding asymmetry; on the Precision route it reduces the 1000 propagated
// samples.
Eigen::MatrixXd sample_covariance(const std::vector<Eigen::VectorXd>& samples) {
    Eigen::VectorXd mean = Eigen::VectorXd::Zero(6);
    for (const auto& s : samples) mean += s;
    mean /= static_cast<double>(samples.size());
    Eigen::MatrixXd c = Eigen::MatrixXd::Zero(6, 6);
    for (const auto& s : samples) c += (s - mean) * (s - mean).transpose();
    return symmetrize_matrix(c / static_cast<double>(samples.size() - 1));
}

// The scaled unscented transform at α = 1e-3, β = 2, κ = 0 with the nominal state as centre.
std::expected<Eigen::MatrixXd, PropagationError> unscented(const bodies::Satellite& satellite, const Eigen::MatrixXd& p,
                                                           const elements::CartesianState& x0,
                                                           const time::ModifiedJulianDate& target,
                                                           const Eigen::Matrix<double, 6, 1>& nominal) {
    // Factors P, flooring its eigenvalues if it is slightly indefinite, so that the sigma points
    // spread along the columns of L with L·Lᵀ = P.
    const auto l = cholesky_with_eigen_floor(p);
    if (!l) return std::unexpected(generic(NO_FACTOR));
    const Eigen::MatrixXd lower = l->triangularView<Eigen::Lower>();
    const auto x = with_velocity(x0);
    if (!x) return std::unexpected(generic(x.error()));
    constexpr double n = 6.0, alpha = 1e-3, beta = 2.0, kappa = 0.0;
    // With n = 6 and α = 1e-3: λ = 6e-6 − 6 = −5.999994, n + λ = 6e-6, γ ≈ 2.449e-3, W0m ≈
    // −999999, W0c = W0m + 3 − 1e-6 ≈ −999996 and Wi ≈ 83333.33, so W0m + 12·Wi = 1. The points
    // therefore sit only about 0.00245 standard deviations from the centre.
    const double lambda = alpha * alpha * (n + kappa) - n;
    const double gamma = std::sqrt(n + lambda);
    const double w0m = lambda / (n + lambda);
    const double w0c = w0m + 1.0 - alpha * alpha + beta;
    const double wi = 1.0 / (2.0 * (n + lambda));
    std::vector<Eigen::VectorXd> points;
    // Twelve points x0 ± γ·Lⱼ, with the plus set first; fly returns them in this order.
    for (int j = 0; j < 6; ++j) points.push_back(*x + gamma * lower.col(j));
    for (int j = 0; j < 6; ++j) points.push_back(*x - gamma * lower.col(j));
    // Only the twelve offset points are flown. The centre's image is the nominal state the caller
    // propagated, so the mean and covariance combine thirteen images.
    const auto flown = fly(satellite, points, x0.epoch, target, x0.reference_frame);
    if (!flown) return std::unexpected(flown.error());
    // Because the weights sum to 1, the mean equals nominal + Wi·Σ(χ − nominal). Any offset ε in
    // the nominal image therefore moves the mean by W0m·ε, about −1e6·ε.
    Eigen::VectorXd mean = w0m * nominal;
    for (const auto& chi : *flown) mean += wi * chi;
    Eigen::MatrixXd c = w0c * (nominal - mean) * (nominal - mean).transpose();
    for (const auto& chi : *flown) c += wi * (chi - mean) * (chi - mean).transpose();
    return symmetrize_matrix(c);
}

}  // namespace

// Draws run component by component and sample by sample from one stream, so the same seed, mean,
// factor and count reproduce the same list, and sample k depends on every earlier draw. A count of
// 0 returns an empty list.
std::expected<std::vector<Eigen::VectorXd>, std::string> draw_gaussian_samples(const GaussianSamplingRequest& request) {
    if (request.count > MAX_GAUSSIAN_SAMPLES)
        return std::unexpected(fmt::format("sample count must be at most {}, got {}", MAX_GAUSSIAN_SAMPLES,
                                           request.count));
    math::SplitMix64 stream{request.seed};
    const auto m = request.mean.size();
    std::vector<Eigen::VectorXd> out;
    out.reserve(request.count);
    // zeta is reused across samples; each pass overwrites all m entries before it is read.
    Eigen::VectorXd zeta(m);
    for (std::size_t k = 0; k < request.count; ++k) {
        for (Eigen::Index i = 0; i < m; ++i) zeta[i] = stream.normal();
        // The affine map mean + L·ζ gives covariance L·Lᵀ; a 6×6 factor turns six independent
        // standard normals into one correlated state.
        out.push_back(request.mean + request.factor * zeta);
    }
    return out;
}

std::expected<std::vector<Eigen::VectorXd>, PropagationError> propagate_gaussian_samples(
    const bodies::Satellite& satellite, const GaussianSamplingRequest& request, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& target, frames::ReferenceFrame frame) {
    auto samples = draw_gaussian_samples(request);
    if (!samples) return std::unexpected(generic(samples.error()));
    // An empty draw returns before any template satellite is cloned or any worker is started.
    if (samples->empty()) return std::vector<Eigen::VectorXd>{};
    return fly(satellite, *samples, start, target, frame);
}

std::expected<Eigen::MatrixXd, std::string> propagate_covariance_two_body_stm(const Eigen::MatrixXd& p,
                                                                             const elements::CartesianState& x0,
                                                                             const time::ModifiedJulianDate& target) {
    const auto dt = seconds(x0.epoch, target);
    if (!dt) return std::unexpected(dt.error());
    const auto x = with_velocity(x0);
    if (!x) return std::unexpected(x.error());
    // A zero span keeps Φ as the identity, so P is only symmetrised.
    Eigen::Matrix<double, 6, 6> phi = Eigen::Matrix<double, 6, 6>::Identity();
    if (*dt != 0.0) {
        const auto xf = two_body(*x, *dt);
        if (!xf) return std::unexpected(xf.error());
        bool closed_form = false;
        // The closed form is tried first: the Jacobian of the Cartesian-to-equinoctial map at x0
        // is inverted and combined with the final state, a and dt. Any failure along the way
        // leaves closed_form false.
        if (const auto j0 = elements::cartesian_to_equinoctial_with_jacobian(x0, MU)) {
            const Eigen::PartialPivLU<Eigen::Matrix<double, 6, 6>> lu(j0->jacobian);
            // An exactly zero pivot marks the singular cells (circular or equatorial to machine
            // precision); those take the finite-difference map below.
            if ((lu.matrixLU().diagonal().array() != 0.0).all()) {
                const auto final_state = state_from_vector(*xf, target, x0.reference_frame);
                if (const auto m = elements::two_body_equinoctial_stm_jacobian(final_state, lu.inverse(),
                                                                              j0->semi_major_axis, *dt, MU)) {
                    phi = *m;
                    closed_form = true;
                }
            }
        }
        if (!closed_form) {
            // Forward differences take one propagated column per axis, with steps scaled to the
            // state. For |r| = 7000 the step is 1e-7·7000 = 7e-4, raised to the 1e-3 floor, while
            // |r| = 42164 gives about 4.2e-3. For |v| = 7.5 the step is 7.5e-7, raised to 1e-6.
            const double hr = std::max(1e-7 * x->head<3>().norm(), 1e-3);
            const double hv = std::max(1e-7 * x->tail<3>().norm(), 1e-6);
            for (int k = 0; k < 6; ++k) {
                Eigen::Matrix<double, 6, 1> shifted = *x;
                const double h = k < 3 ? hr : hv;
                shifted[k] += h;
                const auto f = two_body(shifted, *dt);
                if (!f) return std::unexpected(f.error());
                // Column k is (f(x + h·eₖ) − f(x)) / h, reusing the unperturbed image xf.
                phi.col(k) = (*f - *xf) / h;
            }
        }
    }
    // Axes beyond the sixth pass through an identity block: their own variances stay as given,
    // while their cross-terms with the state become Φ times the input cross-terms.
    Eigen::MatrixXd phi_n = Eigen::MatrixXd::Identity(p.rows(), p.cols());
    phi_n.topLeftCorner<6, 6>() = phi;
    return symmetrize_matrix(phi_n * p * phi_n.transpose());
}

std::expected<elements::CovarianceMatrix, PropagationError> covariance_at_epoch(const bodies::Satellite& satellite,
                                                                               const elements::CartesianState& x0,
                                                                               const elements::CovarianceMatrix& p,
                                                                               const time::ModifiedJulianDate& target,
                                                                               PerformancePriority priority) {
    using elements::CovarianceType;
    // The matrix must be square and at least 6×6; any rows beyond six are carried through the
    // transition as identity axes.
    const auto n = p.matrix.rows();
    if (n < 6 || p.matrix.cols() != n)
        return std::unexpected(generic(fmt::format("covariance propagation requires at least a 6x6 matrix, got {}x{}",
                                                   n, p.matrix.cols())));
    // Every route works on the TEME form, converted about the initial state x0.
    const auto teme = p.to_type(CovarianceType::InertialTeme, x0);
    if (!teme) return std::unexpected(generic(teme.error()));
    const bool own_teme = p.covariance_type == CovarianceType::InertialTeme;
    // Computes the nominal target state on a clone, because the satellite is taken by const
    // reference. Balanced needs it as the unscented centre, and it is also needed to convert a
    // non-TEME result back.
    const auto nominal_state = [&]() -> std::expected<elements::CartesianState, PropagationError> {
        auto copy = satellite.clone();
        return copy.get_state_at_epoch(target, frames::ReferenceFrame::TEME);
    };
    std::optional<elements::CartesianState> nominal;
    Eigen::MatrixXd propagated;
    // A TEME input that is larger than 6×6, or at Speed priority, returns straight from the
    // transition map and needs no nominal state.
    if (own_teme && (n > 6 || priority == PerformancePriority::Speed)) {
        auto m = propagate_covariance_two_body_stm(teme->matrix, x0, target);
        if (!m) return std::unexpected(generic(m.error()));
        return elements::CovarianceMatrix{std::move(*m), CovarianceType::InertialTeme};
    }
    // Precision draws 1000 states from N(x0, P) with the fixed seed, flies them and reduces them
    // to their sample covariance.
    if (priority == PerformancePriority::Precision && n == 6) {
        const auto l = cholesky_with_eigen_floor(teme->matrix);
        if (!l) return std::unexpected(generic(NO_FACTOR));
        const auto x = with_velocity(x0);
        if (!x) return std::unexpected(generic(x.error()));
        const GaussianSamplingRequest request{*x, l->triangularView<Eigen::Lower>(), MONTE_CARLO_SAMPLES,
                                              MONTE_CARLO_SEED};
        const auto samples = propagate_gaussian_samples(satellite, request, x0.epoch, target, x0.reference_frame);
        if (!samples) return std::unexpected(samples.error());
        propagated = sample_covariance(*samples);
    } else if (priority == PerformancePriority::Balanced && n == 6) {
        auto s = nominal_state();
        if (!s) return std::unexpected(s.error());
        const auto centre = with_velocity(*s);
        if (!centre) return std::unexpected(generic(centre.error()));
        nominal = *s;
        auto m = unscented(satellite, teme->matrix, x0, target, *centre);
        if (!m) return std::unexpected(m.error());
        propagated = std::move(*m);
    } else {
        auto m = propagate_covariance_two_body_stm(teme->matrix, x0, target);
        if (!m) return std::unexpected(generic(m.error()));
        propagated = std::move(*m);
    }
    if (own_teme) return elements::CovarianceMatrix{std::move(propagated), CovarianceType::InertialTeme};
    // The Balanced route already holds the nominal state; the other routes propagate it here, and
    // only when a conversion back is needed.
    if (!nominal) {
        auto s = nominal_state();
        if (!s) return std::unexpected(s.error());
        nominal = *s;
    }
    const elements::CovarianceMatrix inertial{std::move(propagated), CovarianceType::InertialTeme};
    // Converts back to the caller's type about the nominal state at the target epoch, not about
    // x0, since the propagated covariance belongs to the target state.
    auto back = inertial.to_type(p.covariance_type, *nominal);
    if (!back) return std::unexpected(generic(back.error()));
    return std::move(*back);
}

}  // namespace tarvelo::estimation
