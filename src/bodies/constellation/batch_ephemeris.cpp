// Ephemerides of many members for reports, routed by state source like the cache fill but
// written into the result instead of the members.
#include <algorithm>

#include "bodies/constellation/constellation.hpp"
#include "bodies/constellation/member_routing.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"
#include "propagation/xp_batch/batch_xp.hpp"

namespace tarvelo::bodies {

namespace {

using namespace routing;
using Member = std::pair<std::string, const Satellite*>;

template <typename Outcome>
MemberEphemeris entry_of(std::string key, Outcome&& outcome) {
    if (auto* ephemeris = std::get_if<elements::Ephemeris>(&outcome)) return {std::move(key), std::move(*ephemeris)};
    return {std::move(key), std::get<PropagationError>(outcome).message()};
}

bool is_teme_arc(const elements::Ephemeris& e) {
    return !e.states.empty() && e.states.front().reference_frame == frames::ReferenceFrame::TEME;
}

}  // namespace

std::vector<MemberEphemeris> Constellation::batch_ephemeris(std::span<const Member> members,
                                                            const ModifiedJulianDate& start,
                                                            const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                            DevicePreference device) {
    constexpr auto TEME = frames::ReferenceFrame::TEME;
    std::vector<propagation::BatchSGP4Input> gp;
    std::vector<std::pair<std::string, const propagation::SGP4*>> xp;
    std::vector<const Member*> integrated;
    for (const auto& member : members) {
        const Satellite& s = *member.second;
        if (is_gp_member(s)) gp.push_back(propagation::BatchSGP4Input::of(member.first, &*s.sgp4));
        else if (is_xp_member(s)) xp.emplace_back(member.first, &*s.sgp4);
        else integrated.push_back(&member);
    }
    TARVELO_INFO(LOG_TARGET, "Ephemeris dispatch: {} GP, {} XP, {} integrator satellites", gp.size(), xp.size(),
                 integrated.size());
    std::vector<MemberEphemeris> out;
    out.reserve(members.size());
    if (!gp.empty())
        for (auto& r : propagation::BatchSGP4(gp).propagate(start, end, step, device, TEME))
            out.push_back(entry_of(std::move(r.id), std::move(r.outcome)));
    if (!xp.empty())
        for (auto& r : propagation::BatchXP::create(xp).propagate(start, end, step, TEME, device))
            out.push_back(entry_of(std::move(r.satellite_id), std::move(r.outcome)));
    if (integrated.empty()) return out;

    std::vector<const Member*> rest;
    if (device == DevicePreference::CPU) {
        rest = integrated;
    } else {
        std::optional<propagation::BatchIntegrator> batch;
        for (const auto* member : integrated)
            if (!is_batch_integrator_candidate(*member->second) ||
                !join_integrator_batch(batch, member->first, *member->second))
                rest.push_back(member);
        if (batch) {
            TARVELO_INFO(LOG_TARGET, "Dispatching {} vectors for report ephemeris via BatchIntegrator (device={})",
                         batch->roster().size(), to_string(device));
            const auto t0 = std::chrono::steady_clock::now();
            auto results = batch->propagate_ephemeris(start, end, step, TEME, device);
            TARVELO_INFO(LOG_TARGET, "BatchIntegrator computed {} report ephemerides in {:.3}s", results.size(),
                         seconds_since(t0));
            for (auto& r : results) {
                if (r.outcome && arc_covers(*r.outcome, start, end)) {
                    out.push_back({std::move(r.satellite_id), std::move(*r.outcome)});
                    continue;
                }
                std::string text = r.outcome ? "BatchIntegrator ephemeris did not cover requested window"
                                             : r.outcome.error().message();
                if (device == DevicePreference::GPU) {
                    out.push_back({std::move(r.satellite_id), std::move(text)});
                } else {
                    TARVELO_DEBUG(LOG_TARGET, "BatchIntegrator failed for {}: {}", r.satellite_id, text);
                    const auto it = std::ranges::find_if(integrated, [&](const Member* m) { return m->first == r.satellite_id; });
                    rest.push_back(*it);
                }
            }
            // Retried members keep the order of the group.
            std::ranges::sort(rest, {}, [&](const Member* m) { return std::ranges::find(integrated, m) - integrated.begin(); });
        }
        if (device == DevicePreference::GPU) {
            for (const auto* member : rest) out.push_back({member->first, "explicit GPU propagation did not handle satellite"});
            return out;
        }
    }
    auto computed = parallel::parallel_map<MemberEphemeris>(rest.size(), [&](std::size_t i) -> MemberEphemeris {
        auto copy = rest[i]->second->clone_for_window(start, end);
        auto cached = copy.cache_ephemeris(start, end, step, TEME);
        if (!cached) return {rest[i]->first, cached.error().message()};
        return {rest[i]->first, elements::Ephemeris(**cached)};
    });
    std::ranges::move(computed, std::back_inserter(out));
    return out;
}

std::vector<ServedEphemeris> Constellation::get_ephemeris(const ModifiedJulianDate& start,
                                                          const ModifiedJulianDate& end,
                                                          const time::TimeSpan& step) const {
    const bool window = cache_start && cache_end && *cache_start <= start && end <= *cache_end;
    const bool teme = cache_frame == frames::ReferenceFrame::TEME ||
                      (!cache_frame && std::ranges::all_of(satellites, [](const auto& m) {
                           const auto& e = m.second.ephemeris;
                           return !e || e->states.empty() || is_teme_arc(*e);
                       }));
    const bool every_member_covered = std::ranges::all_of(
        satellites, [&](const auto& m) { return ephemeris_covers(m.second.ephemeris.get(), start, end); });
    std::vector<ServedEphemeris> served;
    served.reserve(satellites.size());
    if (window && teme && every_member_covered) {
        for (const auto& [key, member] : satellites) served.push_back({key, member.ephemeris});
        return served;
    }
    if (has_non_teme_covering_cache(start, end))
        TARVELO_WARN(LOG_TARGET,
                     "Constellation {} ephemeris cache covers the report window but is not in TEME; the bulk-ephemeris "
                     "/ plot / coverage / placement reports return TEME, so the covering non-TEME cache is not served "
                     "and the window is re-propagated in TEME and discarded on every call. Re-cache the constellation "
                     "in ReferenceFrame::TEME to serve it directly.",
                     id);
    std::vector<Member> members;
    for (const auto& [key, member] : satellites) members.emplace_back(key, &member);
    for (auto& entry : batch_ephemeris(members, start, end, step, DevicePreference::Auto)) {
        if (auto* e = std::get_if<elements::Ephemeris>(&entry.outcome)) served.push_back({entry.key, std::move(*e)});
        else served.push_back({entry.key, std::get<std::string>(entry.outcome)});
    }
    return served;
}

std::vector<std::shared_ptr<const elements::Ephemeris>> Constellation::collect_ephemerides(
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step) const {
    auto served = get_ephemeris(start, end, step);
    std::vector<std::pair<std::string, std::shared_ptr<const elements::Ephemeris>>> ok;
    std::size_t skipped = 0;
    for (auto& entry : served) {
        if (auto* failure = std::get_if<std::string>(&entry.outcome)) {
            ++skipped;
            TARVELO_DEBUG(LOG_TARGET, "Skipped satellite in ephemeris generation: {}", *failure);
        } else if (auto* cached = std::get_if<ServedEphemeris::Cached>(&entry.outcome)) {
            ok.emplace_back(entry.key, *cached);
        } else {
            ok.emplace_back(entry.key, std::make_shared<const elements::Ephemeris>(
                                           std::move(std::get<elements::Ephemeris>(entry.outcome))));
        }
    }
    if (skipped)
        TARVELO_WARN(LOG_TARGET, "Ephemeris generation: {}/{} satellites succeeded, {} skipped", ok.size(),
                     served.size(), skipped);
    else
        TARVELO_INFO(LOG_TARGET, "Ephemeris generation: {}/{} satellites succeeded", ok.size(), served.size());
    std::ranges::sort(ok, {}, &decltype(ok)::value_type::first);
    std::vector<std::shared_ptr<const elements::Ephemeris>> out;
    for (auto& [key, e] : ok) out.push_back(std::move(e));
    return out;
}

}  // namespace tarvelo::bodies
