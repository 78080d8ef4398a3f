// Every member's state at one epoch, computed in parallel from the read-only state query.
#include <variant>

#include "bodies/constellation/constellation.hpp"
#include "bodies/constellation/member_dispatch.hpp"
#include "common/log.hpp"
#include "frames/teme_frame_transform.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {

namespace {

// A member's state under its key, or the text of its failure.
using Outcome = std::variant<CartesianState, std::string>;

// Copies pointers to each key and member out of the map so the pool can reach them by index. The
// map must not change during the call, because collect walks it in the same order to match
// outcomes. body runs concurrently on pool threads.
template <typename Body>
std::vector<Outcome> per_member(const std::unordered_map<std::string, Satellite>& satellites, Body&& body) {
    std::vector<std::pair<const std::string*, const Satellite*>> work;
    work.reserve(satellites.size());
    for (const auto& [key, member] : satellites) work.emplace_back(&key, &member);
    return parallel::parallel_map<Outcome>(work.size(),
                                           [&](std::size_t i) { return body(*work[i].first, *work[i].second); });
}

// The states under their keys (outcomes in map order); each failure goes to `skip`.
template <typename Skip>
std::pair<std::unordered_map<std::string, CartesianState>, std::size_t> collect(
    const std::unordered_map<std::string, Satellite>& satellites, const std::vector<Outcome>& outcomes, Skip&& skip) {
    // Walks the map in the iteration order per_member used, so outcomes[i] is the outcome of the
    // i-th entry. This holds only while the map is unchanged between the two calls.
    std::unordered_map<std::string, CartesianState> states;
    std::size_t skipped = 0;
    std::size_t i = 0;
    for (const auto& [key, member] : satellites) {
        const auto& outcome = outcomes[i++];
        if (const auto* state = std::get_if<CartesianState>(&outcome)) {
            states.emplace(key, *state);
        } else {
            ++skipped;
            // The failure text goes to the caller's skip callback, and the member is left out of
            // the result map.
            skip(std::get<std::string>(outcome));
        }
    }
    return {std::move(states), skipped};
}

}  // namespace

std::unordered_map<std::string, CartesianState> Constellation::get_states_at_epoch(
    const ModifiedJulianDate& epoch) const {
    const auto iso = epoch.to_iso();
    TARVELO_INFO(dispatch::LOG_TARGET, "Computing states for {} satellites at epoch {}", satellites.size(), iso);
    // Member failures never fail the call: they are dropped, counted and logged, and the summary
    // becomes a warning when any was skipped.
    const auto outcomes = per_member(satellites, [&](const std::string&, const Satellite& member) -> Outcome {
        auto state = member.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
        if (!state) return state.error().message();
        return *state;
    });
    auto [states, skipped] = collect(satellites, outcomes, [](const std::string& failure) {
        TARVELO_DEBUG(dispatch::LOG_TARGET, "Skipped satellite in states-at-epoch: {}", failure);
    });
    if (skipped == 0)
        TARVELO_INFO(dispatch::LOG_TARGET, "States-at-epoch complete: {}/{} satellites succeeded at {}", states.size(),
                     satellites.size(), iso);
    else
        TARVELO_WARN(dispatch::LOG_TARGET, "States-at-epoch complete: {}/{} satellites succeeded at {}, {} skipped",
                     states.size(), satellites.size(), iso, skipped);
    return states;
}

std::expected<std::unordered_map<std::string, CartesianState>, std::string>
Constellation::get_states_at_epoch_in_frame(const ModifiedJulianDate& epoch, frames::ReferenceFrame frame) const {
    // The transform depends only on the epoch and the target frame, so it is built once for all
    // members. If it cannot be built, the whole call fails; member failures later only skip that
    // member.
    const auto transform = frames::TEMEFrameTransform::create(epoch, frame);
    if (!transform) {
        if (transform.error().kind == frames::FrameError::Kind::UnsupportedFrame)
            return std::unexpected(fmt::format("TEMEFrameTransform does not support target frame {}", to_string(frame)));
        return std::unexpected(std::string(transform.error().message()));  // already names the missing EOP data
    }
    // With an identity transform the TEME state is returned as it is, and a missing velocity is no
    // failure.
    const bool identity = transform->kind() == frames::TEMEFrameTransform::Kind::Identity;
    const auto outcomes = per_member(satellites, [&](const std::string& key, const Satellite& member) -> Outcome {
        auto state = member.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
        if (!state) return state.error().message();
        if (identity) return *state;
        // Any other transform maps position and velocity together, so a state without velocity is
        // a failure for that member.
        if (!state->velocity)
            return fmt::format("satellite {} TEME state has no velocity for frame {}", key, to_string(frame));
        frames::Vector3 r, v;
        transform->apply(state->position.to_eigen(), state->velocity->to_eigen(), r, v);
        // The rebuilt state keeps the epoch and is tagged with the target frame.
        return CartesianState{epoch, elements::CartesianVector::from_eigen(r), elements::CartesianVector::from_eigen(v),
                              std::nullopt, frame};
    });
    const auto frame_name = to_string(frame);
    auto [states, skipped] = collect(satellites, outcomes, [&](const std::string& failure) {
        TARVELO_DEBUG(dispatch::LOG_TARGET, "Skipped satellite in states-at-epoch (frame {}): {}", frame_name, failure);
    });
    if (skipped == 0)
        TARVELO_INFO(dispatch::LOG_TARGET, "States-at-epoch (frame {}): {}/{} satellites succeeded", frame_name,
                     states.size(), satellites.size());
    else
        TARVELO_WARN(dispatch::LOG_TARGET, "States-at-epoch (frame {}): {}/{} satellites succeeded, {} skipped",
                     frame_name, states.size(), satellites.size(), skipped);
    return states;
}

}  // namespace tarvelo::bodies
