#pragma once
// Whether a committed look can stand in for a task type an effect request asked for, and why it
// counts (never Dedicated: that is the request's own demand).
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "events/credit_kind.hpp"
#include "events/sensor_schedule/sensor_task.hpp"

namespace tarvelo::events {

using LookCredit = std::pair<std::size_t, CreditKind>;

// Whether a look of type `look` covers demand of type `requested`: a Sample or a Dwell covers a
// Sample; a Dwell at least as long covers a Dwell; a TimeSearch of the same window covers a
// TimeSearch; any GridSearch a GridSearch; Sample, Dwell and Resolve cover a Resolve.
[[nodiscard]] bool look_covers(const SensorTaskType& requested, const SensorTaskType& look);

// The first look, same-target candidates first, that may serve `requested` for an effect request;
// collateral captures count only for a Sample. Looks in `credited` or `reserved` are passed over.
// Every index must address `looks`.
[[nodiscard]] std::optional<LookCredit> find_shared_credit(const SensorTaskRequest& request,
                                                           const SensorTaskType& requested,
                                                           std::span<const std::size_t> same_target,
                                                           std::span<const std::size_t> collateral,
                                                           std::span<const ScheduledSensorTask> looks,
                                                           std::span<const LookCredit> credited,
                                                           std::span<const LookCredit> reserved);

// Merges effect demand on one target where one request's single look covers another's: the
// covered request's type moves to its absorbed_task_type and the host carries the summed mission
// value and the tighter priority. Hand-built requests and later cadence occurrences never merge.
void merge_same_target_demand(std::vector<SensorTaskRequest>& requests);

}  // namespace tarvelo::events
