#include "estimation/uct/refinement/candidate_refinement.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include "bodies/earth_model.hpp"
#include "bodies/sensor/measurement_channels.hpp"
#include "common/constants.hpp"
#include "elements/ephemeris.hpp"
#include "elements/covariance_type.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"
#include "estimation/batch_least_squares/group_consistency.hpp"
#include "estimation/batch_least_squares/measurement_layout.hpp"
#include "estimation/batch_least_squares/normal_equations.hpp"
#include "estimation/filters/extended_kalman_filter.hpp"
#include "estimation/filters/process_noise.hpp"
#include "estimation/filters/unscented_kalman_filter.hpp"
#include "estimation/tracklets/motion_in_space.hpp"
#include "estimation/uct/refinement/span_partition.hpp"
#include "estimation/uct/sightings_at_once.hpp"
#include "parallel/pool.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::estimation {

namespace {

// Variances of the default a priori: 10 km and 0.1 km/s, squared in double arithmetic.
constexpr double DEFAULT_POSITION_VARIANCE = 10.0 * 10.0;  // km²
constexpr double DEFAULT_VELOCITY_VARIANCE = 0.1 * 0.1;    // (km/s)²

// S⁻¹ by cofactors for K ≤ 4. Singular means a zero (or NaN) determinant: S of angle channels
// has determinants far below any fixed threshold, so none is applied.
template <int K>
std::optional<Eigen::MatrixXd> small_inverse(const Eigen::MatrixXd& s) {
    const Eigen::Matrix<double, K, K> m = s;
    Eigen::Matrix<double, K, K> inverse;
    bool invertible = false;
    m.computeInverseWithCheck(inverse, invertible, 0.0);
    if (!invertible) return std::nullopt;
    return Eigen::MatrixXd(inverse);
}

std::optional<Eigen::MatrixXd> innovation_inverse(const Eigen::MatrixXd& s) {
    switch (s.rows()) {
        case 1: return small_inverse<1>(s);
        case 2: return small_inverse<2>(s);
        case 3: return small_inverse<3>(s);
        case 4: return small_inverse<4>(s);
        default: {
            const Eigen::FullPivLU<Eigen::MatrixXd> lu(s);
            if (!lu.isInvertible()) return std::nullopt;
            return lu.inverse();
        }
    }
}

// What an estimator leaves for the candidate record, with the degrees of freedom behind its
// post-fit chi-squared: the channels the statistic is averaged over and how many of them the fit
// itself used up.
struct EstimatorFit {
    bodies::Satellite satellite;
    std::vector<std::string> rejected_ids;
    double post_fit_chi_squared = 0.0;
    double channels = 0.0;
    double parameters = 0.0;  // used up by the fit: what the chi-square loses in degrees of freedom
    double unknowns = 0.0;    // the estimated state's dimension, whatever the estimator
};

// Whether a detection measures range (a radar's), beside its angles.
bool ranged(const bodies::Observation& o) {
    const auto channels = bodies::present_channels(o);
    return std::find(channels.begin(), channels.end(), bodies::MeasurementChannel::Range) != channels.end();
}

// What the chi-square test knows of the detections besides their residuals: how long they span,
// the angular noise they state (the median over those that state one; none without) and whether
// they are a join of grown candidates that holds ranged detections beside angles-only ones. Where
// ranged detections lie beside angles-only ones the noise is the ranged detections' median: the
// allowance is one factor over every channel, and taken from a telescope's arcseconds it is
// hundreds of times a radar's, in which a few radar detections of a neighbour kilometres away hide
// beside a telescope pass of one object. In a join of grown candidates the angles-only ones are
// then widened apart (see widen_angles_only); a span of tracklets that needs more allowance is
// refused, and its passes are refined apart and joined as grown candidates.
struct SpanExtent {
    double seconds = 0.0;
    std::optional<double> angular_noise;
    bool ranged_and_angles_only = false;
};

SpanExtent span_extent(const std::vector<bodies::Observation>& observations, bool joins_grown_candidates) {
    SpanExtent out;
    if (const auto bounds = observation_epoch_bounds(observations))
        out.seconds = std::max(0.0, eop::elapsed_seconds(bounds->second, bounds->first).value_or(0.0));
    const auto with_range = std::ranges::count_if(observations, ranged);
    const bool both = with_range > 0 && static_cast<std::size_t>(with_range) < observations.size();
    out.ranged_and_angles_only = joins_grown_candidates && both;
    std::vector<double> noise;
    for (const auto& o : observations)
        if (o.sensor.angular_noise && *o.sensor.angular_noise > 0.0 && (!both || ranged(o)))
            noise.push_back(*o.sensor.angular_noise);
    if (!noise.empty()) {
        std::nth_element(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(noise.size() / 2), noise.end());
        out.angular_noise = noise[noise.size() / 2];
    }
    return out;
}

// Σ νᵀS⁻¹ν over the accepted steps and the number of channels summed (see filter_post_fit_chi_squared).
std::pair<double, Eigen::Index> filter_chi_square_sums(std::span<const FilterStepResult> steps) {
    double total = 0.0;
    Eigen::Index count = 0;
    for (const auto& step : steps) {
        if (!step.accepted) continue;
        const auto& nu = step.innovation;
        const auto& s = step.innovation_covariance;
        if (nu.size() == 0 || s.rows() != nu.size() || s.cols() != nu.size()) continue;
        const auto inverse = innovation_inverse(s);
        if (!inverse) continue;
        const double q = nu.dot(*inverse * nu);
        if (!std::isfinite(q)) continue;
        total += q;
        count += nu.size();
    }
    return {total, count};
}

// The chi-square test of a candidate's own detections takes their stated noise as up to this
// factor too small, while detections of different objects joined into one orbit miss by tens of
// times their noise.
constexpr double UNMODELLED_NOISE_FACTOR = 2.0;
// Beside the noise, the test allows the force model's own error over the span: an orbit flown
// numerically misses a true object (element-set truth, unmodelled forces) by a position error
// that a short arc's fitted elements absorb and that grows with the share of a revolution the
// span covers, taken as this many km times that share squared (a fifth of a revolution: 0.2 km),
// and no more than that over longer spans: detections that miss an orbit by more are no object.
constexpr double MODEL_ERROR_PER_REVOLUTION = 5.0;  // km

// The position error [km] the force model may show at the span's share of a revolution.
double model_error(const SpanExtent& span, double a) {
    const double period = 2.0 * constants::PI * std::sqrt(a * a * a / bodies::egm_96().mu);
    const double share = std::min(span.seconds / period, 1.0);
    return MODEL_ERROR_PER_REVOLUTION * share * share;
}

// The factor by which the model error widens the chi-square point of the angle channels: the
// position error seen at the farthest range the orbit can have from the ground (its apogee radius
// plus the Earth's), against the span's median angular noise. The farthest range is the smallest
// angle, so the allowance is never larger than the geometry gives; 1 without angles or a span.
double model_error_widening(const SpanExtent& span, double a, double e) {
    if (!span.angular_noise || !(span.seconds > 0.0)) return 1.0;
    const double ratio = model_error(span, a) / (a * (1.0 + e) + constants::WGS84_RADIUS) / *span.angular_noise;
    return 1.0 + ratio * ratio;
}

// The semi-major axis and eccentricity of a fitted state; nothing for a state that is not a
// closed orbit.
struct OrbitShape {
    double a = 0.0;
    double e = 0.0;
};

std::optional<OrbitShape> closed_orbit(const bodies::Satellite& satellite) {
    const auto& state = satellite.cartesian_state;
    if (!state || !state->velocity) return std::nullopt;
    const Eigen::Vector3d r = state->position.to_eigen(), v = state->velocity->to_eigen();
    const double mu = bodies::egm_96().mu;
    const double energy = v.squaredNorm() / 2.0 - mu / r.norm();
    if (!(energy < 0.0)) return std::nullopt;
    const double a = -mu / (2.0 * energy);
    const double e = std::sqrt(std::max(0.0, 1.0 - r.cross(v).squaredNorm() / (mu * a)));
    if (!(e < 1.0)) return std::nullopt;
    return OrbitShape{a, e};
}

// The model-error widening of a fitted orbit's span; 1 for an orbit that is not closed (which
// is refused anyway).
double model_error_widening(const SpanExtent& span, const bodies::Satellite& satellite) {
    const auto shape = closed_orbit(satellite);
    return shape ? model_error_widening(span, shape->a, shape->e) : 1.0;
}

// The model error is a position error, and what it means depends on the channel: a true object
// drifts from the flown orbit between passes (drag, unmodelled forces) by a kilometre over hours,
// a few times a radar's hundredths of a degree but a hundred times a telescope's arcseconds at the
// ranges it sees a low orbit. A join of grown candidates that holds radar and telescope passes is
// tested with the radar's allowance (the error seen at the farthest range the orbit can have from
// the ground, which also widens the radar's range channels and so must stay small: they keep close
// pairs apart), while each angles-only detection is fitted and tested with its noise widened by
// what the error means against it beyond that allowance, seen at the farthest range a ground site
// sees the orbit at all (its apogee on the horizon). Otherwise an arcsecond pass pulls the joint
// orbit off every radar pass of its object and the join is refused. The orbit's shape is the
// seed's, which the fit moves little. Only such joins are widened: each candidate already holds
// one object's whole passes, while a span of tracklets so widened would take a close neighbour's
// telescope pass into an object's radar passes (two objects a few kilometres apart differ by no
// more than one object's drift over hours). Returns each detection's factor, 1 where not widened.
std::vector<double> widen_angles_only(std::vector<bodies::Observation>& observations, const SpanExtent& span,
                                      const bodies::Satellite& seed) {
    std::vector<double> factors(observations.size(), 1.0);
    const auto shape = closed_orbit(seed);
    if (!span.ranged_and_angles_only || !shape || !span.angular_noise || !(span.seconds > 0.0)) return factors;
    const double apogee = shape->a * (1.0 + shape->e);
    if (!(apogee > constants::WGS84_RADIUS)) return factors;
    const double angle = model_error(span, shape->a) /
                         std::sqrt(apogee * apogee - constants::WGS84_RADIUS * constants::WGS84_RADIUS);
    const double allowed = model_error_widening(span, shape->a, shape->e);
    for (std::size_t i = 0; i < observations.size(); ++i) {
        auto& noise = observations[i].sensor.angular_noise;
        if (ranged(observations[i]) || !noise || !(*noise > 0.0)) continue;
        const double own = 1.0 + std::pow(angle / *noise, 2);
        if (!(own > allowed)) continue;
        factors[i] = std::sqrt(own / allowed);
        *noise *= factors[i];
    }
    return factors;
}

// The widening lets a telescope pass take detections of two objects flying together (a tandem
// pair kilometres apart) as one: but the model error is one smooth departure of the object from
// the orbit over a pass of minutes, which a correction of the orbit absorbs, while another object's
// detections step away from it by hundreds of times the noise. So each sensor's pass of widened
// detections must leave, once the pass's own correction of the fitted elements (to first order) is
// taken out, residuals that its stated noise explains (the unmodelled-noise factor at the 0.1 %
// point); `factors` are the widenings in the caller's order, 1 for a detection not widened.
bool widened_passes_smooth(const BatchLeastSquares& solver, std::span<const double> factors) {
    if (!solver.weights || !solver.measurements || !solver.predicted || !solver.measurement_sizes ||
        !solver.measurement_offsets || !solver.normalized_observations || !solver.jacobian)
        return true;
    const auto& observations = *solver.normalized_observations;
    Eigen::VectorXd e = *solver.measurements - *solver.predicted;
    wrap_right_ascension_residuals(e, *solver.measurement_sizes, observations);
    const auto p = solver.jacobian->cols();
    // Each sensor's open pass: the normal equations of its correction, its whitened residual sum
    // and channel count; a pass closes at a gap longer than PASS_GAP.
    struct Pass {
        time::ModifiedJulianDate last;
        Eigen::MatrixXd normal;
        Eigen::VectorXd gradient;
        double sum = 0.0;
        double count = 0.0;
    };
    const auto open = [&](const time::ModifiedJulianDate& epoch) {
        return Pass{epoch, Eigen::MatrixXd::Zero(p, p), Eigen::VectorXd::Zero(p)};
    };
    double remainder = 0.0, degrees = 0.0;
    const auto close = [&](const Pass& pass) {
        // The correction in the eigenvectors the pass determines; a short arc leaves some unseen.
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(
            Eigen::MatrixXd(pass.normal.selfadjointView<Eigen::Lower>()));
        if (eigen.info() != Eigen::Success) return;
        const double floor = 1e-12 * std::max(eigen.eigenvalues().maxCoeff(), 0.0);
        const Eigen::VectorXd projected = eigen.eigenvectors().transpose() * pass.gradient;
        double explained = 0.0, rank = 0.0;
        for (Eigen::Index c = 0; c < p; ++c)
            if (eigen.eigenvalues()[c] > floor) {
                explained += projected[c] * projected[c] / eigen.eigenvalues()[c];
                rank += 1.0;
            }
        if (!(pass.count > rank)) return;
        remainder += std::max(0.0, pass.sum - explained);
        degrees += pass.count - rank;
    };
    std::unordered_map<std::string, Pass> passes;
    for (std::size_t k = 0; k < solver.time_order.size(); ++k) {
        const double factor = factors[solver.time_order[k]];
        if (!(factor > 1.0)) continue;
        const auto& o = observations[k];
        auto [it, fresh] = passes.try_emplace(o.sensor.id, open(o.epoch()));
        Pass& pass = it->second;
        if (!fresh && eop::elapsed_seconds(o.epoch(), pass.last).value_or(PASS_GAP + 1.0) > PASS_GAP) {
            close(pass);
            pass = open(o.epoch());
        }
        pass.last = o.epoch();
        const std::size_t first = (*solver.measurement_offsets)[k];
        for (std::size_t c = first; c < first + (*solver.measurement_sizes)[k]; ++c) {
            const auto r = static_cast<Eigen::Index>(c);
            if (!((*solver.weights)[r] > 0.0)) continue;
            const double root = std::sqrt((*solver.weights)[r]) * factor;  // 1 / the stated noise
            const Eigen::VectorXd row = root * solver.jacobian->row(r).transpose();
            const double z = root * e[r];
            pass.normal.selfadjointView<Eigen::Lower>().rankUpdate(row);
            pass.gradient += row * z;
            pass.sum += z * z;
            pass.count += 1.0;
        }
    }
    for (const auto& [sensor, pass] : passes) close(pass);
    return !(degrees > 0.0) ||
           remainder <= UNMODELLED_NOISE_FACTOR * UNMODELLED_NOISE_FACTOR * chi_square_upper_999(degrees);
}

// Why a converged fit is still no candidate: an orbit that is not closed or that dips below the
// perigee floor cannot be the object seen, and one whose residuals its own detections' noise does
// not explain is a join of sightings of different objects (three radar detections of three
// objects can converge on an orbit through the Earth). Nor is a fit its detections cannot check:
// with no more channels than unknowns (three angles-only detections of three members of a train)
// some orbit passes through them whoever they belong to. Nothing for a candidate.
const char* refusal(const EstimatorFit& fit, const SpanExtent& span) {
    const auto shape = closed_orbit(fit.satellite);
    if (!shape) return REFINED_NOT_CLOSED;
    if (!(shape->a * (1.0 - shape->e) >= PERIGEE_RADIUS_FLOOR)) return REFINED_BELOW_PERIGEE_FLOOR;
    if (!(fit.channels > fit.unknowns)) return REFINED_UNCHECKED;
    const double degrees = fit.channels - fit.parameters;
    if (degrees > 0.0 && !(fit.post_fit_chi_squared * fit.channels <=
                           UNMODELLED_NOISE_FACTOR * UNMODELLED_NOISE_FACTOR *
                               model_error_widening(span, shape->a, shape->e) * chi_square_upper_999(degrees)))
        return REFINED_MISFIT;
    return nullptr;
}

// The chi-square test of refusal() with the detections' noise taken as stated: what is left for a
// candidate beside a near neighbour, whose detections differ from its own by a few times their
// noise, so that a track alternating between the two fits some orbit within the allowance for
// noise stated too small.
bool fits_within_stated_noise(const EstimatorFit& fit, const SpanExtent& span) {
    const auto shape = closed_orbit(fit.satellite);
    const double degrees = fit.channels - fit.parameters;
    return !shape || !(degrees > 0.0) ||
           fit.post_fit_chi_squared * fit.channels <=
               model_error_widening(span, shape->a, shape->e) * chi_square_upper_999(degrees);
}

std::optional<EstimatorFit> batch_fit(std::vector<bodies::Observation> observations, const bodies::Satellite& seed,
                                      const UCTRefinementConfig& config, std::span<const std::size_t> member_ends,
                                      const SpanExtent& span, std::span<const double> widened) {
    auto solver = BatchLeastSquares::create(std::move(observations), seed);
    solver.max_iterations = config.max_iterations;
    solver.reject_bad_observations = config.reject_bad_observations;
    solver.set_estimate_drag(config.estimate_drag);
    solver.set_estimate_srp(config.estimate_srp);
    solver.set_output_type(elements::KeplerianType::Osculating);
    if (!solver.solve() || solver.termination_reason != BLSTerminationReason::Converged) return std::nullopt;
    const double wrms = solver.weighted_rms.value_or(0.0);
    auto satellite = fitted_satellite(solver);
    // Each tracklet is held to the others' orbit with the same allowance for the force model's
    // own error as the whole fit: passes a revolution apart of one low object miss a numerically
    // flown orbit by kilometres, while another object's tracklet misses by hundreds.
    if (!groups_fit_one_orbit(solver, member_ends, model_error_widening(span, satellite))) return std::nullopt;
    if (!widened_passes_smooth(solver, widened)) return std::nullopt;
    const double channels = solver.weights ? static_cast<double>(positive_weight_count(*solver.weights)) : 0.0;
    const double parameters = solver.jacobian ? static_cast<double>(solver.jacobian->cols()) : 0.0;
    return EstimatorFit{std::move(satellite), solver.rejected_observation_ids(), wrms * wrms, channels, parameters,
                        std::max(parameters, 6.0)};
}

template <typename Filter>
std::optional<EstimatorFit> filter_fit(std::vector<bodies::Observation> observations, const bodies::Satellite& seed,
                                       const UCTRefinementConfig& config) {
    constexpr bool unscented = std::is_same_v<Filter, UnscentedKalmanFilter>;
    auto covariance = refinement_a_priori_covariance(seed);
    if (!covariance) return std::nullopt;
    bodies::Satellite a_priori = seed;
    a_priori.covariance = std::move(covariance);
    auto filter = Filter::create(std::move(observations), a_priori);
    if (!filter) return std::nullopt;
    apply_refinement_config(filter->core, config, unscented);
    const auto result = filter->solve();
    if (!result) return std::nullopt;
    // The unscented estimate is the fixed-lag smoothed one; the extended one is the last
    // equinoctial state as a Cartesian TEME satellite.
    auto estimate = [&] {
        if constexpr (unscented)
            return filter->current_estimate();
        else
            return filter->current_estimate(result->final_state);
    }();
    if (!estimate) return std::nullopt;
    // Innovations are predictions: each channel is a degree of freedom.
    const auto [total, count] = filter_chi_square_sums(result->steps);
    const double channels = static_cast<double>(count);
    return EstimatorFit{std::move(*estimate), filter->core.rejected_observation_ids(),
                        count == 0 ? 0.0 : total / channels, channels, 0.0,
                        static_cast<double>(filter->core.state_dimension())};
}

}  // namespace

