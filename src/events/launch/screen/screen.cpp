/*
 * Screens one liftoff epoch against a catalogue and returns every target that an intercept could
 * reach within budget. The config and sample counts are checked first. The catalogue is then read
 * once into a key-sorted member list, which both modes share. For each requested mode, `flag`
 * evaluates that mode's objective on every member in parallel and keeps the candidates whose
 * minimum Δv fits the mode's budget. Direct ascent spends the vehicle's full ideal Δv from the
 * pad. Co-orbital spends what the stage burning at injection has left. Both modes' records are
 * appended to one list and ordered by `with_intercepts`.
 */
#include "events/launch/screen/screen.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "eop/preload.hpp"
#include "events/launch/screen/intercept_objectives.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::events {
namespace {

using ScreenKind = LaunchScreenError::Kind;
using Member = std::pair<const std::string*, const bodies::Satellite*>;

// `detail` defaults to empty for kinds whose message is fixed text, such as NoModes and
// MissingCoOrbitalConfig.
std::unexpected<LaunchScreenError> screen_failure(ScreenKind kind, std::string detail = {}) {
    return std::unexpected(LaunchScreenError{kind, std::move(detail)});
}

// Returns the first problem found, or nullopt. `!(x > 0.0)` together with isfinite rejects zero,
// negative, NaN and infinite values. The co-orbital checks run whenever a co-orbital config is
// present, and the direct-ascent sample check always runs, whichever modes are requested.
std::optional<std::string> config_problem(const LaunchScreenConfig& config, double max_time_of_flight) {
    if (!std::isfinite(config.reach_tolerance) || !(config.reach_tolerance > 0.0))
        return fmt::format("reach tolerance {} km must be finite and > 0", text::plain(config.reach_tolerance));
    const ScreenGrid grid = screen_grid(config.priority);
    if (const auto& co = config.co_orbital) {
        // Zero revolutions is refused here, before the sample-count check sees it.
        if (co->max_revs == 0) return "co-orbital max_revs must be >= 1";
        if (!std::isfinite(co->launch_azimuth))
            return fmt::format("co-orbital launch azimuth {} rad must be finite", text::plain(co->launch_azimuth));
        // The grid comes from the same priority the screen later uses, so a count that passes here
        // is the count the screen actually samples.
        if (auto problem = co_orbital_samples_problem(co->max_revs, grid.samples_per_revolution)) return problem;
    }
    if (!std::isfinite(max_time_of_flight) || !(max_time_of_flight > 0.0))
        return fmt::format("max time-of-flight {} s must be finite and > 0", text::plain(max_time_of_flight));
    return direct_ascent_samples_problem(max_time_of_flight, grid.crossing_step);
}

// Catalogue members in key order: the report is sorted anyway, and a fixed order keeps the
// flagged list (and so the sort's stable ties) independent of the map's layout.
std::vector<Member> members_of(const bodies::Constellation& constellation) {
    // The members hold pointers into the constellation's keys and values, so the constellation
    // must outlive the returned vector.
    std::vector<Member> members;
    members.reserve(constellation.satellites.size());
    for (const auto& [id, satellite] : constellation.satellites) members.emplace_back(&id, &satellite);
    std::ranges::sort(members, [](const Member& a, const Member& b) { return *a.first < *b.first; });
    return members;
}

// The flagged records of one mode: each candidate within `budget`, in member order.
template <typename Objective>
std::vector<LaunchIntercept> flag(const std::vector<Member>& members, LaunchInterceptMode mode, double budget,
                                  Objective&& objective) {
    // Result `i` belongs to member `i`, so the loop below keeps member order however the pool
    // splits the work.
    const auto candidates = parallel::parallel_map<std::optional<InterceptCandidate>>(
        members.size(), [&](std::size_t i) { return objective(*members[i].second); });
    std::vector<LaunchIntercept> flagged;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& c = candidates[i];
        // A comparison with NaN is false, so a NaN `min_delta_v` is dropped. A candidate exactly
        // at budget is kept with zero slack, for example budget 9.5 and minimum 9.5 gives slack 0.
        if (!c || !(budget >= c->min_delta_v)) continue;
        // `pc` stays unset here; the screen fills in no probability.
        flagged.push_back(LaunchIntercept{*members[i].first, mode, c->min_delta_v, c->time_to_intercept,
                                          c->intercept_epoch, budget - c->min_delta_v, c->intercept_velocity,
                                          std::nullopt});
    }
    return flagged;
}

