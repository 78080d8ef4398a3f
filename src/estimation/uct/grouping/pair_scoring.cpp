/*
 * Decides whether two tracklets can be arcs of one object, and scores compatible pairs in [0, 1].
 * score_pair builds a TrackletEvidenceView for each index and first rejects same-sensor pairs
 * whose closest observations lie farther apart on the sky than their rates allow. It then
 * dispatches on the configured scoring variant to the measurement-space gates, the element-range
 * overlap, the boundary-value Lambert check or the orbit-hypothesis scorer. Scorers return
 * CannotJudge when evidence is missing or unusable, and Incompatible only when a gate is exceeded.
 * Tolerances are five-sigma envelopes, so a normalized distance above 1 rejects a pair.
 */
#include "estimation/uct/grouping/pair_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "elements/ephemeris.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/iod/lambert.hpp"
#include "estimation/uct/correlation/orbit_hypothesis_scoring.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::estimation {
namespace {

// NaN seeds the running fmin and fmax below, so the first real value replaces it; a NaN that
// survives means no result was found.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Shared verdicts with score 0; the score of a non-compatible verdict matters only where a scorer
// sets one, as the element-range scorer does.
constexpr PairScore PAIR_CANNOT_JUDGE{PairVerdict::CannotJudge, 0.0};
constexpr PairScore INCOMPATIBLE{PairVerdict::Incompatible, 0.0};
// An absolute threshold: overlap_fraction treats a padded hull this narrow as a single point.
constexpr double EPSILON = 2.220446049250313e-16;
constexpr std::uint64_t LAMBERT_ITERATIONS = 100;

// Great-circle angle between two sky directions by the haversine formula; the asin argument is
// capped at 1 so rounding on near-antipodal points cannot give NaN.
double haversine(double ra_a, double dec_a, double ra_b, double dec_b) {
    const double sd = std::sin((dec_b - dec_a) / 2.0), sa = std::sin((ra_b - ra_a) / 2.0);
    return 2.0 * std::asin(std::min(1.0, std::sqrt(sd * sd + std::cos(dec_a) * std::cos(dec_b) * sa * sa)));
}

// Same-sensor arcs that overlap or nearly touch in time cannot be farther apart on the sky than
// the faster rate carries them over the closest observations' gap, plus a curvature allowance
// and five sigma of the two observations' noise. True when the pair is shown unreachable.
bool unreachable(const TrackletEvidenceView& a, const TrackletEvidenceView& b) {
    // Holds the smaller of the two median steps. fmin skips both the NaN seed and a tracklet
    // without a median, so limit stays NaN only when neither tracklet has one.
    double limit = NaN;
    for (const auto* steps : {&a.motion_steps, &b.motion_steps})
        if (steps->has_median_step) limit = std::fmin(limit, steps->median_step);
    const auto& oa = a.tracklet.observations;
    const auto& ob = b.tracklet.observations;
    if (std::isnan(limit) || oa.empty() || ob.empty()) return false;
    // These are the signed gaps from a's end to b's start and from b's end to a's start; both at
    // most limit means neither arc begins more than one median step after the other ends.
    const auto ab = eop::elapsed_seconds(ob.front().epoch(), oa.back().epoch());
    const auto ba = eop::elapsed_seconds(oa.front().epoch(), ob.back().epoch());
    // A missing epoch difference or a larger gap leaves the pair to the scorers, because this test
    // only ever proves incompatibility.
    if (!ab || !ba || !(*ab <= limit) || !(*ba <= limit)) return false;
    // The closest observations: two cursors walking both time-ordered lists.
    std::size_t i = 0, j = 0, best_i = 0, best_j = 0;
    auto current = eop::elapsed_seconds(ob[0].epoch(), oa[0].epoch());
    if (!current) return false;
    double best = *current;
    // Advance the cursor on the earlier observation. For example, with a at 0 s and 10 s and b at
    // 4 s: 4 − 0 > 0 moves i to a[1], giving −6; then j passes b's end and the walk stops with
    // best 4 at (0, 0).
    while (true) {
        if (*current > 0.0)
            ++i;
        else
            ++j;
        if (i >= oa.size() || j >= ob.size()) break;
        current = eop::elapsed_seconds(ob[j].epoch(), oa[i].epoch());
        if (!current) return false;
        // A strictly smaller gap is required, so the earliest of equal gaps is kept.
        if (std::abs(*current) < std::abs(best)) best = *current, best_i = i, best_j = j;
    }
    if (!(std::abs(best) <= limit)) return false;
    const auto& sa = oa[best_i].topocentric_state.elements;
    const auto& sb = ob[best_j].topocentric_state.elements;
    // Without both sky positions the angle cannot be measured, so nothing is proven.
    if (!sa.right_ascension || !sa.declination || !sb.right_ascension || !sb.declination) return false;
    const double theta = haversine(*sa.right_ascension, *sa.declination, *sb.right_ascension, *sb.declination);
    // The larger rate bound gives the wider, more lenient reach.
    const double rate = std::fmax(a.motion_steps.rate_bound, b.motion_steps.rate_bound);
    if (!std::isfinite(rate) || rate < 0.0) return false;
    const double noise_a = angular_noise_of(oa[best_i]), noise_b = angular_noise_of(ob[best_j]);
    const double gap = std::abs(best);
    // The reach is linear travel, plus a curvature term 7.5·rate²·gap² capped at the linear term,
    // plus five sigma of the combined noise. For example, gap 10 s at 0.001 rad/s gives 0.01 +
    // min(0.01, 0.00075) = 0.01075 rad plus noise.
    const double reach =
        gap * rate + std::min(gap * rate, 7.5 * rate * rate * gap * gap) + 5.0 * std::hypot(noise_a, noise_b);
    if (!std::isfinite(reach)) return false;
    // The angle is at most π, so a reach of π or more can never be exceeded; a NaN theta compares
    // false.
    return theta > std::min(reach, std::numbers::pi);
}

// d of one position gate (in units of the five-sigma envelope), or nothing without usable variances.
std::optional<double> position_gate(double along_residual, double cross_residual, double along_variance,
                                    double cross_variance, double base, double curvature) {
    // Each variance sums squared one-fifths of the five-sigma allowances: the base from the
    // configured angular residual, the model's own variance, and the curvature allowance, taken in
    // full along-track and at 0.3 of it across-track.
    const double along = base + along_variance + std::pow(curvature / 5.0, 2);
    const double cross = base + cross_variance + std::pow(0.3 * curvature / 5.0, 2);
    const auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    if (!positive(along) || !positive(cross)) return std::nullopt;
    // The result is sqrt(chi-square)/5, so 1 is the five-sigma boundary. For example, a pure
    // along-track residual equal to max_angular_residual, with zero model variance and zero
    // curvature, gives sqrt(25)/5 = 1.
    return std::sqrt(along_residual * along_residual / along + cross_residual * cross_residual / cross) / 5.0;
}

// Returns the length of the padded intervals' intersection over the width of their hull, clamped
// to [0, 1]. For example, [1, 3] and [2, 5] with tolerance 0 give 1/4 = 0.25; disjoint intervals
// give 0.
double overlap_fraction(double lo_a, double hi_a, double lo_b, double hi_b, double tolerance) {
    lo_a -= tolerance, hi_a += tolerance, lo_b -= tolerance, hi_b += tolerance;
    const double u = std::max(hi_a, hi_b) - std::min(lo_a, lo_b);
    // A hull this narrow means both padded intervals are near-points: the result is 1 when they
    // sit together and 0 otherwise, which avoids dividing by a near-zero width.
    if (u <= EPSILON) return std::abs(lo_a - lo_b) <= EPSILON ? 1.0 : 0.0;
    return std::clamp(std::max(0.0, std::min(hi_a, hi_b) - std::max(lo_a, lo_b)) / u, 0.0, 1.0);
}

// The period of a bound orbit [s]; nothing for a zero position or a non-negative energy.
std::optional<double> bound_period(const elements::CartesianState& state, double mu) {
    // Precondition: state.velocity is present, which the caller checks.
    const double r = state.position.magnitude();
    const double v = state.velocity->magnitude();
    const double energy = 0.5 * v * v - mu / r;
    // r == 0 is tested explicitly because mu / r is then infinite and the energy would read as
    // bound; a NaN energy also fails the test.
    if (r == 0.0 || !(energy < 0.0)) return std::nullopt;
    // Semi-major axis from the vis-viva energy, then Kepler's third law gives the period.
    const double a = -mu / (2.0 * energy);
    return 2.0 * std::numbers::pi * std::sqrt(a * a * a / mu);
}

PairScore orbit_hypotheses(const TrackletEvidenceView& a, const TrackletEvidenceView& b, const UCTPairScoring& scorer) {
    // Orbit-hypothesis scoring needs a non-empty cloud on both sides; mu is fixed to the Earth
    // value here.
    if (!a.cloud || !b.cloud || a.cloud->hypotheses.empty() || b.cloud->hypotheses.empty()) return PAIR_CANNOT_JUDGE;
    return score_orbit_hypotheses(*a.cloud, *b.cloud, a.orbit_evidence, b.orbit_evidence, a.tracklet.observations,
                                  b.tracklet.observations, scorer, elements::EGM96_EARTH_MU);
}

}  // namespace