std::optional<elements::CovarianceMatrix> refinement_a_priori_covariance(const bodies::Satellite& satellite) {
    if (satellite.covariance) return satellite.covariance;
    if (!satellite.cartesian_state) return std::nullopt;
    const auto type = elements::inertial_covariance(satellite.cartesian_state->reference_frame);
    if (!type) return std::nullopt;
    Eigen::VectorXd variances(6);
    variances << DEFAULT_POSITION_VARIANCE, DEFAULT_POSITION_VARIANCE, DEFAULT_POSITION_VARIANCE,
        DEFAULT_VELOCITY_VARIANCE, DEFAULT_VELOCITY_VARIANCE, DEFAULT_VELOCITY_VARIANCE;
    auto covariance = elements::CovarianceMatrix::create(variances.asDiagonal(), *type);
    if (!covariance) return std::nullopt;
    return std::move(*covariance);
}

bodies::Satellite fitted_satellite(const BatchLeastSquares& solver) {
    bodies::Satellite out = solver.current_estimate;
    out.covariance.reset();
    const auto& state = out.cartesian_state;
    const auto ric = solver.covariance();
    if (!state || !ric) return out;
    // The solver states it in the RIC axes of this very state; back to the inertial axes.
    if (const auto type = elements::inertial_covariance(state->reference_frame))
        if (auto inertial = ric->to_type(*type, *state)) out.covariance = std::move(*inertial);
    return out;
}

