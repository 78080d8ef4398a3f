#pragma once
// What one observation contributes to a sensor audit: its ingest delay and, when it was
// attributed to a satellite of the audit, its residual against that satellite.
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/element_set_history.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "schemas/audit_sample/satellite_cache.hpp"

namespace tarvelo::schemas {

// residual and satellite_id are both present (correlated) or both absent (uncorrelated).
struct AuditSample {
    std::optional<double> ingest_delay;  // s
    std::optional<bodies::ObservationResidual> residual;
    std::string sensor_id;
    std::optional<std::string> satellite_id;
    time::ModifiedJulianDate epoch;
};

// The residual of every attributed observation against its cached satellite, on the worker
// pool one satellite at a time, then one uncorrelated sample per unattributed observation.
// Order: correlated samples grouped by satellite identifier in byte order (observation order
// within a group), then the uncorrelated ones in observation order. An observation whose
// satellite is not cached, or whose residual fails, yields nothing; one summary record counts
// them. `ingest_delays` holds one entry per observation.
[[nodiscard]] std::vector<AuditSample> build_audit_residual_samples(const AuditSatelliteCache& cache,
                                                                    std::vector<bodies::Observation> observations,
                                                                    std::vector<std::optional<double>> ingest_delays);

// The cache over the observations' epoch span, then build_audit_residual_samples.
[[nodiscard]] std::vector<AuditSample> compute_audit_samples(std::vector<bodies::NorvaElset> element_sets,
                                                             std::vector<bodies::Observation> observations,
                                                             std::vector<std::optional<double>> ingest_delays);

}  // namespace tarvelo::schemas
