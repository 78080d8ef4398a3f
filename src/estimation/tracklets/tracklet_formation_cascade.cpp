#include "estimation/tracklets/tracklet_formation_cascade.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <span>

#include <Eigen/Geometry>

#include "estimation/tracklets/motion_in_space.hpp"
#include "estimation/tracklets/tracklet_purity.hpp"

namespace tarvelo::estimation {
namespace {

enum class TrackState : std::uint8_t { Tentative, Confirmed, Dead };

struct CascadeTrack {
    std::optional<GreatCircleMotionModel> model;  // over the members inside the fit window
    std::optional<double> cadence;                // median positive gap between members [s]
    std::vector<std::size_t> members;             // detection indices, time order
    double last_time = 0.0;
    double score_total = 0.0;  // clamped normalised chi-squares of the continuations
    std::size_t score_count = 0;
    // How far the line of sight extrapolated through the recent members missed each of the last
    // few members taken [rad], newest last.
    std::vector<double> recent_misses;
    TrackState state = TrackState::Tentative;

    // Lower is better; a newly born track scores worst.
    [[nodiscard]] double score() const {
        return score_count == 0 ? 1.0 : score_total / static_cast<double>(score_count);
    }

    // The per-axis variance of the extrapolation's demonstrated misses: near the zenith a fast
    // object's curve bends past the cubic by a steady 100 arcsec a frame, far beyond what the
    // detections' noise predicts, while a slower neighbour's stays within noise.
    [[nodiscard]] double demonstrated_miss_variance() const {
        double sum = 0.0;
        for (const double m : recent_misses) sum += m * m;
        return recent_misses.empty() ? 0.0 : 0.5 * sum / static_cast<double>(recent_misses.size());
    }
};

// Studentized outlier limit of the clean-up, and the squared limit of its inlier test.
constexpr double OUTLIER_Z = 30.0;
constexpr double INLIER_CHI2 = 900.0;
// A tentative track must beat its best competitor by this fraction to be confirmed early.
constexpr double AMBIGUITY_MARGIN = 0.15;
// More claimants than this on one detection stop further claims and births on it.
constexpr std::size_t MAX_CLAIMS = 5;
constexpr int MAX_BIRTHS_PER_SEED = 3;
// A track idle for more than this many cadences no longer continues.
constexpr double IDLE_CADENCES = 8.0;
// Longest run of members a clean-up residual refits, and the widest stride of its hypotheses.
constexpr std::size_t RESIDUAL_WINDOW = 6;
constexpr std::size_t MAX_STRIDE = 8;
// How many of a track's latest extrapolation misses judge its next prediction.
constexpr std::size_t MISS_MEMORY = 3;
// A track is left to the faster bands when most of its members lie on motions this many times
// faster than its own.
constexpr double FASTER_MOTION_FACTOR = 5.0;
// How far a track's next detection may lie from the extrapolation through its recent members,
// beyond the noise: this fraction of the step the extrapolation predicts, per spacing of those
// members it lies ahead. An object's next detection lies within 6 % of a 10 s step of the
// quadratic through its last three near the zenith, and within 17 % three frames on.
constexpr double EXTRAPOLATION_STRAY = 0.5;
// How far, as a fraction of a step, a detection may stray from the cubic through the four before
// it on one object's track. A low object's line of sight strays by under 3 % of a 10 s step near
// the zenith; a line joining a train's members, one a frame, strays by a tenth of a step and more
// where the lags between them differ by a second.
constexpr double CUBIC_STRAY_FRACTION = 0.05;

double segment_separation(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return std::atan2(a.cross(b).norm(), a.dot(b));
}

// The allowance for unmodelled curvature after dt seconds at the model's along-track rate.
double curvature_allowance(const GreatCircleMotionModel& model, double dt) {
    const double rho = model.rate();
    return std::min(std::abs(rho * dt), 7.5 * rho * rho * dt * dt);
}

struct RecentMotion {
    Eigen::Vector3d direction;  // predicted line of sight
    double variance;            // of the prediction, per axis [rad^2]
};

// The polynomial through the lines of sight of the given detections (distinct times) at t;
// nothing when two share a time.
std::optional<RecentMotion> extrapolate(const MotionContext& ctx, std::span<const std::size_t> last, double t) {
    Eigen::Vector3d direction = Eigen::Vector3d::Zero();
    double variance = 0.0;
    for (std::size_t a = 0; a < last.size(); ++a) {
        double weight = 1.0;  // Lagrange basis polynomial of detection a at t
        for (std::size_t b = 0; b < last.size(); ++b) {
            if (b == a) continue;
            const double span = ctx.times[last[a]] - ctx.times[last[b]];
            if (!(span != 0.0)) return std::nullopt;
            weight *= (t - ctx.times[last[b]]) / span;
        }
        direction += weight * ctx.directions[last[a]];
        variance += weight * weight * ctx.noise[last[a]] * ctx.noise[last[a]];
    }
    if (!(direction.norm() > 0.0) || !std::isfinite(variance)) return std::nullopt;
    return RecentMotion{direction.normalized(), variance};
}

// Whether the members are shown to keep to one smooth curve: each (from the fifth) lies within
// the noise and a small fraction of its step of the cubic through the four before it, in most
// such runs. Fewer than five members show nothing.
bool keeps_to_a_curve(const MotionContext& ctx, const std::vector<std::size_t>& members, double k) {
    std::size_t runs = 0;
    std::size_t strays = 0;
    for (std::size_t j = 4; j < members.size(); ++j) {
        const auto predicted = extrapolate(ctx, {members.data() + j - 4, 4}, ctx.times[members[j]]);
        if (!predicted) continue;
        ++runs;
        const std::size_t d = members[j];
        const double miss = segment_separation(predicted->direction, ctx.directions[d]);
        const double step = segment_separation(ctx.directions[members[j - 1]], ctx.directions[d]);
        const double noise = std::sqrt(predicted->variance + ctx.noise[d] * ctx.noise[d]);
        if (miss > CUBIC_STRAY_FRACTION * step + k * noise) ++strays;
    }
    return runs > 0 && 2 * strays <= runs;
}

// The bounds a pass works within.
struct Band {
    double bound;    // the fastest rate its births pair [rad/s]
    double slower;   // the previous band's bound, 0 for the first [rad/s]
    double fastest;  // the last band's bound [rad/s]
    bool defers;     // whether tracks on faster motions wait for the faster bands
};

// The group's detections by frame, whatever band assigned them: where else the sensor saw
// objects at each instant.
struct Frames {
    std::vector<std::vector<std::size_t>> members;  // the detections of each frame, in time order
    std::vector<std::size_t> of;                    // per detection, its frame's position