double filter_post_fit_chi_squared(std::span<const FilterStepResult> steps) {
    const auto [total, count] = filter_chi_square_sums(steps);
    return count == 0 ? 0.0 : total / static_cast<double>(count);
}

ObservationIdPartition partition_observation_ids(std::span<const std::string> ids,
                                                 std::span<const std::string> rejected) {
    ObservationIdPartition out;
    if (rejected.empty()) {
        out.kept.assign(ids.begin(), ids.end());
        return out;
    }
    const std::unordered_set<std::string> shed(rejected.begin(), rejected.end());
    for (const auto& id : ids) (shed.contains(id) ? out.excluded : out.kept).push_back(id);
    return out;
}

void apply_refinement_config(KalmanFilterCore& core, const UCTRefinementConfig& config, bool unscented) {
    core.innovation_gate_chi_squared = config.innovation_gate_chi_squared;
    core.set_innovation_gate_escalation(config.innovation_gate_escalation);
    core.estimate_drag = config.estimate_drag;
    core.estimate_srp = config.estimate_srp;
    // The standard process noise covers only the six orbit elements: a state that carries drag
    // or SRP would fail every prediction. The default density of an extra does not depend on
    // which parameter it is.
    if (config.estimate_drag && config.estimate_srp)
        core.process_noise = ProcessNoise::default_cartesian_with_drag_srp();
    else if (config.estimate_drag || config.estimate_srp)
        core.process_noise = ProcessNoise::default_cartesian_with_drag();
    core.skip_failed_updates = unscented;
}

