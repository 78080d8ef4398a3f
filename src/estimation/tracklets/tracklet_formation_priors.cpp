/*
 * Decides which previously stored tracklets stay as they are when a new batch arrives, and passes
 * the identifiers of dissolved ones on to newly formed tracklets. settle_prior_tracklets first
 * strips redelivered observations from the priors and groups the rest by sensor and attribution.
 * Within a group it dissolves a prior that fails a recheck, that has a fresh observation within
 * reach of its span, or that has a neighbour starting within reach of its end. Carried priors pass
 * through unchanged, and dissolved ones release their observations along with a record.
 * take_over_identifiers works on those records and the re-formed tracklets, giving each dissolved
 * prior's identifier to at most one tracklet by largest overlap.
 */
#include "estimation/tracklets/tracklet_formation_priors.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "estimation/tracklets/tracklet_formation_segmentation.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::estimation {
namespace {

using bodies::Observation;
using time::ModifiedJulianDate;

// (sensor, attribution); an absent attribution sorts first and matches only an absent one.
using Key = std::pair<std::string, std::optional<std::string>>;

// evicted marks a prior that lost observations to redelivery. dissolve marks a prior whose
// observations are to be released for re-segmentation.
struct Prior {
    Tracklet tracklet;
    bool evicted = false;
    bool dissolve = false;
};

// Compares optional identifiers, so an observation with no attribution is inconsistent with a
// tracklet that has one, and the reverse holds too.
bool attribution_inconsistent(const Tracklet& t) {
    return std::any_of(t.observations.begin(), t.observations.end(),
                       [&](const Observation& o) { return o.observed_satellite_id != t.satellite_id; });
}

// Whether segmentation of the prior alone reproduces it whole.
bool segments_whole(const Tracklet& t, const TrackletFormationConfig& config, std::size_t min_count) {
    // Passes only when one group covers indices 0 to n-1 in order with no orphans. Any split,
    // reorder or dropped observation means the prior would no longer form as stored.
    const auto outcome = segment_sensor_group(t.observations, 0, t.observations.size(), config, min_count);
    if (!outcome.orphans.empty() || outcome.tracklet_groups.size() != 1) return false;
    const auto& group = outcome.tracklet_groups.front();
    if (group.size() != t.observations.size()) return false;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (group[i] != i) return false;
    }
    return true;
}

bool fails_recheck(const Prior& p, const TrackletFormationConfig& config, std::size_t min_count) {
    const Tracklet& t = p.tracklet;
    // The caller only passes non-empty priors, so dereferencing the start and end epochs below is
    // valid.
    if (p.evicted || t.observations.size() < min_count) return true;
    const auto span = eop::elapsed_seconds(*t.end_epoch(), *t.start_epoch());
    // A span the time tables cannot compute counts as a failure.
    if (!span || *span > config.max_track_duration().in_seconds()) return true;
    return attribution_inconsistent(t) || !segments_whole(t, config, min_count);
}

}  // namespace