    explicit Frames(const MotionContext& ctx) : of(ctx.times.size()) {
        for (std::size_t begin = 0; begin < ctx.times.size();) {
            std::size_t end = begin + 1;
            while (end < ctx.times.size() && ctx.times[end] == ctx.times[begin]) ++end;
            members.emplace_back();
            for (std::size_t d = begin; d < end; ++d) {
                of[d] = members.size() - 1;
                members.back().push_back(d);
            }
            begin = end;
        }
    }
};

class Pass {
public:
    // `released`: per detection, whether a slower band's pass deferred a track holding it.
    Pass(const MotionContext& context, const Frames& frames, const CascadeParameters& p, const Band& band,
         const std::vector<bool>& released)
        : ctx_(context),
          frames_(frames),
          p_(p),
          k_(p.k_sigma_gate),
          r_band_(band.bound),
          r_slower_(band.slower),
          r_max_(band.fastest),
          defers_(band.defers),
          released_(released),
          assigned_(context.times.size()),
          claims_(context.times.size()) {}

    struct Outcome {
        std::vector<std::vector<std::size_t>> confirmed;
        std::vector<std::vector<std::size_t>> deferred;  // left to the faster bands' passes
    };

    // Runs the frames of the live detections; returns the confirmed member lists and leaves in
    // `live` the detections that no track was assigned, the deferred tracks' among them.
    Outcome run(std::vector<std::size_t>& live) {
        for (std::size_t begin = 0; begin < live.size();) {
            std::size_t end = begin + 1;
            while (end < live.size() && ctx_.times[live[end]] == ctx_.times[live[begin]]) ++end;
            frame({live.begin() + static_cast<std::ptrdiff_t>(begin), live.begin() + static_cast<std::ptrdiff_t>(end)});
            begin = end;
        }
        std::vector<std::size_t> all(tracks_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        resolve(all, false);
        Outcome outcome;
        for (const auto& track : tracks_) {
            if (track.state != TrackState::Confirmed) continue;
            if (defers_ && lies_on_faster_motions(track)) {
                for (const std::size_t d : track.members) assigned_[d].reset();
                outcome.deferred.push_back(track.members);
            } else {
                outcome.confirmed.push_back(track.members);
            }
        }
        std::erase_if(live, [&](std::size_t d) { return assigned_[d].has_value(); });
        return outcome;
    }

private:
    struct Candidate {
        double score;
        std::size_t track;
        std::size_t position;
        double normalised;  // chi^2 / k^2
        double miss;        // from the extrapolated line of sight [rad], NaN without one
    };

    void frame(const std::vector<std::size_t>& detections) {
        const double t_f = ctx_.times[detections.front()];
        // F1, F2: prune the open list and the claims.
        std::erase_if(open_, [&](std::size_t i) {
            return tracks_[i].state == TrackState::Dead || t_f - tracks_[i].last_time > p_.max_gap;
        });
        for (const std::size_t d : detections) {
            std::erase_if(claims_[d], [&](std::size_t i) { return tracks_[i].state != TrackState::Tentative; });
        }
        // F3, F4: continuation candidates, best first.
        std::vector<Candidate> candidates;
        for (const std::size_t i : open_) continuation_candidates(i, detections, t_f, candidates);
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (const auto c = std::strong_order(a.score, b.score); c != 0) return c < 0;
            if (a.track != b.track) return a.track < b.track;
            return a.position < b.position;
        });
        std::vector<bool> used(detections.size(), false);
        std::vector<std::size_t> took;  // tracks extended in this frame
        auto has_taken = [&](std::size_t track) { return std::find(took.begin(), took.end(), track) != took.end(); };
        // F5: confirmed tracks claim first.
        std::vector<Candidate> claimed;
        for (const auto& c : candidates) {
            const std::size_t d = detections[c.position];
            if (tracks_[c.track].state != TrackState::Confirmed || used[c.position] || assigned_[d] ||
                has_taken(c.track)) {
                continue;
            }
            used[c.position] = true;
            took.push_back(c.track);
            claimed.push_back(c);
        }
        exchange_crossed_claims(claimed, candidates);
        for (const auto& c : claimed) {
            assigned_[detections[c.position]] = c.track;
            extend(c.track, detections[c.position], t_f, c);
        }
        // F6: tentative tracks extend without taking the detection.
        for (const auto& c : candidates) {
            const std::size_t d = detections[c.position];
            if (tracks_[c.track].state != TrackState::Tentative || used[c.position] || assigned_[d] ||
                has_taken(c.track)) {
                continue;
            }
            auto& claim = claims_[d];
            if (claim.size() > MAX_CLAIMS && std::find(claim.begin(), claim.end(), c.track) == claim.end()) continue;
            claim.push_back(c.track);
            took.push_back(c.track);
            extend(c.track, d, t_f, c);
        }
        births(detections, used, t_f);
        // F8: every free detection seeds a one-member track.
        for (std::size_t pos = 0; pos < detections.size(); ++pos) {
            const std::size_t d = detections[pos];
            if (used[pos] || assigned_[d]) continue;
            CascadeTrack seed;
            seed.members = {d};
            seed.last_time = t_f;
            open_.push_back(tracks_.size());
            tracks_.push_back(std::move(seed));
        }
        resolve(open_, true);
    }

