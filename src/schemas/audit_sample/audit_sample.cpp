/*
 * Turns observations into audit samples. build_audit_residual_samples groups observation indices
 * by their attributed satellite and computes each group's residuals on the worker pool against the
 * cached satellite. It then flattens the groups in map order and appends one residual-less sample
 * per unattributed observation. compute_audit_samples first takes the observations' epoch span,
 * builds the satellite cache over it and then calls the builder, so the cache exists before any
 * residual is taken. Each group's observations are copied for the residual call, and sensor
 * identifiers are moved out only after all workers have finished.
 */
#include "schemas/audit_sample/audit_sample.hpp"

#include <cassert>
#include <cstddef>
#include <map>
#include <utility>
#include <variant>

#include "bodies/satellite/observation_residuals.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"
#include "schemas/audit_sample/log_target.hpp"

namespace tarvelo::schemas {

using bodies::Observation;

std::vector<AuditSample> build_audit_residual_samples(const AuditSatelliteCache& cache,
                                                      std::vector<Observation> observations,
                                                      std::vector<std::optional<double>> ingest_delays) {
    // Each delay is looked up by its observation's index, so both vectors must have the same
    // length; only builds with assertions enabled check this.
    assert(ingest_delays.size() == observations.size());
    std::vector<std::size_t> uncorrelated;
    // std::string orders byte by byte (as unsigned), a proper prefix first.
    std::map<std::string, std::vector<std::size_t>> by_satellite;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        // Indices rather than copies go into the map, so the observation and its ingest delay stay
        // addressable by their original position.
        if (const auto& id = observations[i].observed_satellite_id) by_satellite[*id].push_back(i);
        else uncorrelated.push_back(i);
    }
    // The pool hands out positions, so the map entries are collected as pointers; the map is not
    // changed afterwards, which keeps the pointers valid.
    std::vector<const decltype(by_satellite)::value_type*> groups;
    for (const auto& group : by_satellite) groups.push_back(&group);

    // Each worker only reads the shared observations and cache and writes its own vector, so the
    // groups need no locking between them.
    auto per_group = parallel::parallel_map<std::vector<AuditSample>>(groups.size(), [&](std::size_t g) {
        const auto& [satellite_id, indices] = *groups[g];
        std::vector<AuditSample> samples;
        const auto found = cache.find(satellite_id);
        // A satellite missing from the cache drops its whole group here with no debug record; only
        // the summary count below shows it.
        if (found == cache.end()) return samples;
        std::vector<Observation> members;
        members.reserve(indices.size());
        for (const std::size_t i : indices) members.push_back(observations[i]);
        // residuals[k] belongs to indices[k] and holds either the residual or a failure text.
        auto residuals = bodies::get_residuals_per_observation(found->second, members);
        samples.reserve(indices.size());
        for (std::size_t k = 0; k < indices.size(); ++k) {
            const Observation& observation = observations[indices[k]];
            if (auto* failure = std::get_if<std::string>(&residuals[k])) {
                TARVELO_DEBUG(audit_sample_log_target, "audit: dropping observation {} on satellite {}: {}",
                              observation.id, satellite_id, *failure);
                continue;
            }
            samples.push_back(AuditSample{ingest_delays[indices[k]],
                                          std::move(std::get<bodies::ObservationResidual>(residuals[k])),
                                          observation.sensor.id, satellite_id, observation.epoch()});
        }
        return samples;
    });

    std::vector<AuditSample> samples;
    for (auto& group : per_group)
        for (auto& sample : group) samples.push_back(std::move(sample));

    // Example: 10 observations with 3 unattributed and 6 samples kept gives 7 correlated and 6
    // retained, so the warning reports 1 dropped.
    const std::size_t correlated = observations.size() - uncorrelated.size();
    const std::size_t retained = samples.size();
    if (retained == correlated)
        TARVELO_INFO(audit_sample_log_target, "audit samples: {}/{} correlated observations retained", correlated,
                     correlated);
    else
        TARVELO_WARN(audit_sample_log_target,
                     "audit samples: {}/{} correlated observations retained, {} dropped (uncached satellite or "
                     "residual failure)",
                     retained, correlated, correlated - retained);

    samples.reserve(samples.size() + uncorrelated.size());
    // The uncorrelated samples come after every correlated one; the sensor identifier can be moved
    // because the observation is not read again.
    for (const std::size_t i : uncorrelated)
        samples.push_back(AuditSample{ingest_delays[i], std::nullopt, std::move(observations[i].sensor.id),
                                      std::nullopt, observations[i].epoch()});
    return samples;
}

std::vector<AuditSample> compute_audit_samples(std::vector<bodies::NorvaElset> element_sets,
                                               std::vector<Observation> observations,
                                               std::vector<std::optional<double>> ingest_delays) {
    // With no observations the span is empty, and the cache is then built without cached
    // ephemerides.
    const auto span = observation_epoch_span({observations});
    const AuditSatelliteCache cache = build_audit_satellite_cache(std::move(element_sets), span);
    return build_audit_residual_samples(cache, std::move(observations), std::move(ingest_delays));
}

}  // namespace tarvelo::schemas
