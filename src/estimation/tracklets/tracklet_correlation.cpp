/*
 * Correlates each arc of a batch against every cached catalogue member and then decides which
 * satellite each arc keeps. get_tracklet_correlation_report checks the caches over the batch span
 * and builds the member list once. For each non-empty arc it runs prepare_arc, then
 * scan_catalogue, which spreads the members over parallel tasks through
 * tracklet_correlation_parallel_body. In those tasks, coverage frames feed a sky-angle prefilter,
 * and only admitted members get residual scores. The per-arc CorrelationOutcome records then go to
 * resolve_exclusivity, which assigns satellites greedily in one global score order and records
 * what each arc was denied.
 */
#include "estimation/tracklets/tracklet_correlation.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <compare>
#include <set>

#include "bodies/constellation/association_cache.hpp"
#include "common/log.hpp"
#include "estimation/tracklets/tracklet_coverage.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

using time::ModifiedJulianDate;

constexpr const char* CORRELATION_LOG_TARGET = "tarvelo::bodies::constellation";

// The per-arc working record, built once before the catalogue is scanned.
struct CorrelationArc {
    std::vector<bodies::Observation> observations;  // TEME, list order
    // Absent when the tracklet has no usable pointing; then intervals, prefilter_half_angles and
    // frame_index stay empty and every member is admitted.
    std::optional<std::vector<TrackCoverageFrame>> frames;
    std::vector<double> prefilter_half_angles;  // one per frame
    std::vector<CoverageInterval> intervals;
    // Lets correlation_residuals reuse a state already read for a frame instead of asking the
    // ephemeris again; nullopt when no frame has exactly that epoch.
    std::vector<std::optional<std::size_t>> frame_index;  // per observation: the frame of its exact epoch
    TrackletArc arc;
};

// A member the batch is scored against: its key, the satellite, and, when it decays inside the
// batch, its last cached state's epoch (it explains no arc that runs past it).
struct CorrelationMember {
    std::string key;
    const bodies::Satellite* satellite = nullptr;
    std::optional<ModifiedJulianDate> last;
};

// One member's result for one arc; the default (not covered, no candidate) is what a skipped,
// rejected or cache-less member leaves.
struct MemberResult {
    bool covered = false;
    std::optional<TrackletCandidate> candidate;
};

// Converts every observation to TEME, failing on the first that cannot be converted, and
// precomputes everything the member scan shares, so this work runs once per arc rather than once
// per satellite.
std::expected<CorrelationArc, std::string> prepare_arc(const Tracklet& tracklet, const TrackletAssociationConfig& config) {
    CorrelationArc out;
    out.observations.reserve(tracklet.observations.size());
    for (const auto& o : tracklet.observations) {
        auto teme = observation_in_teme(o);
        if (!teme) return std::unexpected(std::move(teme.error()));
        out.observations.push_back(std::move(*teme));
    }
    out.arc = TrackletArc::make(tracklet.observations);
    auto frames = get_coverage_frames(tracklet);
    if (!frames) return out;  // no covered volume: every member is scored, none is covered
    // Arc length in seconds from the first to the last observation; NaN when it cannot be
    // measured, which makes every widened angle NaN and so falls back on the floor below.
    const double span = elements::seconds_between(tracklet.observations.front().epoch(),
                                                  tracklet.observations.back().epoch())
                            .value_or(std::nan(""));
    // The gate window widens the recorded lane with arc length, with the gates the scoring uses.
    const TrackletAssociationConfig gates = config.widened_to_noise(out.arc);
    // Example: low_angle 0.001, low_angle_rate 0.00001 per second and a 60 s span give window
    // 0.001 + 0.00001 × 30 = 0.0013, so a frame whose lane is 0.01 admits members out to 0.01 + 4
    // × 0.0013 = 0.0152, and never below MINIMUM_COVERAGE_HALF_ANGLE.
    const double window = gates.low_angle + gates.low_angle_rate * (span / 2.0);
    for (const auto& frame : *frames) {
        const double widened = frame.lane_half_angle + 4.0 * window;
        out.prefilter_half_angles.push_back(std::isnan(widened) ? MINIMUM_COVERAGE_HALF_ANGLE
                                                                : std::max(widened, MINIMUM_COVERAGE_HALF_ANGLE));
    }
    out.intervals = coverage_intervals(*frames);
    for (const auto& o : out.observations) {
        // Frames come from get_coverage_frames in ascending epoch order, so lower_bound finds a
        // frame of equal epoch; a near miss does not count.
        const auto it = std::ranges::lower_bound(*frames, o.epoch(), {}, &TrackCoverageFrame::epoch);
        out.frame_index.push_back(it != frames->end() && it->epoch == o.epoch()
                                      ? std::optional<std::size_t>(static_cast<std::size_t>(it - frames->begin()))
                                      : std::nullopt);
    }
    // Moved only after the index loop, which still reads through *frames.
    out.frames = std::move(*frames);
    return out;
}

