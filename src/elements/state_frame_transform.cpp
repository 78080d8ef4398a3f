/*
 * Carries Cartesian states from one reference frame to another, singly or in batches. Each state
 * is copied and its position, velocity and acceleration are replaced through an epoch-level
 * rotation from frames::state_rotation. For a batch, BatchRotations first groups the states by
 * epoch, time system and source frame, building one rotation per distinct group in parallel. The
 * batch and in-place entry points then look up each state's rotation by index and rotate the
 * states in parallel. A state already in the target frame is passed through unchanged unless the
 * target is RIC; a failed rotation is reported per state and does not stop the batch.
 */
#include "elements/state_frame_transform.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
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
    // The epoch is kept as its raw day and nanosecond counts, so two epochs share a group only
    // when both counts and the time system match exactly.
    std::int64_t days, nanoseconds;
    time::TimeSystem system;
    ReferenceFrame frame;
    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

// Mixes the day count, nanosecond count and the packed time system and frame codes into one word,
// folding the high bits down at the end.
struct GroupKeyHash {
    std::size_t operator()(const GroupKey& k) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(k.days) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(k.nanoseconds) + 0xBF58476D1CE4E5B9ull + (h << 6) + (h >> 2);
        h ^= (static_cast<std::uint64_t>(k.system) << 8 | static_cast<std::uint64_t>(k.frame)) * 0x94D049BB133111EBull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// Starting from a copy keeps the epoch and every field not rewritten. The velocity rotation is
// also given the position, and the acceleration gets only the rotation matrix. Absent velocity or
// acceleration stays absent.
CartesianState rotated(const CartesianState& state, const StateRotation& rotation, ReferenceFrame target) {
    CartesianState out = state;
    const frames::Vector3 r = state.position.to_eigen();
    out.position = CartesianVector::from_eigen(rotation.position(r));
    if (state.velocity) out.velocity = CartesianVector::from_eigen(rotation.velocity(r, state.velocity->to_eigen()));
    if (state.acceleration) out.acceleration = CartesianVector::from_eigen(rotation.rotation * state.acceleration->to_eigen());
    out.reference_frame = target;
    return out;
}

// The rotation of every state of a batch: one per distinct (epoch, source frame), built on
// the pool, and the states grouped by it on the pool too. Each block of states numbers its
// own keys (consecutive states usually share theirs, so the previous key is tried before the
// hash table); the blocks' keys are then numbered once in order of first appearance.
class BatchRotations {
public:
    // Also the block size of to_reference_frame_in_place, so a block index there means the same
    // states as here.
    static constexpr std::size_t block_size = 1 << 14;

    BatchRotations(std::span<const CartesianState> states, ReferenceFrame target, PerformancePriority priority)
        : group_(states.size()) {
        // Ceiling division: for example, 20000 states give 2 blocks, the second holding 3616
        // states.
        const std::size_t blocks = (states.size() + block_size - 1) / block_size;
        std::vector<std::vector<std::size_t>> block_firsts(blocks);  // per block, its keys' first states
        parallel::parallel_for(blocks, [&](std::size_t b) {
            std::unordered_map<GroupKey, std::uint32_t, GroupKeyHash> index;
            const std::size_t begin = b * block_size;
            const std::size_t end = std::min(states.size(), begin + block_size);
            // At the first state of a block, `last` is still default-built, so the i == begin test
            // forces a table lookup instead of trusting it.
            GroupKey last{};
            std::uint32_t last_group = 0;
            for (std::size_t i = begin; i < end; ++i) {
                const GroupKey key = key_of(states[i]);
                if (i == begin || !(key == last)) {
                    const auto [it, added] =
                        index.try_emplace(key, static_cast<std::uint32_t>(block_firsts[b].size()));
                    if (added) block_firsts[b].push_back(i);
                    last = key;
                    last_group = it->second;
                }
                group_[i] = last_group;
            }
        });
        // Runs serially in block order, so batch-wide numbers follow first appearance across the
        // whole span and a key seen in several blocks gets one number.
        std::unordered_map<GroupKey, std::uint32_t, GroupKeyHash> index;
        std::vector<const CartesianState*> first;
        renumbered_.resize(blocks);
        for (std::size_t b = 0; b < blocks; ++b) {
            for (const std::size_t i : block_firsts[b]) {
                const auto [it, added] = index.try_emplace(key_of(states[i]), static_cast<std::uint32_t>(first.size()));
                if (added) first.push_back(&states[i]);
                renumbered_[b].push_back(it->second);
            }
        }
        // Rotations are built only for the distinct groups. `first` points into `states`, so the
        // span must stay valid and unchanged until this call returns.
        rotations_ = parallel::parallel_map<std::expected<StateRotation, FrameError>>(first.size(), [&](std::size_t g) {
            return frames::state_rotation(first[g]->epoch, first[g]->reference_frame, target, priority);
        });
    }