TrackletEvidenceView TrackletEvidenceView::of(const std::vector<Tracklet>& tracklets,
                                              const GroupingEvidence& evidence, std::size_t index) {
    // The index must be in range of the tracklets, the fits and the motion steps, and its fit must
    // be present.
    if (index >= tracklets.size() || index >= evidence.fits.size() || !evidence.fits[index] ||
        index >= evidence.motion_steps.size())
        throw std::logic_error("valid index has a fit");
    // Reads an optional per-tracklet column and returns a pointer to the element, or null when the
    // column, its entry for index, or that entry's value is absent.
    const auto column = [&](const auto& optional_column) -> decltype(&*(*optional_column)[index]) {
        if (!optional_column || index >= optional_column->size() || !(*optional_column)[index]) return nullptr;
        return &*(*optional_column)[index];
    };
    // The view holds references into tracklets and evidence, so it must not outlive them.
    return {tracklets[index],        *evidence.fits[index],           evidence.motion_steps[index],
            column(evidence.motion_models), column(evidence.hypothesis_clouds), column(evidence.orbit_evidence)};
}

PairScore score_pair(std::size_t a, std::size_t b, const std::vector<Tracklet>& tracklets,
                     const GroupingEvidence& evidence, const UCTCandidateGroupingConfig& config) {
    const auto va = TrackletEvidenceView::of(tracklets, evidence, a);
    const auto vb = TrackletEvidenceView::of(tracklets, evidence, b);
    // The reachability precheck applies under every configured scorer and overrides it.
    if (va.tracklet.sensor_id == vb.tracklet.sensor_id && unreachable(va, vb)) return INCOMPATIBLE;
    const double mu = elements::EGM96_EARTH_MU;
    return std::visit(
        [&](const auto& v) -> PairScore {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, ScoreMeasurementSpace>) {
                return score_measurement_space(va, vb, v);
            } else if constexpr (std::is_same_v<V, ScoreElementRangeOverlap>) {
                return score_element_range_overlap(va.cloud, vb.cloud, v, mu);
            } else if constexpr (std::is_same_v<V, ScoreBoundaryValueIOD>) {
                return score_boundary_value_iod(va.cloud, vb.cloud, v.max_pairs, v.max_velocity_residual, mu);
            } else if constexpr (std::is_same_v<V, ScoreMeasurementThenParticle>) {
                // The measurement gates run first and their Incompatible is final; only an
                // abstention falls through to particle Mahalanobis scoring with the variant's
                // chi-square gate.
                const PairScore measured = score_measurement_space(va, vb, v.measurement);
                if (measured.verdict != PairVerdict::CannotJudge) return measured;
                return orbit_hypotheses(va, vb, UCTPairScoring{ScoreParticleMahalanobis{v.gate_chi2}});
            } else {
                return orbit_hypotheses(va, vb, config.pair_scoring());
            }
        },
        config.pair_scoring().variant);
}