// The residual series of the arc against one member's cache, ended at the first missing state
// or failed residual.
std::optional<std::vector<bodies::ObservationResidual>> correlation_residuals(const CorrelationArc& arc,
                                                                              const std::vector<CoverageState>& frame_states,
                                                                              const elements::Ephemeris& ephemeris) {
    std::vector<bodies::ObservationResidual> out;
    out.reserve(arc.observations.size());
    for (std::size_t i = 0; i < arc.observations.size(); ++i) {
        const auto& o = arc.observations[i];
        const auto& k = i < arc.frame_index.size() ? arc.frame_index[i] : std::nullopt;
        // A frame state read during the prefilter is reused; when there is no such frame, or its
        // read failed, the ephemeris is asked at the observation's own epoch.
        CoverageState expected = k && frame_states[*k] ? frame_states[*k] : ephemeris.get_state_at_epoch(o.epoch());
        // One unreadable state or failed residual drops the whole series, so the member gets no
        // candidate rather than a partial score.
        if (!expected) return std::nullopt;
        auto residual = bodies::ObservationResidual::from_expected_state(o, *expected);
        if (!residual) return std::nullopt;
        out.push_back(std::move(*residual));
    }
    return out;
}

// Coverage is computed for every member with an ephemeris, even one the prefilter then rejects.
// The prefilter admits a member when at least one frame's boresight angle lies within that frame's
// widened half-angle, and an arc without frames admits every member. A member without an ephemeris
// returns the default result.
MemberResult tracklet_correlation_parallel_body(const std::string& id, const bodies::Satellite& satellite,
                                                const CorrelationArc& arc, const TrackletAssociationConfig& config) {
    MemberResult out;
    if (!satellite.ephemeris) return out;
    const elements::Ephemeris& ephemeris = *satellite.ephemeris;
    std::vector<CoverageState> states;
    bool admitted = true;
    if (arc.frames) {
        states.reserve(arc.frames->size());
        // One state per frame, read once and shared by the angles, the swept search and
        // correlation_residuals.
        for (const auto& frame : *arc.frames) states.push_back(ephemeris.get_state_at_epoch(frame.epoch));
        const auto angles = boresight_angles(*arc.frames, states);
        out.covered = ephemeris_swept_coverage(*arc.frames, states, angles, arc.intervals, ephemeris);
        admitted = false;
        // Infinite angles from missing states never admit.
        for (std::size_t k = 0; k < angles.size(); ++k) admitted = admitted || angles[k] <= arc.prefilter_half_angles[k];
    }
    if (!admitted) return out;
    const auto residuals = correlation_residuals(arc, states, ephemeris);
    if (residuals) out.candidate = score_residual_series(id, *residuals, arc.arc, config);
    return out;
}