// Chooses the injection point. A nominal ascent's explicit last state wins, then its final state
// and mass samples. Only when no nominal ascent is given does this fly its own ascent, using the
// co-orbital steering, azimuth and `step`.
std::expected<InjectionPoint, LaunchScreenError> injection_of(const LaunchVehicle& vehicle,
                                                              const bodies::LaunchSite& site,
                                                              const time::ModifiedJulianDate& launch_epoch,
                                                              const CoOrbitalScreenConfig& co, double step,
                                                              const AscentProfile* nominal) {
    if (nominal) {
        if (nominal->last_state)
            return InjectionPoint{*nominal->last_state, nominal->last_mass, nominal->separation_count};
        // A nominal ascent with no last state and no samples has no injection to chase from, so it
        // is reported as an ascent failure.
        if (nominal->states.empty()) return screen_failure(ScreenKind::AscentFailed, "the nominal ascent holds no state");
        return InjectionPoint{nominal->states.back(), nominal->masses.back(), nominal->separation_count};
    }
    auto injection = AscentProfile::fly_to_injection(vehicle, site, launch_epoch, co.steering, std::nullopt,
                                                     co.launch_azimuth, step);
    // The ascent's own message becomes the detail, so `message()` prefixes it with the co-orbital
    // context.
    if (!injection) return screen_failure(ScreenKind::AscentFailed, injection.error().message());
    return std::move(*injection);
}

}  // namespace

// Speed falls out of the switch into the final return, as does any value outside the three
// enumerators, so both get the 60 s / 8 grid.
ScreenGrid screen_grid(PerformancePriority priority) noexcept {
    switch (priority) {
        case PerformancePriority::Precision: return {10.0, 32};
        case PerformancePriority::Balanced: return {30.0, 16};
        case PerformancePriority::Speed: break;
    }
    return {60.0, 8};
}

// An out-of-range kind falls through to the bare detail text.
std::string LaunchScreenError::message() const {
    switch (kind) {
        case ScreenKind::InvalidConfig: return "invalid launch-screen configuration: " + detail;
        case ScreenKind::NoModes: return "launch screen requires at least one intercept mode";
        case ScreenKind::MissingCoOrbitalConfig:
            return "co-orbital screening requires a CoOrbitalScreenConfig on the screen config";
        case ScreenKind::AscentFailed: return "failed to fly the nominal ascent for co-orbital screening: " + detail;
        case ScreenKind::SitePlacement: return "failed to place the launch site in TEME at the launch epoch: " + detail;
    }
    return detail;
}

std::optional<std::string> direct_ascent_samples_problem(double max_time_of_flight, double crossing_step) {
    const std::uint64_t n = direct_ascent_sample_count(max_time_of_flight, crossing_step);
    // A count equal to `max_screen_samples` is still accepted; only strictly more is refused.
    if (n <= max_screen_samples) return std::nullopt;
    return fmt::format("max time-of-flight {} s at a {} s crossing step gives more than {} samples per target",
                       text::plain(max_time_of_flight), text::plain(crossing_step), max_screen_samples);
}

std::optional<std::string> co_orbital_samples_problem(std::uint64_t max_revs, std::uint64_t samples_per_revolution) {
    if (co_orbital_sample_count(max_revs, samples_per_revolution) <= max_screen_samples) return std::nullopt;
    return fmt::format("co-orbital max_revs {} at {} samples per revolution gives more than {} samples per target",
                       max_revs, samples_per_revolution, max_screen_samples);
}

