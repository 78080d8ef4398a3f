#include "estimation/tracklets/tracklet_formation_segmentation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/log.hpp"
#include "math/angles.hpp"
#include "estimation/tracklets/great_circle_motion_model.hpp"
#include "estimation/tracklets/motion_in_space.hpp"
#include "estimation/tracklets/observation_angle_check.hpp"
#include "estimation/tracklets/tracklet_formation_cascade.hpp"

namespace tarvelo::estimation {
namespace {

using bodies::Observation;
using Segments = std::vector<std::vector<std::size_t>>;

constexpr std::string_view LOG_TARGET = "tarvelo::estimation::uct::tracklet_formation";
// Axis noise used when the sensor declares none usable.
constexpr double DEFAULT_RANGE_NOISE = 0.1;         // km
constexpr double DEFAULT_RANGE_RATE_NOISE = 0.001;  // km/s

double usable_or(const std::optional<double>& value, double fallback) {
    return value && std::isfinite(*value) && *value > 0.0 ? *value : fallback;
}

// Haversine great-circle separation, stable for the small angles the gates compare.
double great_circle_separation(double ra1, double dec1, double ra2, double dec2) {
    const double sd = std::sin((dec2 - dec1) / 2.0);
    const double sa = std::sin((ra2 - ra1) / 2.0);
    return 2.0 * std::asin(std::min(1.0, std::sqrt(sd * sd + std::cos(dec1) * std::cos(dec2) * sa * sa)));
}

// The group with every epoch expressed in one time system, so that every difference is exact
// integer arithmetic and none can fail. Indices are relative to the group's start.
class Group {
public:
    Group(const std::vector<Observation>& observations, std::size_t start, std::size_t end)
        : obs_(observations), start_(start), size_(end - start) {
        // The prevailing system: the one most observations carry (ties: the lower code).
        std::array<std::size_t, 6> counts{};
        for (std::size_t i = 0; i < size_; ++i) ++counts[static_cast<std::size_t>(at(i).epoch().time_system)];
        const auto system = static_cast<time::TimeSystem>(std::max_element(counts.begin(), counts.end()) -
                                                          counts.begin());
        epochs_.resize(size_);
        std::size_t unconvertible = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const auto converted = at(i).epoch().to_system(system);
            if (converted) {
                epochs_[i] = *converted;
                timed_.push_back(i);
            } else {
                ++unconvertible;
            }
        }
        if (unconvertible > 0) {
            TARVELO_WARN(LOG_TARGET,
                         "{} observation(s) of sensor {} have epochs that cannot be expressed in {}; they are left "
                         "Unsegmented",
                         unconvertible, at(0).sensor.id, to_string(system));
        }
    }