    // Whether most of the track's members lie on a motion through the neighbouring frames faster
    // than this band's bound and many times the track's own, each either seen by the track alone
    // (no member in the frames just before and after) or on a track not shown to keep to one
    // curve. The members of a train on one orbit pass one point of the sky one after another: from
    // the rotating site, one detection of each, a lag apart, lines up as an object crossing at
    // 40-120 arcsec/s that the frames between do not show, while each lies on its own member's arc
    // at 600-2600. Members closer than a frame's spacing line up frame after frame at a fraction of
    // their rate, and such a line strays from its own cubic wherever the lags differ. Such a
    // track's detections are left to the faster bands, whose longer tracks of the train's members
    // displace it. A slow object's track holds detections in consecutive frames along a smooth
    // curve, and a cluster of slow objects evenly spaced on the sky, which also line up as a fast
    // motion, is seen in every frame.
    [[nodiscard]] bool lies_on_faster_motions(const CascadeTrack& track) const {
        const auto& m = track.members;
        const double span = ctx_.times[m.back()] - ctx_.times[m.front()];
        const double own = segment_separation(ctx_.directions[m.front()], ctx_.directions[m.back()]) / span;
        const double slowest = std::max(r_band_, FASTER_MOTION_FACTOR * own);
        const bool smooth = keeps_to_a_curve(ctx_, m, k_);
        std::size_t count = 0;
        for (std::size_t k = 0; k < m.size(); ++k) {
            const std::size_t f = frames_.of[m[k]];
            const bool alone =
                (k == 0 || frames_.of[m[k - 1]] + 1 < f) && (k + 1 == m.size() || f + 1 < frames_.of[m[k + 1]]);
            if ((alone || !smooth) && on_motion_through(m[k], slowest)) ++count;
        }
        return 2 * count > m.size();
    }

