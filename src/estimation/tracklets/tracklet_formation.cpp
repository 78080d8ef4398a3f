#include "estimation/tracklets/tracklet_formation.hpp"

#include <algorithm>
#include <numeric>

#include "bodies/sensor/observation_debug_text.hpp"
#include "estimation/tracklets/tracklet_formation_deliveries.hpp"
#include "estimation/tracklets/tracklet_formation_priors.hpp"
#include "estimation/tracklets/tracklet_formation_segmentation.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

using bodies::Observation;

// The pool is used only from two chunks and this many pooled observations upward.
constexpr std::size_t PARALLEL_MIN_OBSERVATIONS = 256;

int axis_rank(const std::optional<MeasurementAxis>& axis) { return axis ? static_cast<int>(*axis) : 0; }

// Formation order: sensor, attribution (absent first), axis (none first), epoch (days,
// nanoseconds, time system), identifier, then the debug text.
bool formation_less(const Observation& a, const Observation& b) {
    if (a.sensor.id != b.sensor.id) return a.sensor.id < b.sensor.id;
    if (a.observed_satellite_id != b.observed_satellite_id) return a.observed_satellite_id < b.observed_satellite_id;
    const int ax = axis_rank(measurement_axis(a));
    const int bx = axis_rank(measurement_axis(b));
    if (ax != bx) return ax < bx;
    if (a.epoch() != b.epoch()) return a.epoch() < b.epoch();
    if (a.id != b.id) return a.id < b.id;
    return bodies::debug_text(a) < bodies::debug_text(b);
}

// The measurement modality of a tracklet, decided by its first observation.
TrackletModality modality_of(const Observation& o) {
    const auto& e = o.topocentric_state.elements;
    if (!e.right_ascension && !e.declination) {
        return e.range ? TrackletModality::RangeOnly : TrackletModality::DopplerOnly;
    }
    if (o.signal_measurement) return TrackletModality::Bistatic;
    if (e.range) return TrackletModality::Radar;
    if (e.right_ascension_rate || e.declination_rate) return TrackletModality::AngleRates;
    return TrackletModality::OpticalAngles;
}

struct Chunk {
    std::size_t start;
    std::size_t end;
};

// Splits the sorted pool at every change of sensor, attribution or axis and at epoch gaps wider
// than reach. A gap the time tables cannot form does not split: the chunk's segmentation then
// leaves the untimeable observation Unsegmented. The gap is taken from the last observation
// whose difference could be formed, so one such observation does not join distant neighbours.
std::vector<Chunk> chunks_of(const std::vector<Observation>& pool, const std::vector<std::optional<MeasurementAxis>>& axes,
                             double reach) {
    std::vector<Chunk> chunks;
    std::size_t anchor = 0;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        bool split = i == 0;
        if (!split) {
            const Observation& a = pool[i - 1];
            const Observation& b = pool[i];
            split = a.sensor.id != b.sensor.id || a.observed_satellite_id != b.observed_satellite_id ||
                    axes[i - 1] != axes[i];
        }
        if (!split) {
            const auto gap = pool[i].epoch().sub(pool[anchor].epoch());
            if (!gap) continue;
            split = gap->in_seconds() > reach;
        }
        if (split) {
            if (!chunks.empty()) chunks.back().end = i;
            chunks.push_back({i, i + 1});
        }
        anchor = i;
    }
    if (!chunks.empty()) chunks.back().end = pool.size();
    return chunks;
}

std::vector<SegmentationOutcome> segment_chunks(const std::vector<Observation>& pool, const std::vector<Chunk>& chunks,
                                                const TrackletFormationConfig& config, std::size_t min_count) {
    auto segment = [&](std::size_t c) {
        return segment_sensor_group(pool, chunks[c].start, chunks[c].end, config, min_count);
    };
    std::vector<SegmentationOutcome> results(chunks.size());
    if (chunks.size() < 2 || pool.size() < PARALLEL_MIN_OBSERVATIONS) {
        for (std::size_t c = 0; c < chunks.size(); ++c) results[c] = segment(c);
        return results;
    }
    // Largest chunks first, so that the longest item does not start last; each result is kept
    // at its chunk index, so the outcome equals the sequential run.
    std::vector<std::size_t> order(chunks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return chunks[a].end - chunks[a].start > chunks[b].end - chunks[b].start;
    });
    parallel::parallel_for(order.size(), [&](std::size_t k) { results[order[k]] = segment(order[k]); });
    return results;
}

}  // namespace

