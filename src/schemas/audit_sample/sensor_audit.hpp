#pragma once
// The audit samples of whole record lists: one kind of sensor, or a fleet of telescopes and
// antennas sharing one satellite cache.
#include <expected>
#include <string>
#include <vector>

#include "bodies/sensor/norva_records.hpp"
#include "schemas/audit_sample/audit_records.hpp"
#include "schemas/audit_sample/audit_sample.hpp"

namespace tarvelo::schemas {

// The ingest delays and observations of the records, then compute_audit_samples; or the text
// of the first record that could not be converted.
template <typename Record>
[[nodiscard]] std::expected<std::vector<AuditSample>, std::string> audit_samples_of_records(
    std::vector<AuditRecord<Record>> records, std::vector<bodies::NorvaElset> element_sets) {
    auto delays = ingest_delays(records);
    auto observations = audit_observations(records);
    if (!observations) return std::unexpected(std::move(observations.error()));
    return compute_audit_samples(std::move(element_sets), std::move(*observations), std::move(delays));
}

struct AuditSensorSamples {
    std::vector<AuditSample> telescope_samples;  // from the optical records
    std::vector<AuditSample> antenna_samples;    // from the radar records, then the DOA records
};

// One epoch span and one satellite cache for all three lists; the telescope and antenna samples
// are built concurrently. Fails with the first conversion error, optical list first; the lists
// after a failing one are not converted.
[[nodiscard]] std::expected<AuditSensorSamples, std::string> audit_norva_sensors_core(
    std::vector<AuditRecord<bodies::NorvaOpticalRecord>> optical,
    std::vector<AuditRecord<bodies::NorvaRadarRecord>> radar, std::vector<AuditRecord<bodies::NorvaDoaRecord>> doa,
    std::vector<bodies::NorvaElset> element_sets);

}  // namespace tarvelo::schemas