    // Whether d is one of three detections in consecutive frames that move uniformly, to within
    // the noise and a quarter of a step's length (a low object's rate changes by up to a seventh
    // a frame near the zenith), faster than `slowest` and no faster than the last band's bound:
    // three detections of a train, strung out along one line across the sky, line up as motions
    // faster than any band pairs, and no object of these bands moves so.
    [[nodiscard]] bool on_motion_through(std::size_t d, double slowest) const {
        const std::size_t f = frames_.of[d];
        const auto& all = frames_.members;
        auto uniform = [&](std::size_t p, std::size_t q, std::size_t r) {
            const double back = ctx_.times[q] - ctx_.times[p];
            const Eigen::Vector3d step = ctx_.directions[q] - ctx_.directions[p];
            if (!(step.norm() > slowest * back)) return false;
            if (!(step.norm() <= r_max_ * back + k_ * (ctx_.noise[p] + ctx_.noise[q]))) return false;
            const double ratio = (ctx_.times[r] - ctx_.times[q]) / back;
            const Eigen::Vector3d ahead = ctx_.directions[q] + ratio * step;
            const double tolerance = k_ * (ctx_.noise[p] + ctx_.noise[q] + ctx_.noise[r]) + 0.25 * ratio * step.norm();
            return segment_separation(ahead.normalized(), ctx_.directions[r]) <= tolerance;
        };
        auto any_of_pairs = [&](std::size_t f1, std::size_t f2, auto&& test) {
            for (const std::size_t x : all[f1])
                for (const std::size_t y : all[f2])
                    if (test(x, y)) return true;
            return false;
        };
        return (f >= 2 && any_of_pairs(f - 2, f - 1, [&](std::size_t p, std::size_t q) { return uniform(p, q, d); })) ||
               (f >= 1 && f + 1 < all.size() &&
                any_of_pairs(f - 1, f + 1, [&](std::size_t p, std::size_t r) { return uniform(p, d, r); })) ||
               (f + 2 < all.size() &&
                any_of_pairs(f + 1, f + 2, [&](std::size_t q, std::size_t r) { return uniform(d, q, r); }));
    }

    // Two confirmed tracks that claimed each other's better detections, one after the other, in
    // the order of their scores exchange them when the exchange lowers the two scores' sum: at a
    // crossing, one track's prediction may lie nearer the other object's detection than its own
    // while the other track's lies far nearer its own (the faster object's curve bends past the
    // predictor's reach by more than the two detections lie apart).
    static void exchange_crossed_claims(std::vector<Candidate>& claimed, const std::vector<Candidate>& candidates) {
        // Each claiming track's own candidates, so that a crowded frame costs no scan of them all
        // per pair of claims.
        std::vector<std::vector<const Candidate*>> options(claimed.size());
        for (const auto& c : candidates)
            for (std::size_t x = 0; x < claimed.size(); ++x)
                if (claimed[x].track == c.track) options[x].push_back(&c);
        auto option = [&](std::size_t x, std::size_t position) -> const Candidate* {
            for (const Candidate* c : options[x])
                if (c->position == position) return c;
            return nullptr;
        };
        for (bool exchanged = true; exchanged;) {
            exchanged = false;
            for (std::size_t x = 0; x < claimed.size(); ++x) {
                for (std::size_t y = x + 1; y < claimed.size(); ++y) {
                    const Candidate* xy = option(x, claimed[y].position);
                    const Candidate* yx = option(y, claimed[x].position);
                    if (!xy || !yx || !(xy->score + yx->score < claimed[x].score + claimed[y].score)) continue;
                    claimed[x] = *xy;
                    claimed[y] = *yx;
                    exchanged = true;
                }
            }
        }
    }

