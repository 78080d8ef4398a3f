#pragma once
// The refinement stage of the UCT pipeline: each candidate span's seed orbit fitted to all the
// observations of the span's tracklets by batch least squares or a sequential filter, read out
// as the fitted satellite, the observations the estimator kept and shed, and a post-fit
// chi-squared. A candidate whose fit fails is dropped; no failure on data is reported.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "elements/covariance_matrix.hpp"
#include "estimation/filters/kalman_common.hpp"
#include "estimation/uct/grouping/uct_candidate_span.hpp"
#include "estimation/uct/refinement/uct_refinement_config.hpp"
#include "estimation/uct/refinement/uct_refinement_method.hpp"
#include "estimation/uct/uct_candidate.hpp"

namespace tarvelo::estimation {

struct BatchLeastSquares;

// Why a converged fit gives no candidate, as the lost spans list it.
inline constexpr const char* REFINED_NOT_CLOSED = "refined orbit is not closed";
inline constexpr const char* REFINED_BELOW_PERIGEE_FLOOR = "refined orbit's perigee radius is below 6300 km";
inline constexpr const char* REFINED_MISFIT =
    "refined orbit fails the chi-square test of its own detections (99.9 %)";
inline constexpr const char* REFINED_UNCHECKED =
    "refined orbit has no more measurement channels than unknowns: its detections cannot check it";

inline constexpr const char* REFINED_TWO_AT_ONCE =
    "holds two detections of one sensor at one instant that are no duplicates: two objects";
inline constexpr const char* REFINED_TWO_TRACKS_AT_ONCE =
    "holds two tracklets of one sensor over the same time: two objects";

// Tracklet id -> that tracklet's observations.
using ObservationsByTracklet = std::unordered_map<std::string, std::vector<bodies::Observation>>;

// The candidate of one span: the observations of its member tracklets (in member order; ids
// the map lacks add nothing) fitted from `seed` by `method`. Nothing when no observation is
// found or the fit fails: for BLS a solve error, any end but convergence, or a member tracklet
// that the fit of the other members does not predict within its noise (the span joins two
// objects); for the filters no a-priori covariance, or a construction, solve or estimate error.
// Nor is a span that holds two objects' detections at one instant (holds_two_objects_at_once),
// or two tracklets of one sensor over the same time (holds_two_tracks_at_once), whose fit is not
// tried. A converged fit is no candidate either when its orbit is not closed, its perigee radius is
// below PERIGEE_RADIUS_FLOOR, its detections give no more measurement channels than the fit has
// unknowns (any three angles-only detections fit some orbit exactly), or its post-fit chi-square
// over the channels it kept exceeds the 99.9 % point for its degrees of freedom (channels less
// fitted parameters for BLS, every innovation channel for the filters) with the stated noise
// taken as up to twice too small and widened by the force model's own error over the span (5 km
// times the squared share of a revolution the detections span, at most 5 km, seen at the orbit's
// farthest range from the ground against the median angular noise of the detections, of the
// ranged ones where they lie beside angles-only ones); `refused`, when given, then receives the
// reason. A span that `joins_grown_candidates` (each member one candidate's pass of one sensor)
// and holds ranged and angles-only detections is fitted by BLS with that allowance, and with each
// angles-only detection's noise widened by the same error seen at the farthest range a ground
// site sees the orbit (its apogee on the horizon), beyond that allowance; each sensor's pass of
// such detections must then also fit, once its own first-order correction of the elements is
// taken out, within its stated noise (twice too small at most, at the 99.9 % point).
[[nodiscard]] std::optional<UCTCandidate> refine_candidate(const UCTCandidateSpan& span, const bodies::Satellite& seed,
                                                           const ObservationsByTracklet& observations_by_tracklet,
                                                           UCTRefinementMethod method,
                                                           const UCTRefinementConfig& config,
                                                           const char** refused = nullptr,
                                                           bool joins_grown_candidates = false);

// Whether a candidate's post-fit chi-square over its associated `observations` lies within the
// 99.9 % point for their channels less six fitted elements at their stated noise, with the
// model-error allowance of their span (as refine_candidate's test, without taking the noise as
// up to twice too small); true for an orbit that is not closed or a fit without degrees of freedom.
[[nodiscard]] bool fits_at_stated_noise(const UCTCandidate& candidate,
                                        const std::vector<bodies::Observation>& observations);

// A candidate holding ranged and angles-only detections both, refitted from its orbit to
// `observations` (some of its own) as refine_candidate fits a join of grown candidates: the
// angles-only detections widened by the force model's drift over their span, and each telescope
// pass of them smooth within its stated noise. Nothing for detections of one kind only, or a fit
// that does not converge or fails those checks.
[[nodiscard]] std::optional<UCTCandidate> refit_as_joined(const UCTCandidate& candidate,
                                                          std::vector<bodies::Observation> observations,
                                                          const UCTRefinementConfig& config);

// Further seeds of the span at an index, tried in order once its own seed fails.
using FallbackSeeds = std::function<std::vector<bodies::Satellite>(std::size_t)>;

// refine_candidate over every (span, seed) pair, in contiguous chunks of ceil(n / workers) on the
// worker pool; a span whose seed fails is refined from its fallback seeds (when given) until one
// succeeds, and a BLS span without drag estimation that none serves once more from its seed with
// its drag estimated. One result per span, nothing where every seed failed. Spans and seeds must be
// equally many (std::logic_error otherwise). `refused`, when given, is made parallel to the spans
// and holds, for a span left without a candidate, the reason its last converged fit was refused.
[[nodiscard]] std::vector<std::optional<UCTCandidate>> refine_spans(
    std::span<const UCTCandidateSpan> spans, std::span<const bodies::Satellite> seed_satellites,
    const ObservationsByTracklet& observations_by_tracklet, UCTRefinementMethod method,
    const UCTRefinementConfig& config, const FallbackSeeds& fallback, std::vector<const char*>* refused = nullptr);

// The a-priori covariance of a filter refinement: the satellite's own (copied), else for a
// Cartesian state 10 km and 0.1 km/s sigmas on the diagonal, inertial in the state's frame;
// nothing without a Cartesian state or for a frame that is not TEME, J2000 or GCRS.
[[nodiscard]] std::optional<elements::CovarianceMatrix> refinement_a_priori_covariance(
    const bodies::Satellite& satellite);

// The converged solver's estimate with the covariance of its own fit: the information of the last
// linearisation scaled by max(wrms², 1), inertial in the state's frame. Without a covariance when
// the fit determines none (a normal matrix that is not positive definite): the a priori's, which
// the estimate would otherwise carry on, claims an accuracy the fit never showed.
[[nodiscard]] bodies::Satellite fitted_satellite(const BatchLeastSquares& solver);

// Σ νᵀS⁻¹ν over the accepted steps divided by the sum of their measurement dimensions; a step
// whose S is singular, or whose statistic is not finite, is left out of both sums. 0 when
// nothing is left.
[[nodiscard]] double filter_post_fit_chi_squared(std::span<const FilterStepResult> steps);

struct ObservationIdPartition {
    std::vector<std::string> kept;
    std::vector<std::string> excluded;
};

// `ids` split in their order by membership in `rejected`; rejected ids not in `ids` are ignored.
[[nodiscard]] ObservationIdPartition partition_observation_ids(std::span<const std::string> ids,
                                                               std::span<const std::string> rejected);

// The refinement settings a sequential filter takes: the gate, the escalation through its
// sanitising setter, the parameter flags with a default process noise that covers them, and
// (unscented only) skipping an update that fails numerically.
void apply_refinement_config(KalmanFilterCore& core, const UCTRefinementConfig& config, bool unscented);

}  // namespace tarvelo::estimation