PriorOutcome settle_prior_tracklets(const std::vector<Observation>& delivered,
                                    const std::vector<const Observation*>& fresh,
                                    const TrackletFormationConfig& config, std::size_t min_count,
                                    std::vector<Tracklet> priors) {
    const time::TimeSpan reach = config.max_reach();
    const double reach_seconds = reach.in_seconds();
    std::unordered_set<std::string_view> delivered_ids;
    for (const auto& o : delivered) delivered_ids.insert(o.id);

    std::vector<Prior> state;
    state.reserve(priors.size());
    for (auto& t : priors) {
        Prior p{std::move(t)};
        const std::size_t before = p.tracklet.observations.size();
        // Any observation whose identifier was delivered again is removed, even when its content
        // is unchanged. The delivered version is the one that gets formed.
        std::erase_if(p.tracklet.observations, [&](const Observation& o) { return delivered_ids.contains(o.id); });
        p.evicted = p.tracklet.observations.size() != before;
        state.push_back(std::move(p));
    }

    std::map<Key, std::vector<ModifiedJulianDate>> new_epochs;
    // Fresh epochs are keyed like the priors and sorted per key so the reach test below can use a
    // binary search.
    for (const auto* o : fresh) new_epochs[{o->sensor.id, o->observed_satellite_id}].push_back(o->epoch());
    for (auto& [key, epochs] : new_epochs) std::sort(epochs.begin(), epochs.end());

    std::map<Key, std::vector<std::size_t>> by_key;
    for (std::size_t i = 0; i < state.size(); ++i) {
        const Tracklet& t = state[i].tracklet;
        // Emptied priors join no group. They still reach the dissolved output below, because
        // t.empty() keeps them from being carried.
        if (!t.empty()) by_key[{t.sensor_id, t.satellite_id}].push_back(i);
    }
    for (auto& [key, members] : by_key) {
        // Ordering by start epoch and then by id makes the neighbour test deterministic when
        // starts tie.
        std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
            const Tracklet& x = state[a].tracklet;
            const Tracklet& y = state[b].tracklet;
            if (*x.start_epoch() != *y.start_epoch()) return *x.start_epoch() < *y.start_epoch();
            return x.id < y.id;
        });
        const auto epochs = new_epochs.find(key);
        for (std::size_t k = 0; k < members.size(); ++k) {
            Prior& p = state[members[k]];
            if (fails_recheck(p, config, min_count)) p.dissolve = true;
            const ModifiedJulianDate start = *p.tracklet.start_epoch();
            const ModifiedJulianDate end = *p.tracklet.end_epoch();
            if (epochs != new_epochs.end()) {
                const auto& e = epochs->second;
                // lower_bound finds the first fresh epoch at or after start minus reach, and the
                // prior dissolves if that epoch is at most end plus reach. For example, with a 300
                // s reach and a prior from 10:00 to 10:02, a fresh epoch at 10:06 is at most
                // 10:07, so the prior dissolves.
                const auto first = std::lower_bound(e.begin(), e.end(), start.sub_span(reach));
                if (first != e.end() && *first <= end.add_span(reach)) p.dissolve = true;
            }
            if (k + 1 < members.size()) {
                Prior& q = state[members[k + 1]];
                // A gap the time tables cannot form counts as within reach: the prior is dissolved and its
                // observations re-segmented, where an untimeable one ends Unsegmented.
                const auto gap = eop::elapsed_seconds(*q.tracklet.start_epoch(), end);
                // Only neighbours adjacent in start order are compared, and both are dissolved.
                // Overlapping priors give a negative gap, which is also within reach.
                if (!gap || *gap <= reach_seconds) p.dissolve = q.dissolve = true;
            }
        }
    }

    PriorOutcome out;
    for (auto& p : state) {
        Tracklet& t = p.tracklet;
        if (!t.empty() && !p.dissolve) {
            out.carried.push_back(std::move(t));
            continue;
        }
        // The record is built before the observations are moved out, so it keeps the prior's id
        // and start. An emptied prior produces a record with no observation ids.
        DissolvedPrior record{t.id, {}, t.start_epoch()};
        for (auto& o : t.observations) {
            record.observation_ids.push_back(o.id);
            out.released.push_back(std::move(o));
        }
        out.dissolved.push_back(std::move(record));
    }
    return out;
}

std::vector<std::string> take_over_identifiers(const std::vector<DissolvedPrior>& dissolved,
                                               std::vector<Tracklet>& formed) {
    if (dissolved.empty()) return {};
    std::unordered_map<std::string_view, std::string_view> owner;  // observation id -> prior id
    std::unordered_map<std::string_view, std::optional<ModifiedJulianDate>> start_of;
    for (const auto& record : dissolved) {
        // A later record overwrites the owner of an observation id it shares with an earlier
        // record.
        for (const auto& id : record.observation_ids) owner[id] = record.id;
        start_of[record.id] = record.start;
    }
    struct Claim {
        std::size_t count;
        std::size_t tracklet;
        std::string_view prior;
    };
    std::vector<Claim> claims;
    for (std::size_t k = 0; k < formed.size(); ++k) {
        std::map<std::string_view, std::size_t> counts;
        for (const auto& o : formed[k].observations) {
            if (const auto it = owner.find(o.id); it != owner.end()) ++counts[it->second];
        }
        for (const auto& [prior, count] : counts) claims.push_back({count, k, prior});
    }
    // Larger overlap wins, then the earlier prior start, then the smaller prior id, then the
    // smaller tracklet index. The resulting order is total, so the assignment does not depend on
    // input order.
    std::sort(claims.begin(), claims.end(), [&](const Claim& a, const Claim& b) {
        if (a.count != b.count) return a.count > b.count;
        const auto& sa = start_of.at(a.prior);
        const auto& sb = start_of.at(b.prior);
        if (sa != sb) return sa < sb;  // only priors that held observations claim, so both are set
        if (a.prior != b.prior) return a.prior < b.prior;
        return a.tracklet < b.tracklet;
    });
    std::unordered_set<std::string_view> granted_priors;
    std::vector<bool> granted_tracklets(formed.size(), false);
    std::vector<std::string> new_ids(formed.size());
    // Greedy one-to-one matching: a claim is granted only if neither its prior nor its tracklet
    // has already been granted.
    for (const auto& c : claims) {
        if (granted_priors.contains(c.prior) || granted_tracklets[c.tracklet]) continue;
        granted_priors.insert(c.prior);
        granted_tracklets[c.tracklet] = true;
        new_ids[c.tracklet] = std::string(c.prior);
    }
    // Superseded identifiers are the dissolved priors that no tracklet took over, including priors
    // that released no observations. They are returned sorted.
    std::vector<std::string> superseded;
    for (const auto& record : dissolved) {
        if (!granted_priors.contains(record.id)) superseded.push_back(record.id);
    }
    for (std::size_t k = 0; k < formed.size(); ++k) {
        // Tracklets that won no claim keep the identifiers they were formed with.
        if (granted_tracklets[k]) formed[k].id = std::move(new_ids[k]);
    }
    std::sort(superseded.begin(), superseded.end());
    return superseded;
}

}  // namespace tarvelo::estimation
