#pragma once
// The data-service records an audit reads: each record as its observation converter takes it,
// with the creation time the service stamped on it.
#include <atomic>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bodies/sensor/norva_records.hpp"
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
    std::vector<std::optional<bodies::Observation>> converted(records.size());
    std::atomic<bool> stop{false};
    std::mutex first_error_lock;
    std::optional<std::string> first_error;
    parallel::parallel_for(records.size(), [&](std::size_t i) {
        if (stop.load(std::memory_order_relaxed)) return;
        auto observation = bodies::observation_from_norva(std::move(records[i].record));
        if (observation) {
            converted[i] = std::move(*observation);
            return;
        }
        const std::scoped_lock lock(first_error_lock);
        if (!first_error) first_error = observation.error().message();
        stop.store(true, std::memory_order_relaxed);
    });
    if (first_error) return std::unexpected(std::move(*first_error));
    std::vector<bodies::Observation> observations;
    observations.reserve(converted.size());
    for (auto& observation : converted) observations.push_back(std::move(*observation));
    return observations;
}

}  // namespace tarvelo::schemas
