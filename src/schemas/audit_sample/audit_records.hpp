#pragma once
// The data-service records an audit reads: each record as its observation converter takes it,
// with the creation time the service stamped on it.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bodies/sensor/norva_records.hpp"
#include "parallel/first_failure.hpp"
#include "parallel/pool.hpp"
#include "schemas/audit_sample/ingest_delay.hpp"

namespace tarvelo::schemas {

template <typename Record>
struct AuditRecord {
    Record record;  // bodies::NorvaOpticalRecord, NorvaRadarRecord or NorvaDoaRecord
    std::optional<std::string> creation_epoch;
};

// The ingest delay of every record on the worker pool, in record order.
template <typename Record>
[[nodiscard]] std::vector<std::optional<double>> ingest_delays(const std::vector<AuditRecord<Record>>& records) {
    return parallel::parallel_map<std::optional<double>>(records.size(), [&](std::size_t i) {
        return ingest_delay_seconds(records[i].creation_epoch, records[i].record.epoch);
    });
}

// Every record converted into an observation on the worker pool, in record order; the records
// are consumed. The first failure a worker records wins, and the workers take no further record
// once it is set; nothing converted is returned after a failure.
template <typename Record>
[[nodiscard]] std::expected<std::vector<bodies::Observation>, std::string> audit_observations(
    std::vector<AuditRecord<Record>>& records) {
    return parallel::parallel_map_all_or_nothing<bodies::Observation, std::string>(
        records.size(), [&](std::size_t i) -> std::expected<bodies::Observation, std::string> {
            auto observation = bodies::observation_from_norva(std::move(records[i].record));
            if (!observation) return std::unexpected(observation.error().message());
            return std::move(*observation);
        });
}

}  // namespace tarvelo::schemas
