// Filling every member's cache: element sets in one batch per theory, numerically integrated
// members in one GPU batch when a GPU may be used, and the rest one by one on the pool over
// one shared force table.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include "bodies/constellation/constellation.hpp"
#include "bodies/constellation/member_routing.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"
#include "propagation/integrator/force_table.hpp"
#include "propagation/integrator/gauss_jackson8.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"
#include "propagation/xp_batch/batch_xp.hpp"

namespace tarvelo::bodies {

namespace {

using namespace routing;
using Clock = std::chrono::steady_clock;
using Ids = std::unordered_set<std::string>;

bool is_numerical_member(const Satellite& s) {
    return (!s.sgp4 || s.sgp4->is_xp()) && (!s.tle || !gp_type(*s.tle)) && is_batch_integrator_candidate(s);
}

std::string device_text(DevicePreference device) {
    switch (device) {
        case DevicePreference::GPU: return "GPU";
        case DevicePreference::Auto: return fmt::format("{} CPU cores (auto)", parallel::get_thread_count());
        default: return fmt::format("{} CPU cores", parallel::get_thread_count());
    }
}

using Retired = std::vector<std::shared_ptr<const elements::Ephemeris>>;

// The member's previous cache goes to `retired`, to be released with the others at once.
void install(Satellite& member, elements::Ephemeris ephemeris, Retired& retired) {
    retired.push_back(std::exchange(member.ephemeris, std::make_shared<const elements::Ephemeris>(std::move(ephemeris))));
}

// A catalogue's previous caches can hold gigabytes: freed on the pool, not on this thread.
void release(Retired& retired) {
    parallel::parallel_for(retired.size(), [&](std::size_t i) { retired[i].reset(); });
    retired.clear();
}

// Start of the shared force table: on the grid of the first state epoch, at least four steps
// before both that epoch and the window start.
ModifiedJulianDate force_table_start(const std::optional<CartesianState>& reference, const ModifiedJulianDate& start,
                                     double h) {
    if (!reference) return start;
    const auto& e = reference->epoch;
    const auto s = start.to_system(e.time_system);
    if (!s) return start;  // no time tables: the window start serves
    const auto d = elements::seconds_between(*s, e).value_or(0.0);
    double k = 4.0;
    if (d > 0.0) k = std::min(std::ceil(d / h) + 4.0, 9.0e15);
    return e.add_span(time::TimeSpan::from_seconds(-k * h));
}

// Names the members removed for failing to propagate: a count alone leaves the user to diff
// the key sets to find them.
void warn_removed(std::vector<std::string> keys) {
    constexpr std::size_t named = 5;
    std::ranges::sort(keys);
    std::string list;
    for (std::size_t i = 0; i < std::min(named, keys.size()); ++i) list += (i ? ", " : "") + keys[i];
    if (keys.size() > named) list += ", ...";
    TARVELO_WARN(LOG_TARGET, "Removed {} satellites whose propagation failed: {}", keys.size(), list);
}

}  // namespace

void Constellation::cache_ephemeris(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                    const time::TimeSpan& step, frames::ReferenceFrame frame, bool purge_on_fail,
                                    DevicePreference device) {
    const auto record_window = [&](const ModifiedJulianDate& s, const ModifiedJulianDate& e) {
        cache_start = s;
        cache_end = e;
        cache_step = step;
        cache_frame = frame;
        cache_device = device;
    };

    // Frame-flip restore: the parked caches answer a request that matches them exactly.
    if (frame_flip_snapshot) {
        const auto& parked = *frame_flip_snapshot;
        const bool matches = parked.frame == frame && parked.start == start && parked.end == end &&
                             parked.device == device && parked.step == step &&
                             parked.ephemerides.size() == satellites.size() &&
                             std::ranges::all_of(satellites, [&](const auto& m) {
                                 return parked.ephemerides.contains(m.first);
                             });
        if (matches) {
            auto current = take_frame_flip_snapshot();
            auto old = std::move(*frame_flip_snapshot);
            frame_flip_snapshot.reset();
            for (auto& [key, member] : satellites) member.ephemeris = old.ephemerides.at(key);
            record_window(old.start, old.end);
            frame_flip_snapshot = std::move(current);
            return;
        }
    }
    if (cache_frame != frame) frame_flip_snapshot = take_frame_flip_snapshot();

    const auto t0 = Clock::now();
    TARVELO_INFO(LOG_TARGET, "Dispatching {} satellites for ephemeris propagation", satellites.size());
    Ids dispatched;
    std::vector<std::string> purged;
    Retired retired;

    // GP batch.
    std::vector<propagation::BatchSGP4Input> gp;
    for (const auto& [key, member] : satellites) {
        if (!is_gp_member(member)) continue;
        gp.push_back(propagation::BatchSGP4Input::of(key, &*member.sgp4));
        dispatched.insert(key);
    }
    const std::string devices = device_text(device);
    if (!gp.empty()) {
        TARVELO_INFO(LOG_TARGET, "Dispatching {} TLEs for SGP4 propagation with {}", gp.size(), devices);
        const auto phase = Clock::now();
        auto run = propagation::BatchSGP4(gp).propagate_states(start, end, step, device, frame);
        // A member whose run succeeded drops its previous cache before the new one is built,
        // so the new caches reuse that memory rather than doubling the peak.
        for (const auto& entry : run.results)
            if (!std::holds_alternative<propagation::PropagationError>(entry.outcome))
                retired.push_back(std::move(satellites.at(entry.id).ephemeris));
        release(retired);
        for (auto& entry : std::move(run).to_ephemerides()) {
            if (auto* ephemeris = std::get_if<elements::Ephemeris>(&entry.outcome)) {
                install(satellites.at(entry.id), std::move(*ephemeris), retired);
            } else if (purge_on_fail) {
                purged.push_back(entry.id);
                dispatched.erase(entry.id);
            }
        }
        release(retired);
        TARVELO_INFO(LOG_TARGET, "Propagated {} TLEs with SGP4 in {:.3}s", gp.size(), seconds_since(phase));
    }

    // XP batch.
    std::vector<std::pair<std::string, const propagation::SGP4*>> xp;
    for (const auto& [key, member] : satellites)
        if (!dispatched.contains(key) && is_xp_member(member)) xp.emplace_back(key, &*member.sgp4);
    if (!xp.empty()) {
        for (const auto& [key, propagator] : xp) dispatched.insert(key);
        TARVELO_INFO(LOG_TARGET, "Dispatching {} TLEs for XP propagation with {}", xp.size(), devices);
        const auto phase = Clock::now();
        auto results = propagation::BatchXP::create(xp).propagate(start, end, step, frame, device);
        for (auto& entry : results) {
            if (auto* ephemeris = std::get_if<elements::Ephemeris>(&entry.outcome)) {
                install(satellites.at(entry.satellite_id), std::move(*ephemeris), retired);
                continue;
            }
            const auto text = std::get<PropagationError>(entry.outcome).message();
            if (purge_on_fail) {
                TARVELO_WARN(LOG_TARGET, "XP cache_ephemeris failed for {}; purging: {}", entry.satellite_id, text);
                purged.push_back(entry.satellite_id);
            } else {
                TARVELO_WARN(LOG_TARGET, "XP cache_ephemeris failed for {}: {}", entry.satellite_id, text);
            }
        }
        TARVELO_INFO(LOG_TARGET, "Propagated {} TLEs with XP in {:.3}s", xp.size(), seconds_since(phase));
    }
    release(retired);
    for (const auto& key : purged) satellites.erase(key);

    // Numerical batch: only where a GPU may take it.
    if (device != DevicePreference::CPU) {
        std::optional<propagation::BatchIntegrator> batch;
        for (const auto& [key, member] : satellites) {
            if (dispatched.contains(key) || !is_numerical_member(member)) continue;
            (void)join_integrator_batch(batch, key, member);
        }
        if (batch) {
            const auto size = batch->roster().size();
            TARVELO_INFO(LOG_TARGET, "Dispatching {} vectors for numerical propagation via BatchIntegrator (device={})",
                         size, device == DevicePreference::GPU ? "GPU" : "Auto");
            const auto phase = Clock::now();
            std::size_t populated = 0;
            for (auto& entry : batch->propagate_ephemeris(start, end, step, frame, device)) {
                if (!entry.outcome) {
                    TARVELO_DEBUG(LOG_TARGET, "BatchIntegrator failed for {}: {}", entry.satellite_id,
                                  entry.outcome.error().message());
                } else if (!arc_covers(*entry.outcome, start, end)) {
                    TARVELO_DEBUG(LOG_TARGET, "BatchIntegrator arc for {} did not cover requested window",
                                  entry.satellite_id);
                } else {
                    install(satellites.at(entry.satellite_id), std::move(*entry.outcome), retired);
                    dispatched.insert(entry.satellite_id);
                    ++populated;
                }
            }
            TARVELO_INFO(LOG_TARGET, "BatchIntegrator populated {} / {} satellites in {:.3}s", populated, size,
                         seconds_since(phase));
        }
    }

    std::vector<std::string> rest;
    for (const auto& [key, member] : satellites)
        if (!dispatched.contains(key)) rest.push_back(key);
    if (device == DevicePreference::GPU && !rest.empty()) {
        TARVELO_WARN(LOG_TARGET, "{} satellites were not cached because explicit GPU propagation did not handle them",
                     rest.size());
        if (purge_on_fail)
            for (const auto& key : rest) satellites.erase(key), purged.push_back(key);
        rest.clear();
    }

    if (!rest.empty()) {
        // One force table for the whole pass, at the finest Gauss-Jackson 8 step any member needs.
        const double cap = std::abs(satellites.at(rest.front()).integrator.settings().step_size);
        double h = std::numeric_limits<double>::infinity();
        std::optional<CartesianState> reference;
        for (const auto& key : rest) {
            const auto& state = satellites.at(key).cartesian_state;
            if (!state) continue;
            if (!reference) reference = state;
            if (!state->velocity) continue;
            const double s = propagation::gauss_jackson8_step_size(state->position.to_eigen(),
                                                                   state->velocity->to_eigen(), cap);
            if (std::isfinite(s) && s > 0.0) h = std::min(h, s);
        }
        if (!std::isfinite(h)) h = cap;
        h = std::max(h, 1.0);
        auto table = propagation::precompute_force_tables(force_table_start(reference, start, h), end, h);
        std::vector<Satellite*> pass;
        for (const auto& key : rest) pass.push_back(&satellites.at(key));
        for (auto* member : pass) member->integrator.set_force_table(table ? *table : nullptr);

        TARVELO_INFO(LOG_TARGET, "Dispatching {} vectors for numerical propagation with {} CPU cores", pass.size(),
                     parallel::get_thread_count());
        const auto phase = Clock::now();
        const auto failed = parallel::parallel_map<char>(pass.size(), [&](std::size_t i) -> char {
            return pass[i]->cache_ephemeris(start, end, step, frame) ? 0 : 1;
        });
        TARVELO_INFO(LOG_TARGET, "Propagated {} satellites numerically in {:.3}s", pass.size(), seconds_since(phase));
        for (std::size_t i = 0; i < pass.size(); ++i) pass[i]->integrator.set_force_table(nullptr);
        if (purge_on_fail)
            for (std::size_t i = 0; i < rest.size(); ++i)
                if (failed[i]) satellites.erase(rest[i]), purged.push_back(rest[i]);
    }

    release(retired);
    if (!purged.empty()) warn_removed(purged);
    record_window(start, end);
    TARVELO_INFO(LOG_TARGET, "Propagated {} satellites from {} to {} at {:.1}s step in {:.3}s", satellites.size(),
                 start.to_iso(), end.to_iso(), step.in_seconds(), seconds_since(t0));
}

}  // namespace tarvelo::bodies