std::optional<UCTCandidate> refit_as_joined(const UCTCandidate& candidate,
                                            std::vector<bodies::Observation> observations,
                                            const UCTRefinementConfig& config) {
    const SpanExtent extent = span_extent(observations, true);
    if (!extent.ranged_and_angles_only) return std::nullopt;
    const std::vector<double> widened = widen_angles_only(observations, extent, candidate.satellite);
    const std::size_t whole[] = {observations.size()};
    auto fit = batch_fit(std::move(observations), candidate.satellite, config, whole, extent, widened);
    if (!fit) return std::nullopt;
    UCTCandidate out = candidate;
    out.satellite = std::move(fit->satellite);
    out.post_fit_chi_squared = fit->post_fit_chi_squared;
    return out;
}

bool fits_at_stated_noise(const UCTCandidate& candidate, const std::vector<bodies::Observation>& observations) {
    double channels = 0.0;
    for (const auto& o : observations) channels += static_cast<double>(bodies::present_channels(o).size());
    // Six fitted elements: a drag or pressure coefficient estimated besides would only lower the point.
    const EstimatorFit fit{candidate.satellite, {}, candidate.post_fit_chi_squared, channels, 6.0, 6.0};
    return fits_within_stated_noise(fit, span_extent(observations, false));
}