    [[nodiscard]] const Observation& at(std::size_t i) const { return obs_[start_ + i]; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t start() const { return start_; }
    [[nodiscard]] const std::vector<std::size_t>& timed() const { return timed_; }
    [[nodiscard]] const time::ModifiedJulianDate& epoch(std::size_t i) const { return epochs_[i]; }
    // t(i) - t(j) [s].
    [[nodiscard]] double seconds(std::size_t i, std::size_t j) const { return epochs_[i].sub(epochs_[j])->in_seconds(); }

    // Keeps only the timed observations that carry what `usable` asks for.
    template <typename Pred>
    void require(Pred usable) {
        std::erase_if(timed_, [&](std::size_t i) { return !usable(at(i)); });
    }

private:
    const std::vector<Observation>& obs_;
    std::size_t start_;
    std::size_t size_;
    std::vector<time::ModifiedJulianDate> epochs_;
    std::vector<std::size_t> timed_;
};

double ra_of(const Observation& o) { return *o.topocentric_state.elements.right_ascension; }
double dec_of(const Observation& o) { return *o.topocentric_state.elements.declination; }

// Continuity on one axis value: a straight line through the segment's first and last member
// predicts the next; gate k = infinity disables the test. An observation at its segment's last
// epoch is of another object and opens a segment.
Segments segment_axis(const Group& g, const std::vector<std::size_t>& indices, double gap, double k,
                      double (*value)(const Observation&), double sigma) {
    Segments segments;
    const double tolerance = sigma * k;
    for (const std::size_t i : indices) {
        if (segments.empty()) {
            segments.push_back({i});
            continue;
        }
        auto& segment = segments.back();
        const std::size_t first = segment.front();
        const std::size_t last = segment.back();
        bool split = g.seconds(i, last) > gap || g.epoch(i) == g.epoch(last);
        const double span = g.seconds(last, first);
        if (!split && segment.size() >= 2 && span > 0.0) {
            const double v0 = value(g.at(first));
            const double predicted = v0 + (value(g.at(last)) - v0) * g.seconds(i, first) / span;
            split = std::abs(value(g.at(i)) - predicted) > tolerance;
        }
        if (split) {
            segments.push_back({i});
        } else {
            segment.push_back(i);
        }
    }
    return segments;
}

// The detections' geocentric positions when every one carries a range and an observer in the
// inertial frame of its sighting: ranges then tell apart objects whose directions a frame apart
// line up, as radar trains do.
void add_positions(const Group& g, const std::vector<std::size_t>& indices, MotionContext& context) {
    std::vector<Eigen::Vector3d> positions;
    std::vector<double> noise;
    std::vector<double> range_noise;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const Observation& o = g.at(indices[k]);
        const auto& state = o.topocentric_state;
        const auto frame = state.reference_frame;
        const bool inertial = frame == frames::ReferenceFrame::TEME || frame == frames::ReferenceFrame::J2000 ||
                              frame == frames::ReferenceFrame::GCRS;
        const auto& range = state.elements.range;
        // A signal measurement's range is not the slant range from the observer.
        if (!inertial || o.signal_measurement || state.origin_state.reference_frame != frame || !range ||
            !std::isfinite(*range) || !(*range > 0.0))
            return;
        positions.push_back(state.origin_state.position.to_eigen() + *range * context.directions[k]);
        const double along = usable_or(o.sensor.range_noise, DEFAULT_RANGE_NOISE);
        const double across = *range * context.noise[k];
        noise.push_back(std::hypot(along, across));
        range_noise.push_back(along);
        // A point inside the Earth is no orbiting object's: such a stream is judged by angles alone.
        if (!positions.back().allFinite() || !(positions.back().norm() > PERIGEE_RADIUS_FLOOR)) return;
    }
    context.positions = std::move(positions);
    context.position_noise = std::move(noise);
    context.range_noise = std::move(range_noise);
}

// Several objects can share one sensor's stream, so every segment stays open until the gap
// closes it and takes at most one observation per epoch (one object is never seen twice at one
// instant). An observation joins the open segment whose linear extrapolation from its first
// through its last member predicts it best, and only inside its gate; a one-member segment has
// no motion yet and takes, from the next epoch only, the left-over observation that implies the
// slowest motion. What is still left opens a segment. Within an epoch nothing depends on the order of the observations
// (nor so on their identifiers): ties go by the angles, and only observations identical in angles
// fall back on their position. A NaN separation or time never joins.
Segments segment_by_motion_continuity(const Group& g, const std::vector<std::size_t>& indices, double k,
                                      double gap) {
    Segments segments;
    const double sigma = indices.empty() ? 0.0 : angular_noise_of(g.at(indices.front()));
    // With ranges on every detection, a join must also be a motion in space that one object flies.
    MotionContext space;
    std::vector<std::size_t> slot(g.size());
    for (std::size_t n = 0; n < indices.size(); ++n) {
        const Observation& o = g.at(indices[n]);
        slot[indices[n]] = n;
        space.times.push_back(g.seconds(indices[n], indices.front()));
        space.directions.push_back(line_of_sight(ra_of(o), dec_of(o)));
        space.noise.push_back(angular_noise_of(o));
    }
    add_positions(g, indices, space);
    struct Join {
        double cost;
        std::size_t segment;
        std::size_t at;  // position in the frame
    };
    std::vector<std::size_t> open;  // positions in `segments`
    std::vector<std::size_t> frame;
    std::optional<std::size_t> previous;  // first observation of the previous epoch
    std::vector<Join> joins;
    auto angles_less = [&](std::size_t a, std::size_t b) {
        const Observation& x = g.at(a);
        const Observation& y = g.at(b);
        if (ra_of(x) != ra_of(y)) return ra_of(x) < ra_of(y);
        if (dec_of(x) != dec_of(y)) return dec_of(x) < dec_of(y);
        return a < b;
    };
    std::vector<bool> taken;
    std::vector<bool> extended;
    // Best joins first; each segment and each observation at most once.
    auto assign = [&] {
        std::sort(joins.begin(), joins.end(), [&](const Join& a, const Join& b) {
            if (a.cost != b.cost) return a.cost < b.cost;
            if (a.at != b.at) return angles_less(frame[a.at], frame[b.at]);
            return angles_less(segments[a.segment].back(), segments[b.segment].back());
        });
        for (const auto& j : joins) {
            if (taken[j.at] || extended[j.segment]) continue;
            taken[j.at] = true;
            extended[j.segment] = true;
            segments[j.segment].push_back(frame[j.at]);
        }
        joins.clear();
    };
    for (std::size_t next = 0; next < indices.size();) {
        frame.clear();
        do {
            frame.push_back(indices[next++]);
        } while (next < indices.size() && g.epoch(indices[next]) == g.epoch(frame.front()));
        const std::size_t now = frame.front();
        // A one-member segment pairs only with the epoch after its own: one left over longer
        // lost its object to another segment, and would take the next newcomer's observation.
        std::erase_if(open, [&](std::size_t s) {
            return g.seconds(now, segments[s].back()) > gap ||
                   (segments[s].size() == 1 && previous && g.epoch(segments[s].back()) != g.epoch(*previous));
        });
        previous = now;
        taken.assign(frame.size(), false);
        extended.assign(segments.size(), false);
        for (const std::size_t s : open) {
            const auto& segment = segments[s];
            if (segment.size() < 2) continue;
            const Observation& f = g.at(segment.front());
            const Observation& l = g.at(segment.back());
            const double fraction = g.seconds(now, segment.front()) / g.seconds(segment.back(), segment.front());
            const double ra = ra_of(f) + math::wrap_delta_angle(ra_of(l) - ra_of(f)) * fraction;
            const double dec = dec_of(f) + (dec_of(l) - dec_of(f)) * fraction;
            // The gate is k sigma of the miss, whose noise is the observation's plus that of the
            // prediction from two noisy members.
            const double tolerance =
                sigma * k * std::sqrt(1.0 + (1.0 - fraction) * (1.0 - fraction) + fraction * fraction);
            const std::size_t before = slot[segment[segment.size() - 2]];
            for (std::size_t at = 0; at < frame.size(); ++at) {
                const double miss = great_circle_separation(ra, dec, ra_of(g.at(frame[at])), dec_of(g.at(frame[at])));
                if (miss <= tolerance && continues_in_space(space, before, slot[segment.back()], slot[frame[at]], k))
                    joins.push_back({miss, s, at});
            }
        }
        assign();
        for (const std::size_t s : open) {
            if (segments[s].size() != 1) continue;
            const Observation& l = g.at(segments[s].back());
            const double dt = g.seconds(now, segments[s].back());
            for (std::size_t at = 0; at < frame.size(); ++at) {
                if (taken[at]) continue;
                const Observation& o = g.at(frame[at]);
                const double rate = great_circle_separation(ra_of(l), dec_of(l), ra_of(o), dec_of(o)) / dt;
                if (std::isfinite(rate) && feasible_chord(space, slot[segments[s].back()], slot[frame[at]], k))
                    joins.push_back({rate, s, at});
            }
        }
        assign();
        for (std::size_t at = 0; at < frame.size(); ++at) {
            if (taken[at]) continue;
            open.push_back(segments.size());
            segments.push_back({frame[at]});
        }
    }
    return segments;
}

// An observation at its segment's last epoch is of another object and opens a segment.
Segments segment_fixed_thresholds(const Group& g, const std::vector<std::size_t>& indices, double gap, double jump) {
    Segments segments;
    for (const std::size_t i : indices) {
        if (!segments.empty()) {
            const Observation& l = g.at(segments.back().back());
            const Observation& o = g.at(i);
            if (!(g.seconds(i, segments.back().back()) > gap) && g.epoch(i) != g.epoch(segments.back().back()) &&
                !(great_circle_separation(ra_of(l), dec_of(l), ra_of(o), dec_of(o)) > jump)) {
                segments.back().push_back(i);
                continue;
            }
        }
        segments.push_back({i});
    }
    return segments;
}

Segments segment_two_pass(const Group& g, const std::vector<std::size_t>& indices, double coarse_gap, double k) {
    Segments buckets;
    for (const std::size_t i : indices) {
        if (buckets.empty() || g.seconds(i, buckets.back().back()) > coarse_gap) {
            buckets.push_back({i});
        } else {
            buckets.back().push_back(i);
        }
    }
    // A segment idle for longer than coarse_gap closes, as one does at the bucket's edge: an old
    // segment never reaches across a bucket to an observation long after its last.
    Segments segments;
    for (const auto& bucket : buckets) {
        for (auto& s : segment_by_motion_continuity(g, bucket, k, coarse_gap)) {
            segments.push_back(std::move(s));
        }
    }
    return segments;
}

Segments segment_cascade(const Group& g, const std::vector<std::size_t>& indices, const FormRegimeCascade& cascade,
                         std::size_t min_count) {
    if (indices.empty()) return {};
    MotionContext context;
    std::vector<time::ModifiedJulianDate> epochs;
    for (const std::size_t i : indices) {
        const Observation& o = g.at(i);
        context.times.push_back(g.seconds(i, indices.front()));
        context.directions.push_back(line_of_sight(ra_of(o), dec_of(o)));
        context.noise.push_back(angular_noise_of(o));
        epochs.push_back(g.epoch(i));
    }
    add_positions(g, indices, context);
    const CascadeParameters parameters{cascade.rate_bands, cascade.k_sigma_gate, cascade.max_gap.in_seconds(),
                                       cascade.fit_window.in_seconds(), min_count};
    Segments segments = regime_cascade_segment(context, epochs, parameters);
    for (auto& segment : segments) {
        for (auto& member : segment) member = indices[member];
    }
    return segments;
}

double range_of(const Observation& o) { return *o.topocentric_state.elements.range; }
double range_rate_of(const Observation& o) { return *o.topocentric_state.elements.range_rate; }

// Cuts over-long segments into windows, orphans small pieces and whatever no segment took.
SegmentationOutcome finish_segments(const Group& g, const Segments& segments, double max_track_duration,
                                    std::size_t min_count) {
    SegmentationOutcome out;
    std::vector<bool> placed(g.size(), false);
    auto emit = [&](std::vector<std::size_t> piece) {
        for (const std::size_t i : piece) placed[i] = true;
        if (piece.size() >= min_count) {
            for (auto& i : piece) i += g.start();
            out.tracklet_groups.push_back(std::move(piece));
        } else {
            for (const std::size_t i : piece) out.orphans.emplace_back(i + g.start(), TrackletOrphanReason::ArcBelowMinimum);
        }
    };
    for (const auto& segment : segments) {
        if (segment.size() < 2 || !(g.seconds(segment.back(), segment.front()) > max_track_duration)) {
            emit(segment);
            continue;
        }
        std::vector<std::size_t> window;
        for (const std::size_t i : segment) {
            if (!window.empty() && g.seconds(i, window.front()) > max_track_duration) emit(std::exchange(window, {}));
            window.push_back(i);
        }
        emit(std::move(window));
    }
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (!placed[i]) out.orphans.emplace_back(i + g.start(), TrackletOrphanReason::Unsegmented);
    }
    std::sort(out.orphans.begin(), out.orphans.end());
    return out;
}

}  // namespace