TrackletFormationReport get_formation_report(const std::vector<Observation>& observations,
                                             std::vector<Tracklet> prior_tracklets,
                                             const TrackletFormationConfig& config) {
    const std::size_t min_count = std::max<std::size_t>(config.min_obs_in_track(), 2);
    const double reach = config.max_reach().in_seconds();

    const DeduplicatedDeliveries deliveries = dedupe_observation_deliveries(observations);
    std::vector<const Observation*> unsupported;
    std::vector<const Observation*> fresh;
    for (const auto* o : deliveries.accepted) (measurement_axis(*o) ? fresh : unsupported).push_back(o);

    PriorOutcome priors = settle_prior_tracklets(observations, fresh, config, min_count, std::move(prior_tracklets));

    // The pool: released observations, then copies of the new ones, in formation order. A
    // released observation without an axis (a hand-built prior) cannot be segmented: it is
    // reported like a new one would be.
    std::vector<Observation> released_unsupported;
    std::vector<Observation> pool;
    pool.reserve(priors.released.size() + fresh.size());
    for (auto& o : priors.released) (measurement_axis(o) ? pool : released_unsupported).push_back(std::move(o));
    for (const auto* o : fresh) pool.push_back(*o);
    {
        std::vector<std::size_t> order(pool.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return formation_less(pool[a], pool[b]); });
        std::vector<Observation> sorted;
        sorted.reserve(pool.size());
        for (const std::size_t i : order) sorted.push_back(std::move(pool[i]));
        pool = std::move(sorted);
    }
    std::vector<std::optional<MeasurementAxis>> axes(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) axes[i] = measurement_axis(pool[i]);

    const std::vector<Chunk> chunks = chunks_of(pool, axes, reach);
    const std::vector<SegmentationOutcome> results = segment_chunks(pool, chunks, config, min_count);

    TrackletFormationReport report;
    std::vector<bool> taken(pool.size(), false);
    std::vector<Tracklet> formed;
    for (const auto& result : results) {
        for (const auto& group : result.tracklet_groups) {
            std::vector<Observation> members;
            for (const std::size_t i : group) {
                if (taken[i]) continue;
                taken[i] = true;
                members.push_back(std::move(pool[i]));
            }
            if (members.empty()) continue;
            std::string sensor_id = members.front().sensor.id;
            const TrackletModality modality = modality_of(members.front());
            formed.push_back(Tracklet::make(std::move(sensor_id), std::move(members), modality));
        }
    }
    auto orphan = [&](Observation o, TrackletOrphanReason reason) {
        report.orphan_reasons[o.id] = reason;
        report.orphans.push_back(std::move(o));
    };
    for (const auto& result : results) {
        for (const auto& [i, reason] : result.orphans) {
            if (taken[i]) continue;
            taken[i] = true;
            orphan(std::move(pool[i]), reason);
        }
    }
    for (auto& o : released_unsupported) orphan(std::move(o), TrackletOrphanReason::UnsupportedMeasurement);
    for (const auto* o : unsupported) orphan(*o, TrackletOrphanReason::UnsupportedMeasurement);
    for (const auto* o : deliveries.conflicting) orphan(*o, TrackletOrphanReason::ConflictingDelivery);
    std::stable_sort(report.orphans.begin(), report.orphans.end(), formation_less);

    report.superseded_ids = take_over_identifiers(priors.dissolved, formed);
    report.tracklets = std::move(priors.carried);
    for (auto& t : formed) report.tracklets.push_back(std::move(t));
    std::sort(report.tracklets.begin(), report.tracklets.end(), [](const Tracklet& a, const Tracklet& b) {
        // Every tracklet here holds at least one observation.
        if (a.start_epoch() != b.start_epoch()) return a.start_epoch() < b.start_epoch();
        if (a.sensor_id != b.sensor_id) return a.sensor_id < b.sensor_id;
        return a.id < b.id;
    });
    return report;
}

}  // namespace tarvelo::estimation