std::optional<UCTCandidate> refine_candidate(const UCTCandidateSpan& span, const bodies::Satellite& seed,
                                             const ObservationsByTracklet& observations_by_tracklet,
                                             UCTRefinementMethod method, const UCTRefinementConfig& config,
                                             const char** refused, bool joins_grown_candidates) {
    std::vector<bodies::Observation> observations;
    std::vector<std::size_t> member_ends;
    for (const auto& tracklet_id : span.tracklet_ids)
        if (const auto it = observations_by_tracklet.find(tracklet_id); it != observations_by_tracklet.end()) {
            observations.insert(observations.end(), it->second.begin(), it->second.end());
            member_ends.push_back(observations.size());
        }
    if (observations.empty()) return std::nullopt;
    if (holds_two_objects_at_once(observations)) {
        if (refused) *refused = REFINED_TWO_AT_ONCE;
        return std::nullopt;
    }
    std::vector<std::span<const bodies::Observation>> tracks;
    for (std::size_t m = 0; m < member_ends.size(); ++m) {
        const std::size_t begin = m == 0 ? 0 : member_ends[m - 1];
        tracks.emplace_back(observations.data() + begin, member_ends[m] - begin);
    }
    if (holds_two_tracks_at_once(tracks)) {
        if (refused) *refused = REFINED_TWO_TRACKS_AT_ONCE;
        return std::nullopt;
    }
    const SpanExtent extent = span_extent(observations, joins_grown_candidates && method == UCTRefinementMethod::BLS);
    // Only the batch fit's residuals can be checked for the smoothness the widening relies on.
    const std::vector<double> widened = method == UCTRefinementMethod::BLS
                                            ? widen_angles_only(observations, extent, seed)
                                            : std::vector<double>(observations.size(), 1.0);
    std::vector<std::string> ids;
    ids.reserve(observations.size());
    for (const auto& o : observations) ids.push_back(o.id);

    std::optional<EstimatorFit> fit;
    switch (method) {
        case UCTRefinementMethod::BLS:
            fit = batch_fit(std::move(observations), seed, config, member_ends, extent, widened);
            break;
        case UCTRefinementMethod::UKF: fit = filter_fit<UnscentedKalmanFilter>(std::move(observations), seed, config); break;
        case UCTRefinementMethod::EKF: fit = filter_fit<ExtendedKalmanFilter>(std::move(observations), seed, config); break;
    }
    if (!fit) return std::nullopt;
    if (const char* why = refusal(*fit, extent)) {
        if (refused) *refused = why;
        return std::nullopt;
    }
    auto [kept, excluded] = partition_observation_ids(ids, fit->rejected_ids);
    return UCTCandidate{std::move(fit->satellite), std::move(kept), std::move(excluded), fit->post_fit_chi_squared,
                        std::nullopt, std::nullopt};
}