PairScore score_measurement_space(const TrackletEvidenceView& a, const TrackletEvidenceView& b,
                                  const ScoreMeasurementSpace& gates) {
    // The great-circle models are per sensor, so cross-sensor pairs abstain.
    if (a.tracklet.sensor_id != b.tracklet.sensor_id) return PAIR_CANNOT_JUDGE;
    const auto offset = eop::elapsed_seconds(b.fit.epoch, a.fit.epoch);
    if (!offset) return PAIR_CANNOT_JUDGE;
    double dt = *offset;
    // Within max_gap, dt is used as is; beyond it the pair is judged only when dt lies near a
    // whole number of sidereal days.
    if (!(std::abs(dt) <= gates.max_gap.in_seconds())) {
        // After whole sidereal days the same sensor's sky track repeats: predict the remainder.
        const double days = std::round(dt / SIDEREAL_DAY);
        // A gap that rounds to zero days, or a NaN, abstains. For example, dt = 2·SIDEREAL_DAY +
        // 300 s folds to 300 s, which is judged only if within cross_night_tolerance.
        if (!(std::abs(days) >= 1.0)) return PAIR_CANNOT_JUDGE;
        dt -= days * SIDEREAL_DAY;
        if (!(std::abs(dt) <= gates.cross_night_tolerance.in_seconds())) return PAIR_CANNOT_JUDGE;
    }
    if (!a.motion_model || !b.motion_model) return PAIR_CANNOT_JUDGE;
    const auto p = GreatCircleMotionModel::predict(*a.motion_model, *b.motion_model, dt);
    // rate_band groups the rates into bands: bands above 3 abstain, and bands more than one apart
    // contradict the pair.
    const std::uint8_t band_a = rate_band(p.rate_a), band_b = rate_band(p.rate_b);
    if (band_a > 3 || band_b > 3) return PAIR_CANNOT_JUDGE;
    if (std::max(band_a, band_b) - std::min(band_a, band_b) > 1) return INCOMPATIBLE;
    // The same prediction run from b back to a, gated separately below.
    const auto q = GreatCircleMotionModel::predict(*b.motion_model, *a.motion_model, -dt);
    const double rmax = std::fmax(p.rate_a, p.rate_b);

    // The curvature allowance on the rate grows with |dt| and is capped at the rate itself; a NaN
    // product, such as 0 × infinity, falls back to the cap.
    double curvature_rate = std::min(rmax, 15.0 * std::abs(dt) * rmax * rmax);
    if (std::isnan(15.0 * std::abs(dt) * rmax * rmax)) curvature_rate = rmax;
    // Five-sigma allowances become variances by squaring one fifth of each, then the models'
    // predicted rate variance is added.
    const double rate_variance = std::pow(curvature_rate / 5.0, 2) + std::pow(gates.max_rate_residual / 5.0, 2) +
                                 p.rate_variance_sum;
    if (!(std::isfinite(rate_variance) && rate_variance > 0.0)) return PAIR_CANNOT_JUDGE;
    // Normalized as in position_gate, so a value above 1 is beyond five sigma.
    const double d_rate = std::abs(p.rate_b - p.rate_a) / std::sqrt(rate_variance) / 5.0;
    if (d_rate > 1.0) return INCOMPATIBLE;

    // The same linear-or-curvature allowance as in unreachable. For example, rmax 0.001 rad/s and
    // dt 60 s give min(0.06, 0.027) = 0.027 rad.
    const double curvature = std::fmin(std::abs(dt) * rmax, 7.5 * rmax * rmax * dt * dt);
    const double base = std::pow(gates.max_angular_residual / 5.0, 2);
    const auto d_ab =
        position_gate(p.along_residual, p.cross_residual, p.along_variance, p.cross_variance, base, curvature);
    if (!d_ab) return PAIR_CANNOT_JUDGE;
    if (*d_ab > 1.0) return INCOMPATIBLE;
    const auto d_ba =
        position_gate(q.along_residual, q.cross_residual, q.along_variance, q.cross_variance, base, curvature);
    if (!d_ba) return PAIR_CANNOT_JUDGE;
    if (*d_ba > 1.0) return INCOMPATIBLE;
    // The score is 1 minus the worst of the three normalized distances; for example, 0.2, 0.5 and
    // 0.3 give 0.5.
    return {PairVerdict::Compatible, std::clamp(1.0 - std::fmax(std::fmax(*d_ab, d_rate), *d_ba), 0.0, 1.0)};
}

