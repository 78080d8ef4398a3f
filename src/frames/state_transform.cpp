#include "frames/state_transform.hpp"

#include <unordered_map>

#include "frames/epoch_values.hpp"
#include "frames/gcrs.hpp"
#include "frames/itrf.hpp"
#include "frames/j2000.hpp"
#include "frames/ric.hpp"
#include "frames/teme.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::frames {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using Rotation = std::expected<StateRotation, FrameError>;

Rotation eop_failure(const eop::EopError& e) { return std::unexpected(FrameError::earth_orientation(e.message())); }

Rotation inverted(Rotation r) {
    if (r) return r->inverse();
    return r;
}

Rotation teme_to_itrf(const ModifiedJulianDate& epoch) {
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return eop_failure(utc.error());
    const auto e = finals1980_epoch_values(float_mjd(*utc));
    if (!e) return eop_failure(e.error());
    return teme::to_itrf_rotation(e->mjd_ut1, e->xp, e->yp);
}

Rotation teme_to_pef(const ModifiedJulianDate& epoch) {
    const auto ut1 = epoch.to_system(time::TimeSystem::UT1);
    if (!ut1) return eop_failure(ut1.error());
    return teme::to_pef_rotation(float_mjd(*ut1));
}

// The rotation from `from` into ITRF, the hub of indirect pairs.
Rotation to_itrf(const ModifiedJulianDate& epoch, ReferenceFrame from, PerformancePriority priority) {
    switch (from) {
        case ReferenceFrame::ITRF: return StateRotation{};
        case ReferenceFrame::TEME: return teme_to_itrf(epoch);
        case ReferenceFrame::PEF: return inverted(itrf::to_pef_rotation(epoch));
        case ReferenceFrame::GCRS: return gcrs::to_itrf_rotation(epoch, priority);
        case ReferenceFrame::J2000: {
            const auto gcrs = gcrs::to_itrf_rotation(epoch, priority);
            if (!gcrs) return gcrs;
            return StateRotation::fixed(gcrs_to_j2000_bias().transpose()).then(*gcrs);
        }
        case ReferenceFrame::RIC: break;
    }
    return std::unexpected(FrameError::unsupported_pair(from, ReferenceFrame::ITRF));
}

// The pairs joined directly other than those through ITRF, or nothing.
std::optional<Rotation> direct(const ModifiedJulianDate& epoch, ReferenceFrame from, ReferenceFrame to) {
    using F = ReferenceFrame;
    const auto is = [&](F a, F b) { return from == a && to == b; };
    if (is(F::TEME, F::PEF)) return teme_to_pef(epoch);
    if (is(F::PEF, F::TEME)) return inverted(teme_to_pef(epoch));
    if (is(F::J2000, F::TEME)) return j2000::to_teme_rotation(epoch);
    if (is(F::TEME, F::J2000)) return inverted(j2000::to_teme_rotation(epoch));
    if (is(F::GCRS, F::J2000)) return StateRotation::fixed(gcrs_to_j2000_bias());
    if (is(F::J2000, F::GCRS)) return StateRotation::fixed(gcrs_to_j2000_bias().transpose());
    return std::nullopt;
}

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
    const Vector3 r = state.position.to_eigen();
    out.position = CartesianVector::from_eigen(rotation.position(r));
    if (state.velocity) out.velocity = CartesianVector::from_eigen(rotation.velocity(r, state.velocity->to_eigen()));
    if (state.acceleration) out.acceleration = CartesianVector::from_eigen(rotation.rotation * state.acceleration->to_eigen());
    out.reference_frame = target;
    return out;
}

}  // namespace

std::expected<StateRotation, FrameError> state_rotation(const ModifiedJulianDate& epoch, ReferenceFrame from,
                                                        ReferenceFrame to, PerformancePriority priority) {
    if (from == ReferenceFrame::RIC || to == ReferenceFrame::RIC)
        return std::unexpected(FrameError::unsupported_pair(from, to));
    if (from == to) return StateRotation{};
    if (auto d = direct(epoch, from, to)) return *d;
    const auto in = to_itrf(epoch, from, priority);
    if (!in) return in;
    const auto out = to_itrf(epoch, to, priority);
    if (!out) return out;
    return in->then(out->inverse());
}

std::expected<CartesianState, FrameError> to_reference_frame(const CartesianState& state, ReferenceFrame target,
                                                             PerformancePriority priority) {
    if (state.reference_frame == target && target != ReferenceFrame::RIC) return state;
    const auto rotation = state_rotation(state.epoch, state.reference_frame, target, priority);
    if (!rotation) return std::unexpected(rotation.error());
    return rotated(state, *rotation, target);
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
        return state_rotation(first[g]->epoch, first[g]->reference_frame, target, priority);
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

std::expected<Matrix3, FrameError> ric_rotation_from_inertial(const CartesianState& state) {
    std::optional<Vector3> v;
    if (state.velocity) v = state.velocity->to_eigen();
    return ric_rotation(state.position.to_eigen(), v);
}

}  // namespace tarvelo::frames

namespace tarvelo::elements {
std::expected<CartesianState, frames::FrameError> CartesianState::to_reference_frame(
    frames::ReferenceFrame target, PerformancePriority priority) const {
    return frames::to_reference_frame(*this, target, priority);
}
}  // namespace tarvelo::elements
