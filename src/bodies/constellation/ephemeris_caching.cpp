// Filling every member's cache: the batch groups of the member dispatch installed on the members
// as they come, and the rest one by one on the pool over one shared force table.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "bodies/constellation/constellation.hpp"
#include "bodies/constellation/member_dispatch.hpp"
#include "common/log.hpp"
#include "gpu/gpu_context.hpp"
#include "parallel/pool.hpp"
#include "propagation/grid_count.hpp"
#include "propagation/integrator/force_table.hpp"
#include "propagation/integrator/gauss_jackson8.hpp"

namespace tarvelo::bodies {

namespace {

using dispatch::LOG_TARGET;
using dispatch::Member;
using dispatch::MemberGroup;
using dispatch::seconds_since;
using dispatch::is_table_error;
using Clock = std::chrono::steady_clock;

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

// One member's caching outcome: the failure when its cache was not built, else what ended its
// arc inside the window, if anything did.
struct CacheOutcome {
    std::optional<PropagationError> failure;
    std::optional<PropagationError> ended_by;
};

// A member's cache over the window, up to its decay when it decays inside it.
CacheOutcome cache_member(Satellite& member, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                     const time::TimeSpan& step, frames::ReferenceFrame frame) {
    CacheOutcome outcome;
    auto cached = member.cache_ephemeris_until_decay(start, end, step, frame, &outcome.ended_by);
    if (!cached) outcome.failure = std::move(cached.error());
    return outcome;
}

// A batch row that fails inside the window may have good states before: a decay, or any other
// failure of an element set's theory (the batch keeps no state of a failed row).
bool may_end_inside(const PropagationError& error) {
    using propagation::PropagationErrorKind;
    return error.kind() == PropagationErrorKind::SatelliteDecayed ||
           error.kind() == PropagationErrorKind::InvalidSGP4State || error.kind() == PropagationErrorKind::InvalidXPState;
}

// Caches each member in place on the pool over one force table, at the finest Gauss-Jackson 8
// step any of them needs; one outcome per member. The first member runs alone: when a table
// fails it, the others are not run, so a missing file is downloaded once per call, not once
// per member, and its error ends the call.
std::vector<CacheOutcome> cache_one_by_one(std::span<Satellite* const> pass, const ModifiedJulianDate& start,
                                      const ModifiedJulianDate& end, const time::TimeSpan& step,
                                      frames::ReferenceFrame frame) {
    const double cap = std::abs(pass.front()->integrator.settings().step_size);
    double h = std::numeric_limits<double>::infinity();
    std::optional<CartesianState> reference;
    for (const auto* member : pass) {
        const auto& state = member->cartesian_state;
        if (!state) continue;
        if (!reference) reference = state;
        if (!state->velocity) continue;
        const double s =
            propagation::gauss_jackson8_step_size(state->position.to_eigen(), state->velocity->to_eigen(), cap);
        if (std::isfinite(s) && s > 0.0) h = std::min(h, s);
    }
    if (!std::isfinite(h)) h = cap;
    h = std::max(h, 1.0);
    auto table = propagation::precompute_force_tables(force_table_start(reference, start, h), end, h);
    for (auto* member : pass) member->integrator.set_force_table(table ? *table : nullptr);

    TARVELO_INFO(LOG_TARGET, "Dispatching {} vectors for numerical propagation with {} CPU cores", pass.size(),
                 parallel::get_thread_count());
    const auto phase = Clock::now();
    const auto run = [&](std::size_t i) { return cache_member(*pass[i], start, end, step, frame); };
    std::vector<CacheOutcome> outcomes(pass.size());
    outcomes[0] = std::move(parallel::parallel_map<CacheOutcome>(1, run).front());
    if (!outcomes[0].failure || !is_table_error(*outcomes[0].failure)) {
        auto others = parallel::parallel_map<CacheOutcome>(pass.size() - 1, [&](std::size_t i) { return run(i + 1); });
        std::ranges::move(others, outcomes.begin() + 1);
    }
    TARVELO_INFO(LOG_TARGET, "Propagated {} satellites numerically in {:.3}s", pass.size(), seconds_since(phase));
    for (auto* member : pass) member->integrator.set_force_table(nullptr);
    return outcomes;
}

// Element sets that a batch failed, again one by one: those failing inside the window keep their
// states up to the failure.
std::vector<CacheOutcome> cache_until_decay(std::span<Satellite* const> members, const ModifiedJulianDate& start,
                                       const ModifiedJulianDate& end, const time::TimeSpan& step,
                                       frames::ReferenceFrame frame) {
    return parallel::parallel_map<CacheOutcome>(
        members.size(), [&](std::size_t i) { return cache_member(*members[i], start, end, step, frame); });
}

}  // namespace

std::expected<void, PropagationError> Constellation::cache_ephemeris(const ModifiedJulianDate& start,
                                                                    const ModifiedJulianDate& end,
                                                                    const time::TimeSpan& step,
                                                                    frames::ReferenceFrame frame, bool purge_on_fail,
                                                                    DevicePreference device) {
    const auto record_window = [&](const ModifiedJulianDate& s, const ModifiedJulianDate& e) {
        cache_start = s;
        cache_end = e;
        cache_step = step;
        cache_frame = frame;
        cache_device = device;
    };

    // A grid no batch can run (a step that is not positive, more epochs than any run takes) is
    // refused before anything changes, rather than failing, and perhaps purging, every member.
    if (const auto span = end.sub(start)) {
        if (auto count = propagation::grid_epoch_count(span->in_seconds(), step.in_seconds()); !count)
            return std::unexpected(std::move(count.error()));
    }

    // A GPU asked for that this process cannot use would leave every member uncached: said
    // before anything changes, with the reason.
    if (device == DevicePreference::GPU && !satellites.empty()) {
        if (auto why = gpu::gpu_unavailable_reason())
            return std::unexpected(PropagationError::with_text(propagation::PropagationErrorKind::GpuUnavailable,
                                                               std::move(*why)));
    }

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
            return {};
        }
    }
    std::optional<FrameFlipSnapshot> parked;
    const bool park = cache_frame != frame;
    if (park) parked = take_frame_flip_snapshot();

    const auto t0 = Clock::now();
    TARVELO_INFO(LOG_TARGET, "Dispatching {} satellites for ephemeris propagation", satellites.size());
    std::vector<Member> members;
    members.reserve(satellites.size());
    for (const auto& [key, member] : satellites) members.emplace_back(key, &member);
    std::vector<std::string> purged;
    std::vector<std::pair<std::string, PropagationError>> failed;
    std::vector<std::string> decayed;
    Retired retired;

    dispatch::Hooks hooks;
    hooks.before_gp_ephemerides = [&](std::span<const std::string> ok) {
        for (const auto& key : ok) retired.push_back(std::move(satellites.at(key).ephemeris));
        release(retired);
    };
    hooks.take_rows = [&](MemberGroup group, std::vector<propagation::BatchOutcome>& rows) {
        for (auto& row : rows) {
            if (row.outcome) {
                install(satellites.at(row.satellite_id), std::move(*row.outcome), retired);
                continue;
            }
            // A batch fails a set at its first failed epoch; the set is run again alone to keep
            // what comes before.
            if (may_end_inside(row.outcome.error())) {
                decayed.push_back(row.satellite_id);
                continue;
            }
            if (group == MemberGroup::XP)
                TARVELO_WARN(LOG_TARGET, "XP cache_ephemeris failed for {}{}: {}", row.satellite_id,
                             purge_on_fail ? "; purging" : "", row.outcome.error().message());
            failed.emplace_back(row.satellite_id, std::move(row.outcome.error()));
        }
        release(retired);
    };
    auto rest = dispatch::run_batches(members, {start, end, step, frame, device}, hooks);
    if (!rest) return std::unexpected(std::move(rest.error()));

    if (device == DevicePreference::GPU && !rest->empty()) {
        TARVELO_WARN(LOG_TARGET, "{} satellites were not cached because explicit GPU propagation did not handle them",
                     rest->size());
        if (purge_on_fail)
            for (const auto& left : *rest) purged.push_back(left.member->first);
        rest->clear();
    }
    // Members cached one by one, which alone may end their arcs at a decay.
    std::vector<std::pair<std::string, std::optional<PropagationError>>> alone;  // with what ended its arc
    const auto run_alone = [&](const std::vector<std::string>& keys, auto&& cache) {
        std::vector<Satellite*> pass;
        for (const auto& key : keys) pass.push_back(&satellites.at(key));
        std::vector<CacheOutcome> outcomes = cache(pass);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (outcomes[i].failure) failed.emplace_back(keys[i], std::move(*outcomes[i].failure));
            else alone.emplace_back(keys[i], std::move(outcomes[i].ended_by));
        }
    };
    if (!rest->empty()) {
        std::vector<std::string> keys;
        for (const auto& left : *rest) keys.push_back(left.member->first);
        run_alone(keys, [&](std::span<Satellite* const> pass) { return cache_one_by_one(pass, start, end, step, frame); });
    }
    if (!decayed.empty())
        run_alone(decayed, [&](std::span<Satellite* const> pass) {
            return cache_until_decay(pass, start, end, step, frame);
        });

    std::ranges::sort(failed, {}, [](const auto& f) { return f.first; });
    // A table that fails its readers is the call's error, never a constellation emptied of
    // them: the error names the file, its path, its span and the fix. The members already
    // cached keep their arcs; no window is recorded for the ones that failed.
    if (const auto table = std::ranges::find_if(failed, [](const auto& f) { return is_table_error(f.second); });
        table != failed.end()) {
        release(retired);
        forget_cache_window();
        return std::unexpected(std::move(table->second));
    }
    std::vector<std::string> failed_keys;
    for (const auto& f : failed) failed_keys.push_back(f.first);
    if (purge_on_fail) purged.insert(purged.end(), failed_keys.begin(), failed_keys.end());
    for (const auto& key : purged) satellites.erase(key);
    if (!purged.empty())
        TARVELO_WARN(LOG_TARGET, "Removed {} satellites whose propagation failed: {}", purged.size(),
                     dispatch::named_members(purged));
    if (!failed.empty() && purge_on_fail)
        TARVELO_WARN(LOG_TARGET, "Satellite {} could not be cached: {}", failed.front().first,
                     failed.front().second.message());
    else if (!failed.empty())
        TARVELO_WARN(LOG_TARGET, "{} satellites whose propagation failed keep their previous cache: {} ({}: {})",
                     failed.size(), dispatch::named_members(failed_keys), failed.front().first,
                     failed.front().second.message());
    std::ranges::sort(alone, {}, [](const auto& a) { return a.first; });
    for (const auto& [key, ended_by] : alone) {
        const auto& cache = satellites.at(key).ephemeris;
        if (!cache->ends_at_decay) continue;
        const auto last = cache->states.back().epoch.to_iso();
        if (!ended_by || ended_by->kind() == propagation::PropagationErrorKind::SatelliteDecayed)
            TARVELO_WARN(LOG_TARGET,
                         "Satellite {} decays inside the window: it is cached, and screened, up to its last state "
                         "before the decay at {}",
                         key, last);
        else
            TARVELO_WARN(LOG_TARGET,
                         "Satellite {} fails to propagate inside the window: it is cached, and screened, up to its "
                         "last good state at {}; then {}",
                         key, last, ended_by->message());
    }

    release(retired);
    record_window(start, end);
    if (park) frame_flip_snapshot = std::move(parked);
    TARVELO_INFO(LOG_TARGET, "Propagated {} satellites from {} to {} at {:.1}s step in {:.3}s", satellites.size(),
                 start.to_iso(), end.to_iso(), step.in_seconds(), seconds_since(t0));
    return {};
}

}  // namespace tarvelo::bodies