std::optional<ElementRanges> element_ranges(const std::vector<Hypothesis>& hypotheses, double mu) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Ranges start at +inf and −inf, so the first kept hypothesis sets both ends.
    ElementRanges r{INF, -INF, INF, -INF, INF, -INF};
    bool any = false;
    for (const auto& h : hypotheses) {
        // A hypothesis without a velocity cannot give elements and is skipped.
        if (!h.state.velocity) continue;
        const auto k = elements::KeplerianElements::from_cartesian(h.state, mu);
        // A failed conversion or a NaN element is skipped too, since the negated comparisons fail
        // on NaN.
        if (!k || !(k->eccentricity < 1.0) || !(k->semi_major_axis > 0.0)) continue;  // elliptic only
        any = true;
        r.a_min = std::fmin(r.a_min, k->semi_major_axis), r.a_max = std::fmax(r.a_max, k->semi_major_axis);
        r.e_min = std::fmin(r.e_min, k->eccentricity), r.e_max = std::fmax(r.e_max, k->eccentricity);
        r.i_min = std::fmin(r.i_min, k->inclination), r.i_max = std::fmax(r.i_max, k->inclination);
    }
    // Returns nothing when no hypothesis survived, so callers abstain rather than compare infinite
    // ranges.
    if (!any) return std::nullopt;
    return r;
}