// The stack at burnout is everything above the active stage plus that stage's dry mass. Full adds
// its propellant. Example: an empty stack of 1000 kg at a mass of 2000 kg gives G0_KM_S2 × isp ×
// ln 2. Here `stage_index` 5 on a two-stage vehicle is clamped to index 1.
double remaining_stage_delta_v(const LaunchVehicle& vehicle, std::size_t stage_index, double mass) noexcept {
    const std::size_t index = std::min(stage_index, vehicle.stages.size() - 1);
    const LaunchStage& stage = vehicle.stages[index];
    const double empty = vehicle.mass_above(index) + stage.dry_mass;
    const double full = empty + stage.propellant_mass();
    // NaN and overfull masses both count as a full stage, so Δv never exceeds that of the loaded
    // stage.
    if (std::isnan(mass) || mass > full) mass = full;
    // At or below burnout there is nothing left to burn; this also keeps the log from going
    // negative.
    if (empty >= mass) return 0.0;
    return constants::G0_KM_S2 * stage.thruster.isp * std::log(mass / empty);
}

std::expected<LaunchInterceptReport, LaunchScreenError> screen_launch_intercepts(
    const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
    double max_time_of_flight, std::span<const LaunchInterceptMode> modes, const LaunchScreenConfig& config,
    const bodies::Constellation& constellation, const AscentProfile* nominal) {
    // The config is checked before the mode list, so an invalid config is reported even when
    // `modes` is empty.
    if (auto problem = config_problem(config, max_time_of_flight)) return screen_failure(ScreenKind::InvalidConfig, *problem);
    if (modes.empty()) return screen_failure(ScreenKind::NoModes);

    // Direct ascent is judged against this full ideal total; the report's `budget` also carries
    // this value.
    const double budget = vehicle.total_delta_v();
    const ScreenGrid grid = screen_grid(config.priority);
    // Loaded here so that the workers do not contend for the tables; a failure shows up later
    // as skipped samples.
    (void)eop::preload_eop_tables();
    const std::vector<Member> members = members_of(constellation);
    std::vector<LaunchIntercept> flagged;

    // Only the presence of a mode is tested, so a mode repeated in `modes` is screened once.
    if (std::ranges::find(modes, LaunchInterceptMode::DirectAscent) != modes.end()) {
        const auto pad = site.position.earth_fixed_state(launch_epoch)
                             .to_reference_frame(frames::ReferenceFrame::TEME, config.priority);
        // The pad has to be placed in TEME with a velocity, because direct ascent departs from the
        // pad's inertial state.
        if (!pad) return screen_failure(ScreenKind::SitePlacement, pad.error().message());
        if (!pad->velocity) return screen_failure(ScreenKind::SitePlacement, "launch-site state has no velocity");
        // The objective captures `pad` and `grid` by reference; the workers only read them.
        flagged = flag(members, LaunchInterceptMode::DirectAscent, budget, [&](const bodies::Satellite& target) {
            return direct_ascent_min_delta_v(pad->position, *pad->velocity, launch_epoch, target, max_time_of_flight,
                                             grid.crossing_step, budget);
        });
    }
    if (std::ranges::find(modes, LaunchInterceptMode::CoOrbital) != modes.end()) {
        // This error discards any direct-ascent records already flagged.
        if (!config.co_orbital) return screen_failure(ScreenKind::MissingCoOrbitalConfig);
        const CoOrbitalScreenConfig& co = *config.co_orbital;
        const auto injection = injection_of(vehicle, site, launch_epoch, co, ascent_step(config.priority), nominal);
        if (!injection) return std::unexpected(injection.error());
        // The co-orbital budget is what the stage active at injection still holds, as indexed by
        // separations, so it is usually well below `budget`.
        const double co_budget = remaining_stage_delta_v(vehicle, injection->separations, injection->mass);
        auto chased = flag(members, LaunchInterceptMode::CoOrbital, co_budget, [&](const bodies::Satellite& target) {
            return co_orbital_min_delta_v(injection->state, launch_epoch, target, co.max_revs,
                                          grid.samples_per_revolution, max_time_of_flight, co_budget);
        });
        // Co-orbital records go after the direct-ascent ones. The stable sort therefore keeps
        // direct ascent first when one target ties in both modes on Δv and time.
        flagged.insert(flagged.end(), std::make_move_iterator(chased.begin()), std::make_move_iterator(chased.end()));
    }
    // `scope` carries only the report fields; `with_intercepts` copies them and sorts the flagged
    // records in.
    const LaunchInterceptReport scope{launch_epoch, max_time_of_flight, budget, config.reach_tolerance, {}};
    return scope.with_intercepts(std::move(flagged));
}

}  // namespace tarvelo::events