// Each task writes only its own results slot, so the parallel loop needs no locking. Collecting
// afterwards in member order keeps the output independent of scheduling.
CorrelationOutcome scan_catalogue(const Tracklet& tracklet, const CorrelationArc& arc,
                                  const std::vector<CorrelationMember>& members, const TrackletAssociationConfig& config) {
    std::vector<MemberResult> results(members.size());
    const ModifiedJulianDate& arc_end = tracklet.observations.back().epoch();
    parallel::parallel_for(members.size(), [&](std::size_t i) {
        const auto& member = members[i];
        if (member.last && *member.last < arc_end) return;  // decayed before the arc ends
        results[i] = tracklet_correlation_parallel_body(member.key, *member.satellite, arc, config);
    });
    CorrelationOutcome out{tracklet.id, tracklet.sensor_id, tracklet.start_epoch(), tracklet.end_epoch(), {}, {}};
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (results[i].covered) out.covered_satellite_ids.push_back(members[i].key);
        if (results[i].candidate) out.candidates.push_back(std::move(*results[i].candidate));
    }
    std::ranges::sort(out.covered_satellite_ids);
    // std::strong_order gives doubles a total order, so a NaN offset sorts (a positive NaN after
    // every number) instead of breaking the comparator; equal offsets fall back on satellite id.
    std::ranges::stable_sort(out.candidates, [](const TrackletCandidate& a, const TrackletCandidate& b) {
        if (const auto c = std::strong_order(a.normalized_offset, b.normalized_offset); c != 0) return c < 0;
        return a.association.satellite_id < b.association.satellite_id;
    });
    return out;
}

