#pragma once
// Queues of look or demand positions under a task identity that has equality but no cheap order
// or hash. Each identity names a file of a few of its fields that order cheaply and tell nearly
// every task apart (the cadence occurrence among them); the queues are filed by it and searched
// linearly only within it, so a cadence of many occurrences costs a logarithmic lookup per task,
// not a walk over every occurrence.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "events/sensor_schedule/sensor_task.hpp"

namespace tarvelo::events {

// The demand identity of a task: task type with its parameters, target, priority, and the
// occurrence and source request, so that no look takes over another occurrence's bounds.
struct DemandIdentity {
    SensorTaskType type;
    std::string target_id;
    std::uint32_t priority;
    std::optional<std::uint32_t> occurrence_index;
    std::optional<std::uint32_t> source_request_index;
    bool operator==(const DemandIdentity&) const = default;
    [[nodiscard]] auto file() const { return std::pair(source_request_index, occurrence_index); }
};
inline DemandIdentity demand_identity_of(const SensorTask& task) {
    return {task.task_type, task.target->id, task.priority, task.occurrence_index, task.source_request_index};
}

// `Identity` has == and file(), an ordered value equal for equal identities.
template <typename Identity, typename T>
class IdentityQueues {
public:
    // The identity's queue, made empty on first use.
    std::deque<T>& at(const Identity& key) {
        auto& bucket = buckets_[file_of(key)];
        for (auto& [k, q] : bucket)
            if (k == key) return q;
        return bucket.emplace_back(key, std::deque<T>{}).second;
    }

    // The identity's queue, or null when it has none.
    [[nodiscard]] std::deque<T>* find(const Identity& key) {
        const auto bucket = buckets_.find(file_of(key));
        if (bucket == buckets_.end()) return nullptr;
        for (auto& [k, q] : bucket->second)
            if (k == key) return &q;
        return nullptr;
    }

private:
    using File = std::remove_cvref_t<decltype(std::declval<const Identity&>().file())>;
    [[nodiscard]] static File file_of(const Identity& key) { return key.file(); }
    std::map<File, std::vector<std::pair<Identity, std::deque<T>>>> buckets_;
};

}  // namespace tarvelo::events