PairScore score_element_range_overlap(const HypothesisCloud* a, const HypothesisCloud* b,
                                      const ScoreElementRangeOverlap& settings, double mu) {
    if (!a || !b) return PAIR_CANNOT_JUDGE;
    const auto ra = element_ranges(a->hypotheses, mu);
    const auto rb = element_ranges(b->hypotheses, mu);
    if (!ra || !rb) return PAIR_CANNOT_JUDGE;
    const double fractions[] = {
        overlap_fraction(ra->a_min, ra->a_max, rb->a_min, rb->a_max, settings.semi_major_axis_tolerance),
        overlap_fraction(ra->e_min, ra->e_max, rb->e_min, rb->e_max, settings.eccentricity_tolerance),
        overlap_fraction(ra->i_min, ra->i_max, rb->i_min, rb->i_max, settings.inclination_tolerance)};
    double g = 1.0;
    // g is the smallest of the three fractions. std::min alone could drop a NaN depending on
    // argument order, so any NaN forces g to NaN.
    for (const double f : fractions) g = std::isnan(f) || std::isnan(g) ? NaN : std::min(g, f);
    // A NaN or a low overlap is Incompatible and still reports g as its score.
    if (std::isnan(g) || g < settings.min_overlap_fraction) return {PairVerdict::Incompatible, g};
    return {PairVerdict::Compatible, g};
}

