#include "elements/state_frame_transform.hpp"

#include <unordered_map>

#include "frames/ric.hpp"
#include "frames/state_transform.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::elements {
namespace {

using frames::FrameError;
using frames::ReferenceFrame;
using frames::StateRotation;

// The epoch and source frame that decide a state's rotation.
struct GroupKey {
    std::int64_t days, nanoseconds;
    time::TimeSystem system;
    ReferenceFrame frame;
    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct GroupKeyHash {
    std::size_t operator()(const GroupKey& k) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(k.days) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(k.nanoseconds) + 0xBF58476D1CE4E5B9ull + (h << 6) + (h >> 2);
        h ^= (static_cast<std::uint64_t>(k.system) << 8 | static_cast<std::uint64_t>(k.frame)) * 0x94D049BB133111EBull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

CartesianState rotated(const CartesianState& state, const StateRotation& rotation, ReferenceFrame target) {
    CartesianState out = state;
    const frames::Vector3 r = state.position.to_eigen();
    out.position = CartesianVector::from_eigen(rotation.position(r));
    if (state.velocity) out.velocity = CartesianVector::from_eigen(rotation.velocity(r, state.velocity->to_eigen()));
    if (state.acceleration) out.acceleration = CartesianVector::from_eigen(rotation.rotation * state.acceleration->to_eigen());
    out.reference_frame = target;
    return out;
}

}  // namespace

std::expected<CartesianState, FrameError> CartesianState::to_reference_frame(ReferenceFrame target,
                                                                             PerformancePriority priority) const {
    if (reference_frame == target && target != ReferenceFrame::RIC) return *this;
    const auto rotation = frames::state_rotation(epoch, reference_frame, target, priority);
    if (!rotation) return std::unexpected(rotation.error());
    return rotated(*this, *rotation, target);
}

std::vector<std::expected<CartesianState, FrameError>> to_reference_frame_batch(std::span<const CartesianState> states,
                                                                                ReferenceFrame target,
                                                                                PerformancePriority priority) {
    // One rotation per distinct (epoch, source frame), built on the pool. Consecutive states
    // usually share their epoch, so the previous state's group is tried before the hash table.
    std::unordered_map<GroupKey, std::size_t, GroupKeyHash> index;
    std::vector<std::size_t> group(states.size());
    std::vector<const CartesianState*> first;
    GroupKey last{};
    std::size_t last_group = 0;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const CartesianState& s = states[i];
        const GroupKey key{s.epoch.days, s.epoch.nanoseconds, s.epoch.time_system, s.reference_frame};
        if (i == 0 || !(key == last)) {
            const auto [it, added] = index.try_emplace(key, first.size());
            if (added) first.push_back(&s);
            last = key;
            last_group = it->second;
        }
        group[i] = last_group;
    }
    const auto rotations = parallel::parallel_map<std::expected<StateRotation, FrameError>>(first.size(), [&](std::size_t g) {
        return frames::state_rotation(first[g]->epoch, first[g]->reference_frame, target, priority);
    });
    return parallel::parallel_map<std::expected<CartesianState, FrameError>>(
        states.size(),
        [&](std::size_t i) -> std::expected<CartesianState, FrameError> {
            const CartesianState& s = states[i];
            if (s.reference_frame == target && target != ReferenceFrame::RIC) return s;
            const auto& rotation = rotations[group[i]];
            if (!rotation) return std::unexpected(rotation.error());
            return rotated(s, *rotation, target);
        },
        256);
}

std::expected<frames::Matrix3, FrameError> ric_rotation_from_inertial(const CartesianState& state) {
    std::optional<frames::Vector3> v;
    if (state.velocity) v = state.velocity->to_eigen();
    return frames::ric_rotation(state.position.to_eigen(), v);
}

}  // namespace tarvelo::elements
