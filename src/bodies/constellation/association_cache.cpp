/*
 * Checks whether association over a window can read the members' cached states directly, first by
 * frame and then by each member's coverage. Members are walked in ascending key order and sorted
 * into three groups: spanning, decaying (only when the caller passes a list) and lacking. Lacking
 * members are dropped with a warning, unless nothing spans or decays, in which case the call
 * fails. Entries are appended to `decaying`, so any it already held also count toward the decay
 * warning and the failure test.
 */
#include "bodies/constellation/association_cache.hpp"

#include <fmt/format.h>

#include "bodies/constellation/member_dispatch.hpp"
#include "common/log.hpp"

namespace tarvelo::bodies {

std::expected<std::vector<std::string>, std::string> validate_association_cache(const Constellation& constellation,
                                                                                const ModifiedJulianDate& start,
                                                                                const ModifiedJulianDate& end,
                                                                                std::vector<DecayingMember>* decaying) {
    const auto teme = frames::ReferenceFrame::TEME;
    // The recorded cache frame decides on its own. Without one, every member's first state must be
    // TEME, and members with no cache or no states do not count against it.
    bool frame_ok = constellation.cache_frame ? *constellation.cache_frame == teme : true;
    if (!constellation.cache_frame) {
        for (const auto& [key, satellite] : constellation.satellites) {
            const auto& e = satellite.ephemeris;
            if (e && !e->states.empty() && e->states.front().reference_frame != teme) frame_ok = false;
        }
    }
    if (!frame_ok) {
        return std::unexpected(fmt::format("constellation ephemeris cache is not in TEME; association requires TEME "
                                           "states (re-cache with ReferenceFrame::TEME over {} to {})",
                                           start.to_iso(), end.to_iso()));
    }
    std::vector<std::string> spanning, lacking;
    for (auto& key : constellation.sorted_keys()) {
        const auto& e = constellation.satellites.at(key).ephemeris;
        // Uses only operator<, so this means first epoch <= start. For example, a cache from 100.0
        // to 101.0 starts by a window 100.5–100.8, and its last state at 101.0 also reaches the
        // end, so it spans.
        const bool from_start = e && !e->states.empty() && !(start < e->states.front().epoch);
        // The keys come from a fresh sorted copy, so moving them out is allowed. A cache that
        // stops short of `end` counts as decaying only if it ends at decay and a list was given;
        // otherwise it is lacking.
        if (from_start && !(e->states.back().epoch < end)) spanning.push_back(std::move(key));
        else if (from_start && e->ends_at_decay && decaying) decaying->push_back({std::move(key), e->states.back().epoch});
        else lacking.push_back(std::move(key));
    }
    if (decaying && !decaying->empty()) {
        std::vector<std::string> named;
        for (const auto& d : *decaying) named.push_back(fmt::format("{} (last state {})", d.key, d.last.to_iso()));
        TARVELO_WARN(dispatch::LOG_TARGET,
                     "{} satellites decay between {} and {}; each serves only the evidence up to its last state: {}",
                     decaying->size(), start.to_iso(), end.to_iso(), dispatch::named_members(std::move(named)));
    }
    // This also covers an empty constellation, which returns an empty list.
    if (lacking.empty()) return spanning;
    // Fails only when no member spans the window and none decays inside it.
    if (spanning.empty() && (!decaying || decaying->empty())) {
        TARVELO_DEBUG(dispatch::LOG_TARGET, "Association cache validation failed for {} satellites: {}",
                      lacking.size(), dispatch::named_members(lacking));
        return std::unexpected(fmt::format(
            "{} satellites missing valid ephemeris cache bounds for association range {} to {}", lacking.size(),
            start.to_iso(), end.to_iso()));
    }
    TARVELO_WARN(dispatch::LOG_TARGET,
                 "Left out {} satellites whose cached ephemeris does not span {} to {} (a decayed element set or a "
                 "failed propagation): {}",
                 lacking.size(), start.to_iso(), end.to_iso(), dispatch::named_members(lacking));
    return spanning;
}

}  // namespace tarvelo::bodies