PairScore score_boundary_value_iod(const HypothesisCloud* a, const HypothesisCloud* b, std::uint64_t max_pairs,
                                   double max_velocity_residual, double mu) {
    // A max_pairs of 0 would keep no pair, so it abstains up front.
    if (!a || !b || a->hypotheses.empty() || b->hypotheses.empty() || max_pairs == 0) return PAIR_CANNOT_JUDGE;
    const std::size_t na = a->hypotheses.size(), nb = b->hypotheses.size();
    // The K heaviest pairs by weight product, ties in visit order; K never beyond the pairs there are.
    const std::uint64_t product = na > std::numeric_limits<std::uint64_t>::max() / nb
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : static_cast<std::uint64_t>(na) * nb;
    const auto k = static_cast<std::size_t>(std::min(max_pairs, product));
    struct Kept {
        double key;
        std::size_t i, j;
    };
    // kept stays sorted by descending key.
    std::vector<Kept> kept;
    kept.reserve(k);
    for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < nb; ++j) {
            const double w = a->hypotheses[i].weight * b->hypotheses[j].weight;
            // A full list admits only weights strictly above its lightest entry, so equal weights
            // keep the earlier visit; a NaN weight never enters a full list.
            if (kept.size() == k && !(w > kept.back().key)) continue;
            // Inserting before the first strictly lighter entry places the new pair after all
            // equal ones, so ties keep visit order; any overflow drops from the tail.
            const auto at = std::find_if(kept.begin(), kept.end(), [&](const Kept& e) { return e.key < w; });
            kept.insert(at, {w, i, j});
            if (kept.size() > k) kept.pop_back();
        }
    double best = NaN;
    for (const auto& pair : kept) {
        const auto& hi = a->hypotheses[pair.i];
        const auto& hj = b->hypotheses[pair.j];
        if (!hi.state.velocity || !hj.state.velocity) continue;
        // The time of flight from a's hypothesis to b's must be positive.
        const auto tof = eop::elapsed_seconds(hj.epoch, hi.epoch);
        if (!tof || !(*tof > 0.0)) continue;
        // Pairs whose flight time exceeds either state's bound period are skipped, which keeps
        // only single-revolution transfers; an unbound state sets no limit.
        bool single_revolution = true;
        for (const auto* h : {&hi, &hj})
            if (const auto period = bound_period(h->state, mu); period && *tof > *period) single_revolution = false;
        if (!single_revolution) continue;
        // Solves between the two hypothesis states prograde first, then retrograde, keeping the
        // closer match.
        LambertIOD lambert{hi.state, hj.state, mu, LAMBERT_ITERATIONS, true};
        lambert.state_1.epoch = hi.epoch;
        lambert.state_2.epoch = hj.epoch;
        // The RMS, over both endpoints, of the distance between the Lambert velocity and the
        // hypothesis velocity.
        const auto residual = [&](const LambertSolution& s) {
            const double d1 = (s.v1.to_eigen() - hi.state.velocity->to_eigen()).squaredNorm();
            const double d2 = (s.v2.to_eigen() - hj.state.velocity->to_eigen()).squaredNorm();
            return std::sqrt((d1 + d2) / 2.0);
        };
        // fmin ignores the NaN seed and any NaN residual, and a failed solve leaves best
        // unchanged.
        if (const auto prograde = lambert.solve_core()) best = std::fmin(best, residual(*prograde));
        lambert.prograde = false;
        if (const auto retrograde = lambert.solve_core()) best = std::fmin(best, residual(*retrograde));
    }
    // No pair produced a finite residual, so the scorer abstains.
    if (!std::isfinite(best)) return PAIR_CANNOT_JUDGE;
    if (best > max_velocity_residual) return INCOMPATIBLE;
    // For example, a best of 0.2 against a limit of 0.5 scores 1 − 0.4 = 0.6.
    return {PairVerdict::Compatible, std::clamp(1.0 - best / max_velocity_residual, 0.0, 1.0)};
}

}  // namespace tarvelo::estimation