    void continuation_candidates(std::size_t i, const std::vector<std::size_t>& detections, double t_f,
                                 std::vector<Candidate>& out) const {
        const CascadeTrack& track = tracks_[i];
        if (track.members.size() < 2 || track.state == TrackState::Dead || !track.model) return;
        const GreatCircleMotionModel& model = *track.model;
        const double dt = t_f - model.reference_time;
        if (dt > p_.fit_window) return;
        if (track.cadence && t_f - track.last_time > IDLE_CADENCES * *track.cadence) return;
        const double x = dt / 60.0;
        const double leverage = model.leverage(x);
        // Fewer than four samples show no curvature: allow the deceleration of the band the pass
        // pairs, at most the band's bound over 25 s and at most its square (a line of sight turns
        // at most about as fast, squared, as it sweeps). A slow band's births are slow objects;
        // allowed the fastest band's (4 degrees 10 s on), a young track would take any detection
        // near it, and a pair of two fast objects' detections joined across a gap in a slow band
        // would go on with either object's.
        const double deceleration = r_band_ * std::min(r_band_, 1.0 / 25.0);
        const double allowance =
            model.sample_count < 4 ? deceleration * 0.5 * dt * dt : curvature_allowance(model, dt);
        const std::size_t newest = track.members.back();
        // The newest member before the newest one's epoch: the track's last step in space.
        std::optional<std::size_t> previous;
        for (auto m = track.members.rbegin() + 1; m != track.members.rend() && !previous; ++m)
            if (ctx_.times[*m] < ctx_.times[newest]) previous = *m;
        const double aa = allowance / k_;
        const double ac = 0.3 * allowance / k_;
        // Where the great circle's spread and curvature allowance outweigh the scatter of the
        // track's own recent motion (fast, curving arcs), the within-frame choice follows that
        // motion: two objects crossing in one frame lie closer together than the great circle
        // predicts either of them.
        const auto extrapolated = recent_motion(track, t_f);
        const double circle_variance = 0.5 * ((1.0 + leverage) * model.along_sigma * model.along_sigma + aa * aa +
                                              model.cross_sigma * model.cross_sigma + ac * ac);
        const bool local = extrapolated && extrapolated->variance < circle_variance;
        for (std::size_t pos = 0; pos < detections.size(); ++pos) {
            const std::size_t d = detections[pos];
            const double reach = k_ * (ctx_.noise[newest] + ctx_.noise[d]) + r_max_ * (t_f - track.last_time);
            if (!(segment_separation(ctx_.directions[d], ctx_.directions[newest]) <= reach)) continue;
            if (!feasible_chord(ctx_, newest, d, k_)) continue;
            if (previous && !continues_in_space(ctx_, *previous, newest, d, k_)) continue;
            const auto r = model.residuals(ctx_.directions[d], x);
            const double sd2 = ctx_.noise[d] * ctx_.noise[d];
            const double va = (1.0 + leverage) * model.along_sigma * model.along_sigma + sd2;
            const double vc = r.lever * r.lever * model.cross_sigma * model.cross_sigma + sd2;
            const double chi2 = r.along * r.along / (va + aa * aa) + r.cross * r.cross / (vc + ac * ac);
            if (!(chi2 <= k_ * k_)) continue;
            double score = r.along * r.along / va + r.cross * r.cross / vc + std::log(va * vc);
            const double miss = extrapolated ? segment_separation(ctx_.directions[d], extrapolated->direction)
                                             : std::numeric_limits<double>::quiet_NaN();
            if (extrapolated && previous) {
                // The track's own recent curve bounds where it goes next: a line hopping
                // between a train's members, or from one object to another, jumps off it by as
                // much as its step.
                const double step = segment_separation(ctx_.directions[newest], extrapolated->direction);
                const double spacings =
                    std::max(1.0, (t_f - ctx_.times[newest]) / (ctx_.times[newest] - ctx_.times[*previous]));
                const double tolerance =
                    k_ * std::sqrt(extrapolated->variance + sd2) + EXTRAPOLATION_STRAY * spacings * step;
                if (!(miss <= tolerance)) continue;
            }
            if (local) {
                // A track whose extrapolation has missed by more than the noise is judged by
                // those misses, so that in a crossing frame the other object's detection, nearer
                // its prediction than its own, does not outscore the sharp neighbour's claim.
                const double v = std::max(extrapolated->variance + sd2, track.demonstrated_miss_variance());
                score = miss * miss / v + 2.0 * std::log(v);
            }
            out.push_back({score, i, pos, chi2 / (k_ * k_), miss});
        }
    }

    // The cubic through the track's last four members (the quadratic through three while it has
    // no more), extrapolated to t; nothing when they do not span distinct times. A fast track
    // curving near the zenith bends past a quadratic's reach by up to 100 arcsec in 10 s, as much
    // as two crossing objects lie apart in their crossing frame.
    [[nodiscard]] std::optional<RecentMotion> recent_motion(const CascadeTrack& track, double t) const {
        const auto& m = track.members;
        if (m.size() < 3) return std::nullopt;
        const std::size_t count = std::min<std::size_t>(m.size(), 4);
        return extrapolate(ctx_, {m.data() + m.size() - count, count}, t);
    }

    void births(const std::vector<std::size_t>& detections, const std::vector<bool>& used, double t_f) {
        struct Birth {
            double rate;
            std::size_t seed;
            std::size_t position;
        };
        std::vector<Birth> records;
        for (const std::size_t s : open_) {
            const CascadeTrack& seed = tracks_[s];
            if (seed.state != TrackState::Tentative || seed.members.size() != 1 || assigned_[seed.members[0]]) continue;
            const std::size_t m = seed.members[0];
            const double dt = t_f - seed.last_time;
            for (std::size_t pos = 0; pos < detections.size(); ++pos) {
                const std::size_t d = detections[pos];
                if (used[pos] || assigned_[d]) continue;
                const double angle = segment_separation(ctx_.directions[m], ctx_.directions[d]);
                // A slower band already paired these two at its rates and left its track to the
                // faster bands; joined so again, they would hold their detections once more.
                if (released_[m] && released_[d] && angle <= r_slower_ * dt) continue;
                if (angle <= k_ * (ctx_.noise[m] + ctx_.noise[d]) + r_band_ * dt && feasible_chord(ctx_, m, d, k_)) {
                    records.push_back({angle / dt, s, pos});
                }
            }
        }
        std::sort(records.begin(), records.end(), [](const Birth& a, const Birth& b) {
            if (const auto c = std::strong_order(a.rate, b.rate); c != 0) return c < 0;
            if (a.seed != b.seed) return a.seed < b.seed;
            return a.position < b.position;
        });
        std::vector<std::pair<std::size_t, int>> spawned;  // (seed, births in this frame)
        for (const auto& b : records) {
            const std::size_t d = detections[b.position];
            if (used[b.position] || assigned_[d] || claims_[d].size() > MAX_CLAIMS) continue;
            auto it = std::find_if(spawned.begin(), spawned.end(), [&](const auto& e) { return e.first == b.seed; });
            if (it == spawned.end()) it = spawned.insert(spawned.end(), {b.seed, 0});
            if (it->second >= MAX_BIRTHS_PER_SEED) continue;
            const std::size_t m = tracks_[b.seed].members[0];
            CascadeTrack track;
            track.members = {m, d};
            track.last_time = t_f;
            refit(track);
            const std::size_t index = tracks_.size();
            tracks_.push_back(std::move(track));
            open_.push_back(index);
            claims_[m].push_back(index);
            claims_[d].push_back(index);
            ++it->second;
        }
    }

