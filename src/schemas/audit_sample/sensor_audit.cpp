/*
 * Converts the optical, radar and DOA audit records into observations and ingest delays, then
 * finds one epoch span over all three lists and builds one satellite cache from it. It then
 * computes the telescope and antenna residual samples under parallel_for, with both sides reading
 * that one cache. The radar and DOA observations are merged into a single antenna list before the
 * samples are built.
 */
#include "schemas/audit_sample/sensor_audit.hpp"

#include <utility>

#include "parallel/pool.hpp"

namespace tarvelo::schemas {

std::expected<AuditSensorSamples, std::string> audit_norva_sensors_core(
    std::vector<AuditRecord<bodies::NorvaOpticalRecord>> optical,
    std::vector<AuditRecord<bodies::NorvaRadarRecord>> radar, std::vector<AuditRecord<bodies::NorvaDoaRecord>> doa,
    std::vector<bodies::NorvaElset> element_sets) {
    // The delays are taken from the records before they are converted, so entry k of each delay
    // list matches observation k of the same list.
    auto optical_delays = ingest_delays(optical);
    auto antenna_delays = ingest_delays(radar);
    auto doa_delays = ingest_delays(doa);

    auto optical_observations = audit_observations(optical);
    if (!optical_observations) return std::unexpected(std::move(optical_observations.error()));
    auto antenna_observations = audit_observations(radar);
    if (!antenna_observations) return std::unexpected(std::move(antenna_observations.error()));
    auto doa_observations = audit_observations(doa);
    if (!doa_observations) return std::unexpected(std::move(doa_observations.error()));

    // The span covers all three lists, so a single cache serves every residual of either sensor
    // kind.
    const auto span = observation_epoch_span({*optical_observations, *antenna_observations, *doa_observations});
    const AuditSatelliteCache cache = build_audit_satellite_cache(std::move(element_sets), span);

    // Radar then DOA, so entry k of the delays still belongs to observation k.
    for (auto& observation : *doa_observations) antenna_observations->push_back(std::move(observation));
    antenna_delays.insert(antenna_delays.end(), doa_delays.begin(), doa_delays.end());

    AuditSensorSamples samples;
    // Each of the two indices assigns a different member of samples and moves from a different
    // list, so the two calls share only the cache, which they only read.
    parallel::parallel_for(2, [&](std::size_t which) {
        if (which == 0)
            samples.telescope_samples =
                build_audit_residual_samples(cache, std::move(*optical_observations), std::move(optical_delays));
        else
            samples.antenna_samples =
                build_audit_residual_samples(cache, std::move(*antenna_observations), std::move(antenna_delays));
    });
    return samples;
}

}  // namespace tarvelo::schemas
