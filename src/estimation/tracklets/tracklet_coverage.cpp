/*
 * Derives the sky volume a tracklet's pointing covered and tests whether a catalogue member's
 * trajectory passed through it. get_coverage_frames groups TEME pointing samples by exact epoch
 * into frames, each holding a mean observer position, a boresight and a coverage half-angle.
 * coverage_intervals describes each gap between adjacent frames. sweep first checks the member's
 * angle at each frame, then bisects each interval breadth-first, using a bound on how fast that
 * angle can change to skip spans where it cannot enter the reach. ephemeris_swept_coverage and
 * get_coverage_report both drive sweep; they differ in how states are read and in what they
 * return.
 */
#include "estimation/tracklets/tracklet_coverage.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::estimation {
namespace {

using elements::CartesianVector;
using time::ModifiedJulianDate;

constexpr double infinity = std::numeric_limits<double>::infinity();

// One observation's pointing in TEME, kept until all samples of its epoch are averaged into a
// frame.
struct PointingSample {
    CartesianVector observer;  // TEME [km]
    CartesianVector line;      // unit line of sight
    double reach = 0.0;        // declared maximum target angle [rad]
};

bool finite(const CartesianVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Clamped so that rounding just past ±1 still yields an angle; a zero-length vector gives NaN,
// which callers test for.
double angle_between(const CartesianVector& a, const CartesianVector& b) {
    return std::acos(std::clamp(a.dot(b) / (a.magnitude() * b.magnitude()), -1.0, 1.0));
}

// A declared reach limits the frame only when it is a real cone.
bool real_limit(double reach) { return std::isfinite(reach) && reach > 0.0 && reach < constants::PI; }

// Averages the samples of one epoch; samples is never empty, because get_coverage_frames creates a
// group only by pushing into it. The lane is the widest angle any sample's line makes with the
// boresight. Example: a lane of 0.002 rad and a declared reach of 0.01 rad give a half-angle of
// 0.01; with nothing declared, the lane is raised to the floor instead.
TrackCoverageFrame frame_of(const ModifiedJulianDate& epoch, const std::vector<PointingSample>& samples) {
    const double k = static_cast<double>(samples.size());
    CartesianVector observer{}, mean{};
    for (const auto& s : samples) {
        observer = observer + s.observer;
        mean = mean + s.line;
    }
    observer = (1.0 / k) * observer;
    mean = (1.0 / k) * mean;
    const double length = mean.magnitude();
    // Opposite lines of sight cancel: fall back on the first.
    const CartesianVector boresight =
        length * length > 0.0 && std::isfinite(length) ? (1.0 / length) * mean : samples.front().line;
    double lane = 0.0;
    std::optional<double> declared;
    for (const auto& s : samples) {
        const double angle = angle_between(s.line, boresight);
        if (std::isfinite(angle)) lane = std::max(lane, angle);
        if (real_limit(s.reach)) declared = std::max(declared.value_or(s.reach), s.reach);
    }
    // A declared field of view is authoritative and is not raised to the one-degree floor.
    const double reach = std::max(lane, declared.value_or(MINIMUM_COVERAGE_HALF_ANGLE));
    return {epoch, observer, boresight, reach, lane, samples.size()};
}

bool earlier(const ModifiedJulianDate& a, const ModifiedJulianDate& b) { return a < b; }

// The running values of one swept search.
struct SweepTrack {
    // Starts infinite and is replaced only on a strict decrease, so a member whose every angle is
    // infinite leaves closest unset.
    double minimum_angle = infinity;
    std::optional<ModifiedJulianDate> closest;
    double reach_at_closest = 0.0;
    std::optional<ModifiedJulianDate> first;
    std::optional<ModifiedJulianDate> last;

    // A NaN angle fails both tests and is ignored. first and last are the extremes of the epochs
    // seen inside the reach, whatever their arrival order, since the breadth-first search does not
    // visit epochs in time order.
    void visit(const ModifiedJulianDate& epoch, double angle, double reach) {
        if (angle < minimum_angle) {  // strict: the first of equal minima wins
            minimum_angle = angle;
            closest = epoch;
            reach_at_closest = reach;
        }
        if (angle <= reach) {
            if (!first || earlier(epoch, *first)) first = epoch;
            if (!last || earlier(*last, epoch)) last = epoch;
        }
    }
};

// Bound on the rate of the line of sight at one end of an interval [rad/s].
double line_of_sight_rate(const elements::CartesianState& state, const CartesianVector& observer,
                          const CartesianVector& chord_velocity, const CartesianVector& observer_velocity) {
    const double distance = (state.position - observer).magnitude();
    if (!std::isnormal(distance) || distance <= 0.0) return infinity;
    const CartesianVector v = state.velocity.value_or(chord_velocity);
    const double rate = (v - observer_velocity).magnitude() / distance;
    return std::isfinite(rate) ? rate : infinity;
}

// The frame scan, then the breadth-first search of every interval, reading midpoint states
// with `read` (an optional state per epoch).
template <typename Read>
void sweep(const std::vector<TrackCoverageFrame>& frames, const std::vector<CoverageState>& states,
           const std::vector<double>& angles, const std::vector<CoverageInterval>& intervals, Read&& read,
           SweepTrack& track) {
    // Only frames that have an angle are scanned; n also bounds the interval loop.
    const std::size_t n = std::min(frames.size(), angles.size());
    for (std::size_t k = 0; k < n; ++k) track.visit(frames[k].epoch, angles[k], frames[k].coverage_half_angle);

    struct Item {
        double sa, ta, sb, tb;
    };
    for (std::size_t i = 0; i < intervals.size() && i + 1 < n && i + 1 < states.size(); ++i) {
        const CoverageInterval& interval = intervals[i];
        const auto& a = states[i];
        const auto& b = states[i + 1];
        const double theta_a = angles[i];
        const double theta_b = angles[i + 1];
        if (!a || !b || !interval.valid || !std::isfinite(theta_a) || !std::isfinite(theta_b)) continue;
        const TrackCoverageFrame& fa = frames[i];
        const TrackCoverageFrame& fb = frames[i + 1];
        const double t = interval.duration;
        const double reach = interval.reach;
        const double flip = interval.flip_window;
        const CartesianVector chord = (1.0 / t) * (b->position - a->position);
        // Bound on how fast the boresight angle can change over the interval: twice the larger end
        // line-of-sight rate, plus the boresight's own turn rate.
        const double rate = 2.0 * std::fmax(line_of_sight_rate(*a, fa.observer_position, chord, interval.observer_velocity),
                                            line_of_sight_rate(*b, fb.observer_position, chord, interval.observer_velocity)) +
                            interval.boresight_rate;
        if (!std::isfinite(rate)) continue;
        // Triangle inequality: the angle cannot fall below (theta_a + theta_b - travel) / 2.
        if ((theta_a + theta_b - rate * t) / 2.0 > reach || !(rate * t > flip)) continue;
        const double midpoint_reach = std::fmax(fa.coverage_half_angle, fb.coverage_half_angle);
        // Each item is a fraction [sa, sb] of the interval, with the angles at its two ends; the
        // queue starts with the whole interval.
        std::deque<Item> queue{{0.0, theta_a, 1.0, theta_b}};
        // Caps ephemeris reads per interval, so a slowly converging interval cannot stall the
        // scan; the search also ends once every remaining half is pruned.
        std::uint32_t budget = coverage_read_budget;
        while (!queue.empty() && budget > 0) {
            const Item item = queue.front();
            queue.pop_front();
            const double travel = (item.sb - item.sa) * t * rate;
            // The interval bound applied to one sub-span: travel halves with each split, so the
            // search goes deeper only where the angle could still dip inside the reach.
            if (travel <= flip || (item.ta + item.tb - travel) / 2.0 > reach) continue;
            const double s = (item.sa + item.sb) / 2.0;
            const ModifiedJulianDate epoch = fa.epoch.add_span(time::TimeSpan::from_seconds(s * t));
            const CoverageState state = read(epoch);
            if (!state) continue;  // a missing state ends this branch and costs nothing
            --budget;
            // Observer and boresight are interpolated linearly between the two frames and the
            // boresight is renormalised, falling back on the earlier frame's when the blend is
            // zero.
            const CartesianVector observer = (1.0 - s) * fa.observer_position + s * fb.observer_position;
            CartesianVector boresight = (1.0 - s) * fa.boresight + s * fb.boresight;
            const double length = boresight.magnitude();
            boresight = length * length > 0.0 && std::isfinite(length) ? (1.0 / length) * boresight : fa.boresight;
            const double theta = boresight_angle(observer, boresight, state->position);
            // The midpoint is judged against the wider of the two frames' half-angles.
            track.visit(epoch, theta, midpoint_reach);
            queue.push_back({item.sa, item.ta, s, theta});
            queue.push_back({s, theta, item.sb, item.tb});
        }
    }
}

}  // namespace

// Keeps only the conversion error's message, so callers can pass it on as text.
std::expected<bodies::Observation, std::string> observation_in_teme(const bodies::Observation& observation) {
    auto moved = observation.to_teme();
    if (!moved) return std::unexpected(moved.error().message());
    return std::move(*moved);
}

double boresight_angle(const CartesianVector& observer, const CartesianVector& boresight, const CartesianVector& target) {
    const double angle = angle_between(target - observer, boresight);
    // A non-finite angle, as at zero range, becomes infinity, so it is never inside a reach and
    // never a minimum.
    return std::isfinite(angle) ? angle : infinity;
}

// One failed TEME conversion fails the whole tracklet, even if other observations carry pointing.
std::expected<std::vector<TrackCoverageFrame>, std::string> get_coverage_frames(const Tracklet& tracklet) {
    if (tracklet.observations.empty()) return std::unexpected("an empty tracklet defines no covered volume");
    // Keyed by the exact epoch value: one instant in two time systems makes two frames.
    std::map<ModifiedJulianDate, std::vector<PointingSample>> groups;
    for (const auto& observation : tracklet.observations) {
        auto teme = observation_in_teme(observation);
        if (!teme) return std::unexpected(std::move(teme.error()));
        const auto& state = teme->topocentric_state;
        const auto line = state.elements.observed_direction();
        const CartesianVector& observer = state.origin_state.position;
        // A measurement without pointing contributes no boresight and so no coverage.
        if (!line || !finite(*line) || !finite(observer)) continue;
        // Keyed by the TEME state's epoch; the std::map yields frames in ascending epoch order,
        // which coverage_intervals and the correlation's lower_bound depend on.
        groups[state.epoch].push_back({observer, *line, observation.sensor.constraints.maximum_target_angle});
    }
    if (groups.empty()) {
        return std::unexpected(fmt::format(
            "tracklet {} reports no pointing on any measurement, so it defines no covered volume", tracklet.id));
    }
    std::vector<TrackCoverageFrame> frames;
    frames.reserve(groups.size());
    for (const auto& [epoch, samples] : groups) frames.push_back(frame_of(epoch, samples));
    return frames;
}

// Yields one interval per adjacent pair of frames, so n frames give n − 1 intervals, each aligned
// by index with its earlier frame.
std::vector<CoverageInterval> coverage_intervals(const std::vector<TrackCoverageFrame>& frames) {
    std::vector<CoverageInterval> out;
    for (std::size_t k = 1; k < frames.size(); ++k) {
        const auto& a = frames[k - 1];
        const auto& b = frames[k];
        CoverageInterval interval;
        const double duration = eop::elapsed_seconds(b.epoch, a.epoch).value_or(std::nan(""));
        const double turn = angle_between(a.boresight, b.boresight);
        // A pair with no positive finite duration, or with an undefined turn, is pushed without
        // being marked valid, which keeps the index alignment and makes sweep skip it.
        if (duration > 0.0 && std::isfinite(duration) && std::isfinite(turn)) {
            interval.valid = true;
            interval.duration = duration;
            interval.reach = std::fmax(a.coverage_half_angle, b.coverage_half_angle);
            interval.flip_window = interval.reach * coverage_flip_fraction;
            interval.observer_velocity = (1.0 / duration) * (b.observer_position - a.observer_position);
            interval.boresight_rate = turn / duration;
        }
        out.push_back(interval);
    }
    return out;
}

std::vector<double> boresight_angles(const std::vector<TrackCoverageFrame>& frames,
                                     const std::vector<CoverageState>& states) {
    std::vector<double> out;
    out.reserve(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Missing states, and frames past the end of states, get an infinite angle.
        const auto& state = k < states.size() ? states[k] : CoverageState{};
        out.push_back(state ? boresight_angle(frames[k].observer_position, frames[k].boresight, state->position)
                            : infinity);
    }
    return out;
}

bool ephemeris_swept_coverage(const std::vector<TrackCoverageFrame>& frames, const std::vector<CoverageState>& states,
                              const std::vector<double>& angles, const std::vector<CoverageInterval>& intervals,
                              const elements::Ephemeris& ephemeris) {
    SweepTrack track;
    sweep(frames, states, angles, intervals,
          [&](const ModifiedJulianDate& epoch) { return ephemeris.get_state_at_epoch(epoch); }, track);
    // Covered as soon as any frame or midpoint fell inside its reach.
    return track.first.has_value();
}

std::expected<TrackCoverageReport, std::string> get_coverage_report(const Tracklet& tracklet,
                                                                    const bodies::Satellite& satellite) {
    auto frames = get_coverage_frames(tracklet);
    if (!frames) return std::unexpected(std::move(frames.error()));
    // Reads TEME states through the satellite rather than through a cached ephemeris; an
    // unavailable state becomes an empty CoverageState.
    const auto read = [&](const ModifiedJulianDate& epoch) -> CoverageState {
        auto state = satellite.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
        if (!state) return std::nullopt;
        return std::move(*state);
    };
    std::vector<CoverageState> states;
    states.reserve(frames->size());
    for (const auto& frame : *frames) states.push_back(read(frame.epoch));
    const auto intervals = coverage_intervals(*frames);
    const auto angles = boresight_angles(*frames, states);
    SweepTrack track;
    sweep(*frames, states, angles, intervals, read, track);

    TrackCoverageReport report{tracklet.id,          satellite.id,          track.first.has_value(),
                               track.first,          track.last,            track.minimum_angle,
                               track.closest,        track.reach_at_closest, 0};
    // Counts the observations whose own epochs fall, inclusively, between the first and last
    // covered epochs.
    if (track.first) {
        for (const auto& o : tracklet.observations) {
            if (!earlier(o.epoch(), *track.first) && !earlier(*track.last, o.epoch())) ++report.observations_while_covered;
        }
    }
    return report;
}

}  // namespace tarvelo::estimation