    void extend(std::size_t i, std::size_t d, double t_f, const Candidate& c) {
        CascadeTrack& track = tracks_[i];
        track.members.push_back(d);
        track.last_time = t_f;
        track.score_total += std::isfinite(c.normalised) ? std::clamp(c.normalised, 0.0, 1.0) : 1.0;
        ++track.score_count;
        if (std::isfinite(c.miss)) {
            auto& misses = track.recent_misses;
            if (misses.size() == MISS_MEMORY) misses.erase(misses.begin());
            misses.push_back(c.miss);
        }
        refit(track);
    }

    void refit(CascadeTrack& track) const {
        const auto& m = track.members;
        const double newest = ctx_.times[m.back()];
        const auto first = std::partition_point(m.begin(), m.end(), [&](std::size_t d) {
            return ctx_.times[d] < newest - p_.fit_window;
        });
        const std::vector<std::size_t> window(first, m.end());
        track.model = window.size() >= 2 ? GreatCircleMotionModel::fit(ctx_, window) : std::nullopt;
        std::vector<double> gaps;
        for (std::size_t k = 1; k < m.size(); ++k) {
            const double gap = ctx_.times[m[k]] - ctx_.times[m[k - 1]];
            if (std::isfinite(gap) && gap > 0.0) gaps.push_back(gap);
        }
        if (gaps.empty()) {
            track.cadence.reset();
        } else {
            std::sort(gaps.begin(), gaps.end());
            track.cadence = gaps[gaps.size() / 2];
        }
    }

    // Confirms tentative tracks best first; with the guard on, a track too close in score to a
    // competitor sharing its detections waits for the end of the pass.
    void resolve(const std::vector<std::size_t>& listed, bool guard) {
        std::vector<std::size_t> candidates;
        for (const std::size_t i : listed) {
            if (tracks_[i].state == TrackState::Tentative && tracks_[i].members.size() >= p_.min_count) {
                candidates.push_back(i);
            }
        }
        std::sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
            if (const auto c = std::strong_order(tracks_[a].score(), tracks_[b].score()); c != 0) return c < 0;
            return a < b;
        });
        for (const std::size_t i : candidates) {
            CascadeTrack& track = tracks_[i];
            if (track.state != TrackState::Tentative) continue;
            if (std::any_of(track.members.begin(), track.members.end(), [&](std::size_t d) { return assigned_[d]; })) {
                track.state = TrackState::Dead;
                continue;
            }
            if (guard) {
                std::optional<double> best;
                for (const std::size_t d : track.members) {
                    for (const std::size_t j : claims_[d]) {
                        const CascadeTrack& other = tracks_[j];
                        if (j == i || other.state != TrackState::Tentative || other.members.size() < p_.min_count) {
                            continue;
                        }
                        if (!best || other.score() < *best) best = other.score();
                    }
                }
                if (best && track.score() > *best - AMBIGUITY_MARGIN * std::max(std::abs(*best), 2.2250738585072014e-308)) {
                    continue;
                }
            }
            track.state = TrackState::Confirmed;
            for (const std::size_t d : track.members) {
                assigned_[d] = i;
                for (const std::size_t j : claims_[d]) {
                    if (j != i && tracks_[j].state == TrackState::Tentative) tracks_[j].state = TrackState::Dead;
                }
                claims_[d].clear();
            }
        }
    }

    const MotionContext& ctx_;
    const Frames& frames_;
    const CascadeParameters& p_;
    double k_;
    double r_band_;
    double r_slower_;
    double r_max_;
    bool defers_;  // whether tracks on faster motions wait for the faster bands
    const std::vector<bool>& released_;
    std::vector<CascadeTrack> tracks_;
    std::vector<std::size_t> open_;
    std::vector<std::optional<std::size_t>> assigned_;
    std::vector<std::vector<std::size_t>> claims_;
};

