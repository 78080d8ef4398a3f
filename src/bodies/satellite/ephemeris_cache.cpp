// Satellite::cache_ephemeris: the reuse test and the three ways of building a cache (dense
// Gauss-Jackson 8 output, the PPT3 theory on the grid, or one state query per grid epoch).
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bodies/satellite/grid_epochs.hpp"
#include "bodies/satellite/satellite.hpp"
#include "parallel/long_call.hpp"
#include "propagation/integrator/gauss_jackson8.hpp"

namespace tarvelo::bodies {

using frames::ReferenceFrame;
using propagation::PropagationErrorKind;

namespace {

using States = std::vector<CartesianState>;

// Knots of a run `seconds` long at step h: a reservation only, capped so that a caller's
// window and step never reserve more than about a million states up front.
std::size_t bounded_knots(double seconds, double h) {
    constexpr double cap = 1 << 20;
    const double n = std::ceil(std::abs(seconds) / h) + 2.0;
    return static_cast<std::size_t>(std::isfinite(n) && n < cap ? n : cap);
}

std::expected<States, PropagationError> convert_all(States states, ReferenceFrame frame, PerformancePriority priority) {
    for (auto& state : states) {
        auto converted = state_in_frame(std::move(state), frame, priority);
        if (!converted) return std::unexpected(converted.error());
        state = std::move(*converted);
    }
    return states;
}

// Whether a failure may end the arc after `kept` states, as `decay` asks (null: never); it is
// then recorded there. A decay, and every other failure of an element set's theory: a decaying
// set often leaves the theory's domain (its eccentricity out of range) before its radius drops
// below the Earth's, and the states before are as good either way.
bool decay_ends_arc(const PropagationError& error, std::size_t kept, std::optional<PropagationError>* decay) {
    const auto kind = error.kind();
    const bool ends = kind == PropagationErrorKind::SatelliteDecayed || kind == PropagationErrorKind::InvalidSGP4State ||
                      kind == PropagationErrorKind::InvalidXPState;
    if (!decay || !ends || kept < 2) return false;
    *decay = error;
    return true;
}

std::expected<States, PropagationError> dense_states(Satellite& satellite, const ModifiedJulianDate& start,
                                                     const ModifiedJulianDate& end, ReferenceFrame frame,
                                                     std::optional<PropagationError>* decay) {
    const auto& settings = satellite.integrator.settings();
    auto initial = propagation::in_held_frame(*satellite.cartesian_state, ReferenceFrame::TEME,
                                              settings.force_model.frame_transform_priority);
    if (!initial) return std::unexpected(initial.error());
    if (!initial->velocity) return std::unexpected(PropagationError::plain(PropagationErrorKind::VelocityRequired));
    if (!std::isfinite(settings.step_size) || settings.step_size == 0.0)
        return std::unexpected(PropagationError::invalid_step_size(settings.step_size));
    const propagation::IntegrationState start_state{initial->position.to_eigen(), initial->velocity->to_eigen(),
                                                    propagation::integration_epoch(initial->epoch)};
    const double h = propagation::gauss_jackson8_step_size(start_state.position, start_state.velocity,
                                                           std::abs(settings.step_size));
    const auto backward = propagation::seconds_between(start, initial->epoch);
    if (!backward) return std::unexpected(backward.error());
    const auto forward = propagation::seconds_between(initial->epoch, end);
    if (!forward) return std::unexpected(forward.error());
    // The runs keep a knot every h seconds from the earlier of start and the initial epoch to
    // the later of end and it: a grid of the integrator's step, bounded like any other.
    const auto knots = propagation::grid_epoch_count(std::max(*backward, 0.0) + std::max(*forward, 0.0), h);
    if (!knots) return std::unexpected(knots.error());

    const auto properties = satellite.properties();
    propagation::RunContext context = satellite.integrator.run_context();
    States states;
    states.reserve(bounded_knots(*backward, h) + bounded_knots(*forward, h) + 1);
    if (*backward > 1e-9) {
        auto run = satellite.integrator.gauss_jackson8_states({start_state, start, h, true}, properties, context, states);
        if (!run) return std::unexpected(run.error());
        std::reverse(states.begin(), states.end());
    }
    initial->acceleration.reset();
    states.push_back(*initial);
    if (*forward > 1e-9) {
        auto run = satellite.integrator.gauss_jackson8_states({start_state, end, h, false}, properties, context, states);
        if (!run && !decay_ends_arc(run.error(), states.size(), decay)) return std::unexpected(run.error());
    }
    satellite.integrator.store_run_context(std::move(context));
    // The runs step in TAI; the knots are written in the initial state's time system.
    for (auto& state : states) {
        auto written = state.epoch.to_system(initial->epoch.time_system);
        if (!written)
            return std::unexpected(PropagationError::with_text(
                PropagationErrorKind::EOPUnavailable,
                fmt::format("epoch conversion across time systems failed: {}", written.error().message())));
        state.epoch = *written;
    }
    CartesianState last = states.back();
    // A decay before the window opens leaves nothing of it to serve.
    if (decay && *decay && !(elements::seconds_between(start, last.epoch).value_or(0.0) > 0.0))
        return std::unexpected(**decay);
    auto converted = convert_all(std::move(states), frame, settings.performance_priority);
    if (converted) satellite.last_integrated_state = std::move(last);
    return converted;
}

std::expected<States, PropagationError> ppt3_grid_states(const Satellite& satellite, const ModifiedJulianDate& start,
                                                         const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                         ReferenceFrame frame) {
    const auto& ppt3 = *satellite.ppt3;
    propagation::PPT3ResonanceCache resonance;
    States states;
    std::optional<PropagationError> failure;
    auto walked = for_each_grid_epoch(start, end, step, [&](const ModifiedJulianDate& t) {
        auto state = [&]() -> std::expected<CartesianState, PropagationError> {
            const auto utc = t.to_system(time::TimeSystem::UTC);
            if (!utc)
                return std::unexpected(PropagationError::with_text(PropagationErrorKind::InvalidPPT3State,
                                                                   "failed to convert the target epoch to UTC"));
            const double minutes = utc->sub(ppt3.epoch())->in_seconds() / 60.0;  // both UTC: no table needed
            auto teme = ppt3.propagate(minutes, resonance);
            if (!teme) return std::unexpected(teme.error());
            return propagation::teme_state(t, *teme);
        }();
        if (!state) {
            failure = PropagationError::with_satellite_context(std::move(state.error()), satellite.id, t);
            return false;
        }
        auto converted = state_in_frame(std::move(*state), frame, satellite.performance_priority());
        if (!converted) {
            failure = converted.error();
            return false;
        }
        states.push_back(std::move(*converted));
        return true;
    });
    if (!walked) return std::unexpected(walked.error());
    if (failure) return std::unexpected(std::move(*failure));
    return states;
}

std::expected<States, PropagationError> per_epoch_states(Satellite& satellite, const ModifiedJulianDate& start,
                                                         const ModifiedJulianDate& end, const time::TimeSpan& step,
                                                         ReferenceFrame frame, std::optional<PropagationError>* decay) {
    const auto count = grid_epoch_count(start, end, step);
    if (!count) return std::unexpected(count.error());
    States states;
    states.reserve(*count);
    std::optional<PropagationError> failure;
    auto walked = for_each_grid_epoch(start, end, step, [&](const ModifiedJulianDate& t) {
        // An XP element set far from its epoch integrates for minutes here.
        parallel::checkpoint(static_cast<double>(states.size()) / static_cast<double>(*count));
        auto state = satellite.get_state_at_epoch(t, frame);
        if (!state) {
            failure = std::move(state.error());
            return false;
        }
        states.push_back(std::move(*state));
        return true;
    });
    if (!walked) return std::unexpected(walked.error());
    if (failure && !decay_ends_arc(*failure, states.size(), decay)) return std::unexpected(std::move(*failure));
    return states;
}

}  // namespace

std::expected<std::shared_ptr<const elements::Ephemeris>, PropagationError> Satellite::cache_ephemeris(
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step, ReferenceFrame frame) {
    return build_cache(start, end, step, frame, nullptr);
}

std::expected<std::shared_ptr<const elements::Ephemeris>, PropagationError> Satellite::cache_ephemeris_until_decay(
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step, ReferenceFrame frame,
    std::optional<PropagationError>* ended_by) {
    std::optional<PropagationError> decay;
    auto built = build_cache(start, end, step, frame, &decay);
    if (ended_by) *ended_by = built ? std::move(decay) : std::nullopt;
    return built;
}

std::expected<std::shared_ptr<const elements::Ephemeris>, PropagationError> Satellite::build_cache(
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, const time::TimeSpan& step, ReferenceFrame frame,
    std::optional<PropagationError>* stop) {
    if (cache_covers(start, end) && ephemeris->states.front().reference_frame == frame) return ephemeris;
    const double step_seconds = step.in_seconds();
    const auto inverted = ends_before(start, end);
    if (!inverted) return std::unexpected(inverted.error());
    if (step_seconds <= 0.0 || *inverted) return std::unexpected(PropagationError::invalid_step_size(step_seconds));

    const bool dense = !sgp4 && cartesian_state &&
                       integrator.settings().integrator_type == propagation::IntegratorType::GaussJackson8;
    auto states = dense  ? dense_states(*this, start, end, frame, stop)
                  : ppt3 ? ppt3_grid_states(*this, start, end, step, frame)
                         : per_epoch_states(*this, start, end, step, frame, stop);
    if (!states) return std::unexpected(states.error());

    std::optional<std::int32_t> number;
    if (const auto n = catalogue_number()) number = static_cast<std::int32_t>(*n);
    auto& knots = *states;
    auto built = elements::Ephemeris::with_first_state(id, number, std::move(knots.front()), knots.size());
    for (std::size_t i = 1; i < knots.size(); ++i) built.push_teme_state(std::move(knots[i]));
    built.finalize_uniform_grid();
    built.ends_at_decay = stop && stop->has_value();
    // Integrated knots are smooth in elapsed time, which UTC and UT1 day fields do not count across
    // a leap second: such a cache is read on its continuous time line. (An element set's theory
    // runs on UTC day fields itself, so its knots keep the plain lookup.)
    const auto system = built.states.epoch(0).time_system;
    if (dense && (system == time::TimeSystem::UTC || system == time::TimeSystem::UT1))
        built.continuous_timeline = elements::ContinuousTimeline::from_utc_epochs(built.states.records());
    ephemeris = std::make_shared<const elements::Ephemeris>(std::move(built));
    return ephemeris;
}

}  // namespace tarvelo::bodies