std::vector<std::optional<UCTCandidate>> refine_spans(std::span<const UCTCandidateSpan> spans,
                                                      std::span<const bodies::Satellite> seed_satellites,
                                                      const ObservationsByTracklet& observations_by_tracklet,
                                                      UCTRefinementMethod method, const UCTRefinementConfig& config,
                                                      const FallbackSeeds& fallback,
                                                      std::vector<const char*>* refused) {
    if (spans.size() != seed_satellites.size())
        throw std::logic_error("spans and seed_satellites must be parallel slices");
    const std::size_t n = spans.size();
    std::vector<std::optional<UCTCandidate>> out(n);
    if (refused) refused->assign(n, nullptr);
    if (n == 0) return out;
    const auto refine = [&](std::size_t i) {
        const char* why = nullptr;
        const auto finish = [&] {
            if (refused && !out[i]) (*refused)[i] = why;
        };
        out[i] = refine_candidate(spans[i], seed_satellites[i], observations_by_tracklet, method, config, &why);
        if (out[i]) return finish();
        if (fallback)
            for (const auto& seed : fallback(i)) {
                parallel::checkpoint();
                out[i] = refine_candidate(spans[i], seed, observations_by_tracklet, method, config, &why);
                if (out[i]) return finish();
            }
        // Passes a revolution or more apart of a low, fresh object (a train days after launch) fit
        // one drag-free orbit only to several times their noise, and their tracklets then refuse
        // one another: the span is fitted once more with its drag estimated.
        if (method == UCTRefinementMethod::BLS && !config.estimate_drag) {
            parallel::checkpoint();
            UCTRefinementConfig with_drag = config;
            with_drag.estimate_drag = true;
            out[i] = refine_candidate(spans[i], seed_satellites[i], observations_by_tracklet, method, with_drag, &why);
        }
        finish();
    };
    // About one chunk per worker: a refinement is long and uneven, and a chunk's candidates
    // run one after another.
    const std::size_t workers = std::max<std::size_t>(parallel::get_thread_count(), 1);
    const std::size_t chunk = std::max<std::size_t>((n + workers - 1) / workers, 1);
    parallel::parallel_for((n + chunk - 1) / chunk, [&](std::size_t c) {
        for (std::size_t i = c * chunk; i < std::min(n, (c + 1) * chunk); ++i) {
            parallel::checkpoint();
            refine(i);
        }
    });
    return out;
}

}  // namespace tarvelo::estimation
