#pragma once
// Catalogue correlation of a batch of arcs against a constellation's cached TEME ephemerides in
// one pass: each arc is brought to TEME once, members are read from their caches (never copied
// or propagated), a sky-geometry prefilter keeps residual work to members near the recorded
// lines of sight, and exclusivity is resolved over the whole batch: one sensor cannot claim one
// object twice over overlapping spans, while two arcs of one object from two sensors, or from
// one sensor on two passes, both keep it.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "estimation/tracklets/tracklet.hpp"
#include "estimation/tracklets/tracklet_association.hpp"

namespace tarvelo::estimation {

// One arc's outcome.
struct TrackletCorrelation {
    std::string tracklet_id;
    std::string sensor_id;
    std::optional<TrackletAssociation> best;  // none: uncorrelated
    std::vector<TrackletAssociation> alternates;  // best first, none of them excluded
    std::vector<std::string> covered_satellite_ids;   // ascending bytes
    std::vector<std::string> excluded_satellite_ids;  // held by a conflicting arc; ascending bytes

    // The candidates that survived exclusivity.
    [[nodiscard]] std::uint64_t candidate_count() const { return alternates.size() + (best ? 1 : 0); }
};

struct TrackletCorrelationReport {
    std::vector<TrackletCorrelation> correlations;  // input order
    std::vector<std::string> unique_satellite_ids;       // ascending bytes
    std::vector<std::string> uncorrelated_tracklet_ids;  // distinct, ascending bytes

    // The first correlation of that arc, in input order.
    [[nodiscard]] const TrackletCorrelation* find(const std::string& tracklet_id) const;
    // Correlations whose best names the satellite (alternates do not count).
    [[nodiscard]] std::uint64_t arc_count(const std::string& satellite_id) const;
    // Ids of the correlations with an excluded satellite, ascending, one per correlation.
    [[nodiscard]] std::vector<std::string> displaced_tracklet_ids() const;
};

// What the catalogue scan found for one arc: its candidates sorted by normalized offset (ties
// by satellite id) and its covered members in ascending order.
struct CorrelationOutcome {
    std::string tracklet_id;
    std::string sensor_id;
    std::optional<time::ModifiedJulianDate> first_epoch;  // of the first stored observation
    std::optional<time::ModifiedJulianDate> last_epoch;   // of the last stored observation
    std::vector<TrackletCandidate> candidates;
    std::vector<std::string> covered_satellite_ids;
};

// Steps of the resolution over the outcomes of a whole batch, in global score order (offset,
// then satellite id, then tracklet id): the best-fitting arc keeps a satellite and a
// conflicting arc falls through to its next surviving candidate. Withholding is then decided
// against the resolved batch.
[[nodiscard]] TrackletCorrelationReport resolve_exclusivity(std::vector<CorrelationOutcome> outcomes);

// Arc t conflicts with a holder of s of the same sensor, with another tracklet id, when both
// hold observations and their spans overlap inclusively.
[[nodiscard]] bool exclusivity_conflict(const std::vector<CorrelationOutcome>& outcomes,
                                        const std::map<std::string, std::vector<std::size_t>>& holders,
                                        std::size_t t, const std::string& s);

// The batch against the constellation's cached TEME ephemerides. Fails with the cache check's
// text (missing, not TEME or not spanning the batch) or with a failed TEME conversion; an empty
// batch succeeds at once. Members without a cache are left out; an arc without covered volume
// scores every member and lists none as covered.
[[nodiscard]] std::expected<TrackletCorrelationReport, std::string> get_tracklet_correlation_report(
    const bodies::Constellation& constellation, const std::vector<Tracklet>& tracklets,
    const std::optional<TrackletAssociationConfig>& config = std::nullopt);

}  // namespace tarvelo::estimation