std::optional<MeasurementAxis> measurement_axis(const Observation& observation) {
    const auto& e = observation.topocentric_state.elements;
    const bool signal = observation.signal_measurement.has_value();
    if (e.right_ascension && e.declination) {
        if (!declination_in_domain(observation)) return std::nullopt;  // beyond a pole: no direction
        if (e.range || !signal) return MeasurementAxis::Angles;
        return std::nullopt;
    }
    if (e.right_ascension || e.declination || signal) return std::nullopt;
    if (e.range) return MeasurementAxis::Range;
    if (e.range_rate) return MeasurementAxis::RangeRate;
    return std::nullopt;
}

SegmentationOutcome segment_sensor_group(const std::vector<Observation>& observations, std::size_t start,
                                         std::size_t end, const TrackletFormationConfig& config,
                                         std::size_t min_count) {
    if (start >= end) return {};
    Group g(observations, start, end);
    const auto& first = g.at(0).topocentric_state.elements;
    const bool angle_free = !first.right_ascension && !first.declination && !g.at(0).signal_measurement &&
                            (first.range || first.range_rate);
    const auto& strategy = config.strategy().variant;
    Segments segments;
    if (angle_free) {
        const bool on_range = first.range.has_value();
        g.require([&](const Observation& o) {
            return on_range ? o.topocentric_state.elements.range.has_value()
                            : o.topocentric_state.elements.range_rate.has_value();
        });
        const double gap = splitting_gap(config.strategy()).in_seconds();
        const double k = std::visit(
            [](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, FormFixedThresholds>) {
                    return std::numeric_limits<double>::infinity();
                } else if constexpr (std::is_same_v<V, FormTwoPass>) {
                    return v.motion_k_sigma_gate;
                } else {
                    return v.k_sigma_gate;
                }
            },
            strategy);
        const auto& sensor = g.at(0).sensor;
        const double sigma = on_range ? usable_or(sensor.range_noise, DEFAULT_RANGE_NOISE)
                                      : usable_or(sensor.range_rate_noise, DEFAULT_RANGE_RATE_NOISE);
        segments = segment_axis(g, g.timed(), gap, k, on_range ? &range_of : &range_rate_of, sigma);
    } else {
        g.require([](const Observation& o) {
            return o.topocentric_state.elements.right_ascension && o.topocentric_state.elements.declination;
        });
        segments = std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, FormAdaptiveMotionContinuity>) {
                    return segment_by_motion_continuity(g, g.timed(), v.k_sigma_gate, v.max_gap.in_seconds());
                } else if constexpr (std::is_same_v<V, FormFixedThresholds>) {
                    return segment_fixed_thresholds(g, g.timed(), v.max_gap.in_seconds(), v.max_angular_jump);
                } else if constexpr (std::is_same_v<V, FormTwoPass>) {
                    return segment_two_pass(g, g.timed(), v.coarse_gap.in_seconds(), v.motion_k_sigma_gate);
                } else {
                    return segment_cascade(g, g.timed(), v, min_count);
                }
            },
            strategy);
    }
    return finish_segments(g, segments, config.max_track_duration().in_seconds(), min_count);
}

}  // namespace tarvelo::estimation
