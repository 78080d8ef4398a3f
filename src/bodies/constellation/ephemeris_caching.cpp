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

// Caches each member in place on the pool over one force table, at the finest Gauss-Jackson 8
// step any of them needs; one flag per member, set when its caching failed.
std::vector<char> cache_one_by_one(std::span<Satellite* const> pass, const ModifiedJulianDate& start,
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
    auto failed = parallel::parallel_map<char>(pass.size(), [&](std::size_t i) -> char {
        return pass[i]->cache_ephemeris(start, end, step, frame) ? 0 : 1;
    });
    TARVELO_INFO(LOG_TARGET, "Propagated {} satellites numerically in {:.3}s", pass.size(), seconds_since(phase));
    for (auto* member : pass) member->integrator.set_force_table(nullptr);
    return failed;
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
            if (group == MemberGroup::XP)
                TARVELO_WARN(LOG_TARGET, "XP cache_ephemeris failed for {}{}: {}", row.satellite_id,
                             purge_on_fail ? "; purging" : "", row.outcome.error().message());
            if (purge_on_fail) purged.push_back(row.satellite_id);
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
    if (!rest->empty()) {
        std::vector<Satellite*> pass;
        for (const auto& left : *rest) pass.push_back(&satellites.at(left.member->first));
        const auto failed = cache_one_by_one(pass, start, end, step, frame);
        if (purge_on_fail)
            for (std::size_t i = 0; i < pass.size(); ++i)
                if (failed[i]) purged.push_back((*rest)[i].member->first);
    }
    for (const auto& key : purged) satellites.erase(key);
    if (!purged.empty()) warn_removed(purged);

    release(retired);
    record_window(start, end);
    if (park) frame_flip_snapshot = std::move(parked);
    TARVELO_INFO(LOG_TARGET, "Propagated {} satellites from {} to {} at {:.1}s step in {:.3}s", satellites.size(),
                 start.to_iso(), end.to_iso(), step.in_seconds(), seconds_since(t0));
    return {};
}

}  // namespace tarvelo::bodies