// A std::set iterates in ascending order without duplicates, so the copy is already sorted and
// distinct.
std::vector<std::string> collect_sorted_ids(const std::set<std::string>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace

// Linear search; with repeated tracklet ids only the first match is returned.
const TrackletCorrelation* TrackletCorrelationReport::find(const std::string& tracklet_id) const {
    const auto it = std::ranges::find(correlations, tracklet_id, &TrackletCorrelation::tracklet_id);
    return it == correlations.end() ? nullptr : &*it;
}

std::uint64_t TrackletCorrelationReport::arc_count(const std::string& satellite_id) const {
    return static_cast<std::uint64_t>(std::ranges::count_if(
        correlations, [&](const TrackletCorrelation& c) { return c.best && c.best->satellite_id == satellite_id; }));
}

// One entry per displaced correlation, so a repeated tracklet id can appear more than once.
std::vector<std::string> TrackletCorrelationReport::displaced_tracklet_ids() const {
    std::vector<std::string> out;
    for (const auto& c : correlations) {
        if (!c.excluded_satellite_ids.empty()) out.push_back(c.tracklet_id);
    }
    std::ranges::sort(out);
    return out;
}

// Example: on one sensor, a holder spanning epochs 10 to 20 and an arc spanning 20 to 30 conflict,
// since neither ends strictly before the other starts; an arc from 21 to 30 would not.
bool exclusivity_conflict(const std::vector<CorrelationOutcome>& outcomes,
                          const std::map<std::string, std::vector<std::size_t>>& holders, std::size_t t,
                          const std::string& s) {
    const auto it = holders.find(s);
    if (it == holders.end()) return false;
    const CorrelationOutcome& arc = outcomes[t];
    for (const std::size_t h : it->second) {
        if (h == t) continue;
        const CorrelationOutcome& holder = outcomes[h];
        // Two copies of one tracklet id never conflict; touching spans overlap.
        if (holder.sensor_id == arc.sensor_id && holder.tracklet_id != arc.tracklet_id && holder.first_epoch &&
            arc.first_epoch && !(*holder.last_epoch < *arc.first_epoch) && !(*arc.last_epoch < *holder.first_epoch)) {
            return true;
        }
    }
    return false;
}

// Every candidate of every arc becomes a claim. The claims are ranked once for the whole batch and
// walked in that order, so a better-fitting claim from another arc can take a satellite before
// this arc reaches it.
TrackletCorrelationReport resolve_exclusivity(std::vector<CorrelationOutcome> outcomes) {
    struct Claim {
        std::size_t arc;
        std::size_t candidate;
    };
    std::vector<Claim> claims;
    for (std::size_t a = 0; a < outcomes.size(); ++a) {
        for (std::size_t c = 0; c < outcomes[a].candidates.size(); ++c) claims.push_back({a, c});
    }
    const auto& candidate = [&](const Claim& claim) -> const TrackletCandidate& {
        return outcomes[claim.arc].candidates[claim.candidate];
    };
    // Stable sort, so claims tied on offset, satellite id and tracklet id keep arc order, then
    // candidate order.
    std::ranges::stable_sort(claims, [&](const Claim& x, const Claim& y) {
        const auto& cx = candidate(x);
        const auto& cy = candidate(y);
        if (const auto c = std::strong_order(cx.normalized_offset, cy.normalized_offset); c != 0) return c < 0;
        if (const auto c = cx.association.satellite_id <=> cy.association.satellite_id; c != 0) return c < 0;
        return outcomes[x.arc].tracklet_id < outcomes[y.arc].tracklet_id;
    });

    std::vector<std::optional<std::size_t>> chosen(outcomes.size());
    std::map<std::string, std::vector<std::size_t>> holders;
    for (const Claim& claim : claims) {
        const std::string& s = candidate(claim).association.satellite_id;
        // An arc keeps only its first admissible claim, and its later claims are passed over. A
        // satellite can gain several holders when they do not conflict, such as arcs from other
        // sensors or with disjoint spans.
        if (chosen[claim.arc] || exclusivity_conflict(outcomes, holders, claim.arc, s)) continue;
        chosen[claim.arc] = claim.candidate;
        holders[s].push_back(claim.arc);
    }

    TrackletCorrelationReport report;
    std::set<std::string> unique, uncorrelated;
    for (std::size_t t = 0; t < outcomes.size(); ++t) {
        CorrelationOutcome& arc = outcomes[t];
        // Against the resolved batch: a satellite a conflicting arc holds is withheld even when
        // that holder did not outscore this arc on it.
        std::set<std::string> excluded;
        // Also runs for arcs that got nothing, so they can report excluded satellites; holders
        // granted anywhere in the walk count, not only those that ranked higher.
        for (std::size_t c = 0; c < arc.candidates.size(); ++c) {
            const std::string& s = arc.candidates[c].association.satellite_id;
            if (chosen[t] != c && exclusivity_conflict(outcomes, holders, t, s)) excluded.insert(s);
        }
        // covered_satellite_ids is moved out of the outcome, which is not read again.
        TrackletCorrelation correlation{arc.tracklet_id, arc.sensor_id, std::nullopt, {},
                                        std::move(arc.covered_satellite_ids), collect_sorted_ids(excluded)};
        if (chosen[t]) {
            // Alternates keep candidate order, which scan_catalogue sorted by offset; they are
            // filled only for an arc that got a best.
            for (std::size_t c = 0; c < arc.candidates.size(); ++c) {
                auto& association = arc.candidates[c].association;
                if (c == *chosen[t]) {
                    correlation.best = association;
                } else if (!excluded.contains(association.satellite_id)) {
                    correlation.alternates.push_back(association);
                }
            }
            unique.insert(correlation.best->satellite_id);
        } else {
            // The set removes duplicate tracklet ids from the uncorrelated list.
            uncorrelated.insert(arc.tracklet_id);
        }
        report.correlations.push_back(std::move(correlation));
    }
    report.unique_satellite_ids = collect_sorted_ids(unique);
    report.uncorrelated_tracklet_ids = collect_sorted_ids(uncorrelated);
    return report;
}

std::expected<TrackletCorrelationReport, std::string> get_tracklet_correlation_report(
    const bodies::Constellation& constellation, const std::vector<Tracklet>& tracklets,
    const std::optional<TrackletAssociationConfig>& config) {
    // An empty batch returns an empty report without touching the constellation.
    if (tracklets.empty()) return TrackletCorrelationReport{};
    const TrackletAssociationConfig gates = config.value_or(TrackletAssociationConfig{});
    std::optional<ModifiedJulianDate> start, end;
    // Batch span over the non-empty tracklets, taking each tracklet's front and back observations
    // as its ends.
    for (const auto& t : tracklets) {
        if (t.empty()) continue;
        const auto& first = t.observations.front().epoch();
        const auto& last = t.observations.back().epoch();
        if (!start || first < *start) start = first;
        if (!end || *end < last) end = last;
    }
    std::vector<std::string> keys;
    // Members decaying inside the batch are scored against the arcs before their decay, as a
    // screen keeps their approaches before it.
    std::vector<bodies::DecayingMember> decaying;
    // With no observation anywhere, the caches are not checked and the keys are used only for the
    // log count; every arc's outcome then has no candidates.
    if (!start) keys = constellation.sorted_keys();
    else if (auto valid = bodies::validate_association_cache(constellation, *start, *end, &decaying); valid)
        keys = std::move(*valid);
    else return std::unexpected(std::move(valid.error()));
    const std::size_t member_count = keys.size() + decaying.size();
    if (!start) {
        TARVELO_INFO(CORRELATION_LOG_TARGET,
                     "Correlating {} arcs to {} cached satellites; no arc holds a measurement, so every arc is "
                     "uncorrelated",
                     tracklets.size(), member_count);
    } else {
        TARVELO_INFO(CORRELATION_LOG_TARGET, "Correlating {} arcs to {} cached satellites over {} to {}; this may take a while",
                     tracklets.size(), member_count, start->to_iso(), end->to_iso());
    }
    // Timing starts after the cache check, so elapsed covers member setup, scanning and resolution
    // only.
    const auto started = std::chrono::steady_clock::now();
    std::vector<CorrelationMember> members;
    for (auto& key : keys) {
        // at throws if a returned key is not in the constellation's satellites.
        const bodies::Satellite* satellite = &constellation.satellites.at(key);
        members.push_back({std::move(key), satellite, std::nullopt});
    }
    // Decaying members follow the regular keys and carry their last cached epoch, which
    // scan_catalogue uses to skip arcs that end after it.
    for (auto& d : decaying) {
        const bodies::Satellite* satellite = &constellation.satellites.at(d.key);
        members.push_back({std::move(d.key), satellite, d.last});
    }
    std::vector<CorrelationOutcome> outcomes;
    outcomes.reserve(tracklets.size());
    for (const auto& tracklet : tracklets) {
        // An empty tracklet still gets an outcome, with no epochs or candidates, so it keeps its
        // place in input order and comes out uncorrelated.
        if (tracklet.empty()) {
            outcomes.push_back({tracklet.id, tracklet.sensor_id, std::nullopt, std::nullopt, {}, {}});
            continue;
        }
        auto arc = prepare_arc(tracklet, gates);
        // One arc whose observations cannot be converted fails the whole batch; outcomes already
        // computed are discarded.
        if (!arc) return std::unexpected(std::move(arc.error()));
        outcomes.push_back(scan_catalogue(tracklet, *arc, members, gates));
    }
    TrackletCorrelationReport report = resolve_exclusivity(std::move(outcomes));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    TARVELO_INFO(CORRELATION_LOG_TARGET, "Correlated {} arcs to {} distinct satellites with {} uncorrelated in {:.3f}s",
                 report.correlations.size(), report.unique_satellite_ids.size(),
                 report.uncorrelated_tracklet_ids.size(), elapsed);
    return report;
}

}  // namespace tarvelo::estimation