// The studentized residual of detection m against a model of the last few members of a piece.
std::optional<double> track_studentized_residual(const MotionContext& ctx, const std::vector<std::size_t>& piece,
                                                 std::size_t m) {
    const std::size_t n = std::min(piece.size(), RESIDUAL_WINDOW);
    const std::vector<std::size_t> window(piece.end() - static_cast<std::ptrdiff_t>(n), piece.end());
    const auto model = GreatCircleMotionModel::fit(ctx, window);
    if (!model) return std::nullopt;
    const double dt = ctx.times[m] - model->reference_time;
    const double x = dt / 60.0;
    const auto r = model->residuals(ctx.directions[m], x);
    double allowance = curvature_allowance(*model, dt);
    if (model->coefficient_count == 3) allowance /= 30.0;
    const double s2 = ctx.noise[m] * ctx.noise[m];
    const double va = (1.0 + model->leverage(x)) * model->along_sigma * model->along_sigma + s2 + allowance * allowance;
    const double vc = r.lever * r.lever * model->cross_sigma * model->cross_sigma + s2 +
                      (0.3 * allowance) * (0.3 * allowance);
    return std::sqrt(r.along * r.along / va + r.cross * r.cross / vc);
}

// Whether detection m is an inlier of a five-member hypothesis model.
bool track_consistency_next(const MotionContext& ctx, const GreatCircleMotionModel& model, std::size_t m) {
    const double dt = ctx.times[m] - model.reference_time;
    const auto r = model.residuals(ctx.directions[m], dt / 60.0);
    const double a = curvature_allowance(model, dt) / 30.0;
    const double s2 = ctx.noise[m] * ctx.noise[m];
    const double chi2 = r.along * r.along / (s2 + model.along_sigma * model.along_sigma + a * a) +
                        r.cross * r.cross / (s2 + r.lever * r.lever * model.cross_sigma * model.cross_sigma +
                                             (0.3 * a) * (0.3 * a));
    return chi2 <= INLIER_CHI2;
}

// S1: drops single wild members (a look-ahead that agrees with the piece) and breaks the list
// where two in a row disagree.
std::vector<std::vector<std::size_t>> drop_outliers(const MotionContext& ctx, const std::vector<std::size_t>& list) {
    if (list.size() <= 2) return {list};
    std::vector<std::vector<std::size_t>> pieces;
    std::vector<std::size_t> piece = {list[0], list[1]};
    auto passes = [&](std::size_t m) {
        const auto z = track_studentized_residual(ctx, piece, m);
        return !z || *z <= OUTLIER_Z;
    };
    for (std::size_t k = 2; k < list.size(); ++k) {
        if (passes(list[k])) {
            piece.push_back(list[k]);
            continue;
        }
        if (k + 1 < list.size() && passes(list[k + 1])) continue;  // m alone is wild: drop it
        pieces.push_back(std::move(piece));
        piece = {list[k]};
        if (k + 1 < list.size()) piece.push_back(list[++k]);
    }
    pieces.push_back(std::move(piece));
    return pieces;
}

// S2: keeps the dominant arc of a long piece, the inliers of the best five-member hypothesis
// that explains more than half of it.
std::vector<std::size_t> dominant_arc(const MotionContext& ctx, std::vector<std::size_t> piece) {
    const std::size_t w = piece.size();
    if (w < 6) return piece;
    struct Best {
        double sigma;
        std::size_t inliers;
        std::vector<std::size_t> members;
    };
    std::optional<Best> best;  // strides and offsets ascend, so the first of equals wins
    const std::size_t max_stride = std::min(MAX_STRIDE, (w - 1) / 4);
    for (std::size_t s = 1; s <= max_stride; ++s) {
        for (std::size_t o = 0; o + 4 * s < w; ++o) {
            const std::vector<std::size_t> five = {piece[o], piece[o + s], piece[o + 2 * s], piece[o + 3 * s],
                                                   piece[o + 4 * s]};
            const auto model = GreatCircleMotionModel::fit(ctx, five);
            if (!model) continue;
            std::vector<std::size_t> inliers;
            for (const std::size_t m : piece) {
                if (track_consistency_next(ctx, *model, m)) inliers.push_back(m);
            }
            if (2 * inliers.size() <= w) continue;
            const double sigma = std::hypot(model->along_sigma, model->cross_sigma);
            if (!best || sigma < best->sigma || (sigma == best->sigma && inliers.size() > best->inliers)) {
                best = Best{sigma, inliers.size(), std::move(inliers)};
            }
        }
    }
    return best ? std::move(best->members) : piece;
}