    // The rotation of state i, or the failure to build it.
    [[nodiscard]] const std::expected<StateRotation, FrameError>& of(std::size_t i) const {
        // Two lookups: the state's block-local group number, then that block's map to the
        // batch-wide index into rotations_.
        return rotations_[renumbered_[i / block_size][group_[i]]];
    }

private:
    static GroupKey key_of(const CartesianState& s) {
        return {s.epoch.days, s.epoch.nanoseconds, s.epoch.time_system, s.reference_frame};
    }

    std::vector<std::uint32_t> group_;                   // per state, its key's number within its block
    std::vector<std::vector<std::uint32_t>> renumbered_;  // per block, its keys' numbers in the batch
    std::vector<std::expected<StateRotation, FrameError>> rotations_;
};

}  // namespace

std::expected<CartesianState, FrameError> CartesianState::to_reference_frame(ReferenceFrame target,
                                                                             PerformancePriority priority) const {
    // RIC is excluded from the same-frame shortcut, so a RIC state asked for RIC still goes
    // through a rotation.
    if (reference_frame == target && target != ReferenceFrame::RIC) return *this;
    const auto rotation = frames::state_rotation(epoch, reference_frame, target, priority);
    if (!rotation) return std::unexpected(rotation.error());
    return rotated(*this, *rotation, target);
}

parallel::WorkerArray<std::expected<CartesianState, FrameError>> to_reference_frame_batch(
    std::span<const CartesianState> states, ReferenceFrame target, PerformancePriority priority) {
    // Every rotation is built before any result is produced, and the lambda below only reads it.
    const BatchRotations rotations(states, target, priority);
    return parallel::WorkerArray<std::expected<CartesianState, FrameError>>::build(
        states.size(),
        [&](std::size_t i) -> std::expected<CartesianState, FrameError> {
            const CartesianState& s = states[i];
            // The same shortcut as to_reference_frame, so batch and single results agree.
            if (s.reference_frame == target && target != ReferenceFrame::RIC) return s;
            const auto& rotation = rotations.of(i);
            if (!rotation) return std::unexpected(rotation.error());
            return rotated(s, *rotation, target);
        },
        256);
}

std::vector<BatchFrameFailure> to_reference_frame_in_place(std::span<CartesianState> states, ReferenceFrame target,
                                                           PerformancePriority priority) {
    // Every rotation is finished inside the constructor, before any state is overwritten. The
    // group keys it reads through pointers into `states` are therefore never seen after a write.
    const BatchRotations rotations(states, target, priority);
    constexpr std::size_t block_size = BatchRotations::block_size;
    const std::size_t blocks = (states.size() + block_size - 1) / block_size;
    // One failure list per block lets the workers append without sharing a vector. Each block
    // handles its states in increasing index order.
    std::vector<std::vector<BatchFrameFailure>> failures(blocks);
    parallel::parallel_for(blocks, [&](std::size_t b) {
        const std::size_t end = std::min(states.size(), (b + 1) * block_size);
        for (std::size_t i = b * block_size; i < end; ++i) {
            CartesianState& s = states[i];
            if (s.reference_frame == target && target != ReferenceFrame::RIC) continue;
            const auto& rotation = rotations.of(i);
            if (!rotation) {
                failures[b].push_back({i, rotation.error()});
                continue;
            }
            s = rotated(s, *rotation, target);
        }
    });
    std::vector<BatchFrameFailure> out;
    // Blocks are joined in block order, so the failures come out in increasing index order.
    for (auto& block : failures) std::move(block.begin(), block.end(), std::back_inserter(out));
    return out;
}

// Only the position and, when present, the velocity reach frames::ric_rotation; a missing velocity
// is passed as an empty optional.
std::expected<frames::Matrix3, FrameError> ric_rotation_from_inertial(const CartesianState& state) {
    std::optional<frames::Vector3> v;
    if (state.velocity) v = state.velocity->to_eigen();
    return frames::ric_rotation(state.position.to_eigen(), v);
}

}  // namespace tarvelo::elements
