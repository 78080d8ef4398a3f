/*
 * Sorts the members by state source and runs each group through its batch propagator in turn: GP
 * sets through BatchSGP4, XP sets through BatchXP, then Gauss-Jackson 8 members through one
 * BatchIntegrator, unless the device is the CPU. Each group's rows reach hooks.take_rows as soon
 * as that group ends. Members no batch takes, and those the integrator batch gives back, are
 * returned for the one-by-one pass. A refused GP run returns at once, before XP or the integrator
 * runs.
 */
#include "bodies/constellation/member_dispatch.hpp"

#include <algorithm>
#include <cmath>

#include "common/log.hpp"
#include "parallel/pool.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"
#include "propagation/xp_batch/batch_xp.hpp"

namespace tarvelo::bodies::dispatch {

namespace {

using parallel::DevicePreference;

// Any preference other than GPU or Auto reads as plain CPU cores; the thread count is read from
// the pool on each call.
std::string device_text(DevicePreference device) {
    switch (device) {
        case DevicePreference::GPU: return "GPU";
        case DevicePreference::Auto: return fmt::format("{} CPU cores (auto)", parallel::get_thread_count());
        default: return fmt::format("{} CPU cores", parallel::get_thread_count());
    }
}

// Brings every entry's state to the window start (on the pool, with the batch's settings), so
// that each arc begins at the start as a cache must; an entry whose state cannot be brought
// there leaves the batch and is named in `failed` with the reason.
void start_at(propagation::BatchIntegrator& batch, const ModifiedJulianDate& start,
              std::vector<std::pair<std::string, std::string>>& failed) {
    const auto& roster = batch.roster();
    // When every entry already starts at the window start, states_at and the rebuilt batch are
    // skipped.
    if (std::ranges::all_of(roster, [&](const auto& e) { return e.initial_state.epoch == start; })) return;
    auto states = batch.states_at(start);
    // states[i] belongs to roster[i], so both are walked by one index; only entries that reached
    // the start enter the new batch, which keeps the batch's settings.
    propagation::BatchIntegrator aligned(batch.settings());
    for (std::size_t i = 0; i < roster.size(); ++i) {
        if (!states[i]) {
            failed.emplace_back(roster[i].satellite_id, states[i].error().message());
            continue;
        }
        aligned.add_satellite({std::move(*states[i]), roster[i].satellite_id, roster[i].properties});
    }
    batch = std::move(aligned);
}

}  // namespace

// Sorts its own copy, so the list does not depend on the order the caller gathered the keys in;
// seven keys give the five smallest, then ", ...".
std::string named_members(std::vector<std::string> keys) {
    constexpr std::size_t named = 5;
    std::ranges::sort(keys);
    std::string list;
    for (std::size_t i = 0; i < std::min(named, keys.size()); ++i) list += (i ? ", " : "") + keys[i];
    if (keys.size() > named) list += ", ...";
    return list;
}

bool join_integrator_batch(std::optional<propagation::BatchIntegrator>& batch, const std::string& key,
                           const Satellite& member) {
    const auto& settings = member.integrator.settings();
    // The first member to arrive fixes the batch's settings, and each later member is compared
    // against those.
    if (!batch) batch.emplace(settings);
    const auto& first = batch->settings();
    const auto& a = first.force_model;
    const auto& b = settings.force_model;
    // Tolerances, priority, tides, adaptive gravity, atmosphere radius, central body and frame
    // priority are not compared: the batch runs everyone with the first member's.
    const bool joins = first.integrator_type == settings.integrator_type &&
                       std::abs(first.step_size - settings.step_size) <= 1e-9 && a.gravity_model == b.gravity_model &&
                       a.gravity_order == b.gravity_order && a.include_drag == b.include_drag &&
                       a.drag_model == b.drag_model && a.use_srp == b.use_srp && a.use_shadow == b.use_shadow &&
                       a.third_bodies == b.third_bodies && a.ephemeris_source == b.ephemeris_source;
    // The member enters with its state at its own epoch; start_at in run_batches later brings it
    // to the window start.
    if (joins) batch->add_satellite({*member.cartesian_state, key, member.properties()});
    return joins;
}

std::expected<std::vector<LeftMember>, propagation::PropagationError> run_batches(
    std::span<const Member> members, const propagation::BatchWindow& window, const Hooks& hooks) {
    std::vector<propagation::BatchSGP4Input> gp;
    std::vector<std::pair<std::string, const propagation::SGP4*>> xp;
    std::vector<const Member*> others;
    for (const auto& member : members) {
        // The if-else chain puts each member in exactly one of gp, xp or others.
        const Satellite& s = *member.second;
        if (is_gp_member(s)) gp.push_back(propagation::BatchSGP4Input::of(member.first, &*s.sgp4));
        else if (is_xp_member(s)) xp.emplace_back(member.first, &*s.sgp4);
        else others.push_back(&member);
    }
    const std::string devices = device_text(window.device);

    if (!gp.empty()) {
        TARVELO_INFO(LOG_TARGET, "Dispatching {} TLEs for SGP4 propagation with {}", gp.size(), devices);
        const auto t0 = std::chrono::steady_clock::now();
        auto run = propagation::BatchSGP4(gp).propagate_states(window);
        if (run.refusal) return std::unexpected(std::move(*run.refusal));
        // Only the ids of successful runs are passed, and they are gathered before to_ephemerides
        // consumes run, so the hook can free old caches first.
        if (hooks.before_gp_ephemerides) {
            std::vector<std::string> ok;
            for (const auto& r : run.results)
                if (!std::holds_alternative<propagation::PropagationError>(r.outcome)) ok.push_back(r.id);
            hooks.before_gp_ephemerides(ok);
        }
        auto rows = std::move(run).to_ephemerides();
        hooks.take_rows(MemberGroup::GP, rows);
        TARVELO_INFO(LOG_TARGET, "Propagated {} TLEs with SGP4 in {:.3}s", gp.size(), seconds_since(t0));
    }

    if (!xp.empty()) {
        TARVELO_INFO(LOG_TARGET, "Dispatching {} TLEs for XP propagation with {}", xp.size(), devices);
        const auto t0 = std::chrono::steady_clock::now();
        auto rows = propagation::BatchXP::create(xp).propagate(window);
        hooks.take_rows(MemberGroup::XP, rows);
        TARVELO_INFO(LOG_TARGET, "Propagated {} TLEs with XP in {:.3}s", xp.size(), seconds_since(t0));
    }

    std::vector<LeftMember> rest;
    // The batch integrator runs only where a GPU may take it; on the CPU the one-by-one pass
    // over a shared force table is as fast.
    std::optional<propagation::BatchIntegrator> batch;
    // A candidate whose settings differ from the batch's goes to the one-by-one pass with no
    // failure reason.
    for (const auto* member : others) {
        if (window.device != DevicePreference::CPU && is_batch_integrator_candidate(*member->second) &&
            join_integrator_batch(batch, member->first, *member->second))
            continue;
        rest.push_back({member, std::nullopt});
    }
    if (batch) {
        const std::size_t joined = batch->roster().size();
        TARVELO_INFO(LOG_TARGET, "Dispatching {} vectors for numerical propagation via BatchIntegrator (device={})",
                     joined, devices);
        const auto t0 = std::chrono::steady_clock::now();
        // Ids given back are keys that join_integrator_batch took from others, so the lookup
        // searches others.
        const auto give_back = [&](const std::string& id, std::string text) {
            TARVELO_DEBUG(LOG_TARGET, "BatchIntegrator failed for {}: {}", id, text);
            const auto it = std::ranges::find_if(others, [&](const Member* m) { return m->first == id; });
            rest.push_back({*it, std::move(text)});
        };
        std::vector<std::pair<std::string, std::string>> unaligned;
        start_at(*batch, window.start, unaligned);
        for (auto& [id, text] : unaligned) give_back(id, std::move(text));
        std::vector<propagation::BatchOutcome> rows;
        for (auto& r : batch->propagate_ephemeris(window)) {
            // A successful arc that does not span the whole window is also given back, with a
            // fixed message.
            if (r.outcome && arc_covers(*r.outcome, window.start, window.end)) {
                rows.push_back(std::move(r));
                continue;
            }
            give_back(r.satellite_id, r.outcome ? "BatchIntegrator ephemeris did not cover requested window"
                                                : r.outcome.error().message());
        }
        TARVELO_INFO(LOG_TARGET, "BatchIntegrator populated {} / {} satellites in {:.3}s", rows.size(),
                     joined, seconds_since(t0));
        hooks.take_rows(MemberGroup::BatchIntegrated, rows);
        // Members the batch gave back keep their input order.
        std::ranges::sort(rest, {}, [&](const LeftMember& m) { return m.member - members.data(); });
    }
    // When no batch ran, rest is already in input order, since others was filled in input order.
    return rest;
}

}  // namespace tarvelo::bodies::dispatch