// This band's tracks against the deferred tracks of the slower bands, longest first: a track
// keeps its detections unless a longer one holds one of them; at equal lengths the earlier
// band's deferred track holds. A train member's own track takes a detection in every frame of
// its pass and outlasts the lines of members that a slower band joined, while a track that a
// faster band forms again from the same detections, or from a few of them, leaves the deferred
// one. The detections of this band's confirmed tracks that lose are live again; the deferred
// tracks that hold carry over to the next band.
void settle_deferred(std::vector<std::vector<std::size_t>>& deferred, Pass::Outcome& outcome,
                     std::vector<std::size_t>& live) {
    if (deferred.empty() && outcome.deferred.empty()) return;
    struct Entry {
        std::vector<std::size_t>* members;
        bool confirmed;  // by this band
    };
    std::vector<Entry> entries;
    for (auto& members : deferred) entries.push_back({&members, false});
    for (auto& members : outcome.deferred) entries.push_back({&members, false});
    for (auto& members : outcome.confirmed) entries.push_back({&members, true});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.members->size() > b.members->size(); });
    std::set<std::size_t> held;
    std::vector<std::vector<std::size_t>> kept_deferred;
    std::vector<std::vector<std::size_t>> kept_confirmed;
    for (const Entry& entry : entries) {
        auto& members = *entry.members;
        if (std::any_of(members.begin(), members.end(), [&](std::size_t d) { return held.contains(d); })) {
            if (entry.confirmed) live.insert(live.end(), members.begin(), members.end());
            continue;
        }
        held.insert(members.begin(), members.end());
        (entry.confirmed ? kept_confirmed : kept_deferred).push_back(std::move(members));
    }
    deferred = std::move(kept_deferred);
    outcome.deferred.clear();
    outcome.confirmed = std::move(kept_confirmed);
    std::sort(live.begin(), live.end());
    live.erase(std::unique(live.begin(), live.end()), live.end());
}

// Whether two detections of one instant lie at one range, within three times their range noise, or
// carry none: two objects a few kilometres apart seen 1,500 km off lie within the angle noise of
// each other, and one is no duplicate of the other.
bool same_range(const MotionContext& context, std::size_t a, std::size_t b) {
    if (context.positions.empty()) return true;
    return std::abs((context.positions[a] - context.positions[b]).dot(context.directions[a])) <=
           3.0 * (context.range_noise[a] + context.range_noise[b]);
}

}  // namespace

std::vector<std::vector<std::size_t>> regime_cascade_segment(const MotionContext& context,
                                                             const std::vector<time::ModifiedJulianDate>& epochs,
                                                             const CascadeParameters& parameters) {
    const std::size_t n = context.times.size();
    // Duplicate suppression within runs of exactly equal epochs.
    std::vector<bool> suppressed(n, false);
    for (std::size_t begin = 0; begin < n;) {
        std::size_t end = begin + 1;
        while (end < n && epochs[end] == epochs[begin]) ++end;
        for (std::size_t a = begin; a < end; ++a) {
            if (suppressed[a]) continue;
            for (std::size_t b = a + 1; b < end; ++b) {
                if (!suppressed[b] &&
                    segment_separation(context.directions[a], context.directions[b]) <=
                        3.0 * (context.noise[a] + context.noise[b]) &&
                    same_range(context, a, b)) {
                    suppressed[b] = true;
                }
            }
        }
        begin = end;
    }
    std::vector<std::size_t> live;
    for (std::size_t i = 0; i < n; ++i) {
        if (!suppressed[i]) live.push_back(i);
    }
    std::vector<std::vector<std::size_t>> confirmed;
    std::vector<std::vector<std::size_t>> deferred;
    const auto& bands = parameters.rate_bands;
    const double r_max = bands.empty() ? 0.0 : bands.back();
    const Frames frames(context);
    std::vector<bool> released(n, false);
    for (std::size_t b = 0; b < bands.size() && !live.empty(); ++b) {
        const Band band{bands[b], b == 0 ? 0.0 : bands[b - 1], r_max, b + 1 < bands.size()};
        Pass pass(context, frames, parameters, band, released);
        auto outcome = pass.run(live);
        for (const auto& members : outcome.deferred)
            for (const std::size_t d : members) released[d] = true;
        settle_deferred(deferred, outcome, live);
        for (auto& members : outcome.confirmed) confirmed.push_back(std::move(members));
    }
    for (auto& members : deferred) confirmed.push_back(std::move(members));
    std::vector<std::vector<std::size_t>> segments;
    for (const auto& list : confirmed) {
        for (auto& piece : drop_outliers(context, list)) {
            piece = dominant_arc(context, std::move(piece));
            // S3: cut at gaps wider than max_gap.
            std::vector<std::size_t> current;
            for (const std::size_t m : piece) {
                if (!current.empty() && context.times[m] - context.times[current.back()] > parameters.max_gap) {
                    segments.push_back(std::move(current));
                    current.clear();
                }
                current.push_back(m);
            }
            if (!current.empty()) segments.push_back(std::move(current));
        }
    }
    std::vector<bool> placed(n, false);
    for (const auto& segment : segments)
        for (const std::size_t d : segment) placed[d] = true;
    std::vector<std::size_t> unplaced;
    std::vector<std::size_t> twins;
    for (std::size_t i = 0; i < n; ++i) {
        if (!suppressed[i] && !placed[i]) unplaced.push_back(i);
        if (suppressed[i]) twins.push_back(i);
    }
    return keep_segments_pure(context, std::move(segments), parameters.k_sigma_gate, unplaced, twins);
}

}  // namespace tarvelo::estimation
