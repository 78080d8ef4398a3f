// Close-approach screening: every pair of members, or every member against one satellite,
// through the GPU screens when the device asks for them and they can give the whole report,
// else on the CPU. Each pair is solved on the two knot grids when they agree, else by the two
// satellites' own close-approach search. Results are streamed per index: only approaches and
// failures are kept, never one entry per screened pair.
#include <algorithm>
#include <chrono>
#include <numeric>

#include "bodies/constellation/gpu_screening.hpp"
#include "bodies/constellation/interval_screen.hpp"
#include "bodies/constellation/member_dispatch.hpp"
#include "bodies/constellation/member_identity.hpp"
#include "bodies/constellation/pair_screening.hpp"
#include "bodies/satellite/pair_sampling.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {

namespace {

using dispatch::LOG_TARGET;
using dispatch::seconds_since;

constexpr double GRID_STEP_TOLERANCE_SECONDS = 0.001;

using PairResult = std::expected<std::vector<CloseApproach>, PropagationError>;

// One side of a pair: the member's result name, the satellite, its knot grid and its model
// margin (member_margin_km).
struct PairSide {
    std::string_view key;
    const Satellite& satellite;
    const std::optional<KnotGrid>& grid;
    double margin_km = 0.5 * MODEL_MARGIN_KM;
};

// The pair's model minima within the threshold and both margins, which the refinement on the
// satellites' own motion confirms or drops.
PairResult ca_pair_kernel(const PairSide& a, const PairSide& b, const ModifiedJulianDate& start,
                          const ModifiedJulianDate& window_end, double distance_threshold) {
    const double threshold = distance_threshold + a.margin_km + b.margin_km;
    // A member that decays inside the window is screened up to its decay.
    const auto end = dispatch::screened_until(a.satellite, dispatch::screened_until(b.satellite, window_end));
    // Knot k of both grids must be one epoch: grids from caches of different windows go the slow way.
    if (a.grid && b.grid && same_knot_epochs(*a.grid, *b.grid, GRID_STEP_TOLERANCE_SECONDS) &&
        a.grid->positions.size() > 1 && b.grid->positions.size() > 1)
        return pair_minima_on_knots(a.grid->view(a.key), b.grid->view(b.key), a.grid->origin, a.grid->step_seconds,
                                    threshold, a.grid->last_step_seconds, SearchWindow{start, end});
    auto found = get_close_approach(a.satellite, b.satellite, start, end, threshold);
    if (!found) return std::unexpected(std::move(found.error()));
    std::vector<CloseApproach> out;
    if (*found) {
        (*found)->primary_id = std::string(a.key);
        (*found)->secondary_id = std::string(b.key);
        out.push_back(std::move(**found));
    }
    return out;
}

// The outcome of one index's pairs solved one by one: the approaches found, the failures, and
// how many pairs passed the prefilter.
struct IndexOutcome {
    std::vector<IndexedApproach> approaches;
    std::vector<std::string> failures;
    std::size_t screened = 0;
};

// Which members of a list lie on `reference`'s grid (same epochs and knot count).
std::vector<char> on_grid(const std::vector<std::optional<KnotWindow>>& windows, const KnotWindow* reference) {
    std::vector<char> out(windows.size(), 0);
    for (std::size_t i = 0; reference && i < windows.size(); ++i) {
        const auto& w = windows[i];
        out[i] = w && w->knots.front().epoch == reference->knots.front().epoch &&
                 w->step_seconds == reference->step_seconds && w->last_step_seconds == reference->last_step_seconds &&
                 w->knots.size() == reference->knots.size();
    }
    return out;
}

const KnotWindow* first_window(const std::vector<std::optional<KnotWindow>>& windows) {
    for (const auto& w : windows)
        if (w) return &*w;
    return nullptr;
}

bool all_on(const std::vector<char>& on) {
    return std::ranges::all_of(on, [](char x) { return x != 0; });
}

// The longest step of the members' knots: model minima lie within one step of the true ones.
double coarsest_step(std::span<const std::optional<KnotWindow>> windows, double step = 0.0) {
    for (const auto& w : windows)
        if (w) step = std::max(step, w->step_seconds);
    return step;
}

// Whether some member off the common grid has knots of its own, which its pairs may be solved on.
bool off_grid_with_knots(const std::vector<std::optional<KnotWindow>>& windows, const std::vector<char>& on) {
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (!on[i] && windows[i]) return true;
    return false;
}

// Which members of one side have their knots copied for the pairs solved one by one: those off
// the common grid, and those on it only when a partner off it has knots to pair them with (a
// partner without knots, a member decaying inside the window, is solved on the satellites).
std::vector<char> copied_members(const std::vector<char>& on, bool partner_off_with_knots) {
    std::vector<char> out(on.size());
    for (std::size_t i = 0; i < on.size(); ++i) out[i] = !on[i] || partner_off_with_knots;
    return out;
}

}  // namespace

std::expected<CloseApproachReport, PropagationError> Constellation::get_ca_report_vs_many(
    Constellation* other, const ModifiedJulianDate& start, const ModifiedJulianDate& end, double distance_threshold,
    DevicePreference device) {
    if (other == this) other = nullptr;
    if (auto valid = validate_screen(start, end, distance_threshold); !valid) return std::unexpected(valid.error());
    const auto sides = screening_sides(*this, other, start, end, device);
    if (!sides) return std::unexpected(sides.error());
    if (other) {
        TARVELO_INFO(LOG_TARGET, "Screening {} satellites against {} satellites for close approaches",
                     satellites.size(), other->satellites.size());
    } else {
        TARVELO_INFO(LOG_TARGET, "Screening {} satellites for close approaches", satellites.size());
        if (satellites.size() < 2) return CloseApproachReport{start, end, distance_threshold, {}};
        if (device != DevicePreference::CPU) {
            auto gpu = ca_screen_gpu(sides->left, start, end, distance_threshold, device);
            if (!gpu) return std::unexpected(std::move(gpu.error()));
            if (*gpu) return std::move(**gpu);
        }
    }
    const MemberList& left = sides->left;
    const MemberList* right = sides->right();
    const MemberList& other_list = sides->partners();

    // Pairs of members on one common grid go through the interval broad phase, reading the
    // knots in place in the caches; the others are solved pair by pair.
    const auto left_windows = member_knot_windows(left.members, start, end);
    const auto right_windows =
        right ? member_knot_windows(right->members, start, end) : std::vector<std::optional<KnotWindow>>{};
    const KnotWindow* reference = first_window(left_windows);
    if (!reference && right) reference = first_window(right_windows);
    const std::vector<char> left_on = on_grid(left_windows, reference);
    const std::vector<char> right_on = right ? on_grid(right_windows, reference) : std::vector<char>{};
    const auto& other_on = right ? right_on : left_on;
    // Model minima above the threshold by the members' margins too: the refinement on the
    // members' own motion decides.
    const auto left_margins = member_margins_km(left_windows);
    const auto right_margins = right ? member_margins_km(right_windows) : std::vector<double>{};
    const auto& other_margins = right ? right_margins : left_margins;
    std::vector<GriddedMember> gridded;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left_on[i])
            gridded.push_back({&*left_windows[i], left.keys[i], left.members[i], 0, static_cast<std::uint32_t>(i),
                               left_margins[i], left.twinned[i] != 0});
    for (std::size_t j = 0; right && j < right->size(); ++j)
        if (right_on[j])
            gridded.push_back({&*right_windows[j], right->keys[j], right->members[j], 1,
                               static_cast<std::uint32_t>(j), right_margins[j], right->twinned[j] != 0});
    auto approaches = screen_common_grid(gridded, right != nullptr, distance_threshold, {start, end});

    // Copies of the knots only for the pairs solved one by one: a catalogue's knots copied whole
    // for one member off the grid would double the screen's memory.
    const bool all_other_on = all_on(other_on);
    const bool left_off_with_knots = off_grid_with_knots(left_windows, left_on);
    const bool other_off_with_knots = right ? off_grid_with_knots(right_windows, right_on) : left_off_with_knots;
    const auto left_grids = member_knot_grids(left.members, start, end, copied_members(left_on, other_off_with_knots));
    const auto right_grids = right ? member_knot_grids(right->members, start, end,
                                                       copied_members(right_on, left_off_with_knots))
                                   : std::vector<std::optional<KnotGrid>>{};
    const auto& other_grids = right ? right_grids : left_grids;
    const auto outcomes = parallel::parallel_map<IndexOutcome>(left.size(), [&](std::size_t i) {
        IndexOutcome outcome;
        if (left_on[i] && all_other_on) {  // every pair of i went through the broad phase
            outcome.screened = partner_count_for_index(left, right, distance_threshold, i);
            return outcome;
        }
        const PairSide a{left.keys[i], *left.members[i], left_grids[i], left_margins[i]};
        for (const auto j : partners_for_index(left, right, distance_threshold, i)) {
            ++outcome.screened;
            if (left_on[i] && other_on[j]) continue;
            const PairSide b{other_list.keys[j], *other_list.members[j], other_grids[j], other_margins[j]};
            auto result = ca_pair_kernel(a, b, start, end, distance_threshold);
            if (!result) {
                outcome.failures.push_back(result.error().message());
                continue;
            }
            for (auto& approach : *result)
                outcome.approaches.push_back(
                    {static_cast<std::uint32_t>(i), j, std::move(approach), a.margin_km + b.margin_km});
        }
        return outcome;
    });

    CloseApproachReport report{start, end, distance_threshold, {}};
    std::size_t screened = 0, skipped = 0;
    for (const auto& outcome : outcomes) {
        screened += outcome.screened;
        approaches.insert(approaches.end(), outcome.approaches.begin(), outcome.approaches.end());
        for (const auto& failure : outcome.failures) {
            ++skipped;
            if (right) TARVELO_DEBUG(LOG_TARGET, "Skipped a cross constellation close approach pair because {}", failure);
            else TARVELO_DEBUG(LOG_TARGET, "Skipped a close approach pair because {}", failure);
        }
    }
    approaches = closest_refined(
        std::move(approaches),
        [&](const IndexedApproach& x) { return std::pair{left.members[x.i], other_list.members[x.j]}; },
        {start, end}, distance_threshold, coarsest_step(right_windows, coarsest_step(left_windows)));
    for (auto& found : approaches) report.close_approaches.push_back(std::move(found.approach));
    const std::size_t n = left.size();
    if (right) {
        TARVELO_INFO(LOG_TARGET, "{} of {} cross-constellation pairs passed radius filter", screened, n * right->size());
        TARVELO_INFO(LOG_TARGET, "{} cross-constellation close approaches found", report.close_approaches.size());
        if (skipped) TARVELO_INFO(LOG_TARGET, "Skipped {} cross constellation pairs in close approach screening", skipped);
    } else {
        TARVELO_INFO(LOG_TARGET, "{} of {} pairs passed radius filter", screened, n < 2 ? 0 : n * (n - 1) / 2);
        TARVELO_INFO(LOG_TARGET, "{} close approaches found", report.close_approaches.size());
        if (skipped) TARVELO_INFO(LOG_TARGET, "Skipped {} pairs in close approach screening", skipped);
    }
    return report;
}

void Constellation::warn_if_not_teme(const ModifiedJulianDate& start, const ModifiedJulianDate& end) const {
    if (!has_non_teme_covering_cache(start, end)) return;
    TARVELO_WARN(LOG_TARGET,
                 "Constellation {} ephemeris cache covers the vs-one screening window but is not in TEME; results are "
                 "frame-independent (each served state is converted to TEME), but the direct-array fast path is "
                 "bypassed for the non-TEME members in favor of slower per-epoch propagation. Re-cache the "
                 "constellation in ReferenceFrame::TEME to restore the fast path.",
                 id);
}

std::expected<CloseApproachReport, PropagationError> Constellation::get_ca_report_vs_one(
    Satellite& external, const ModifiedJulianDate& start, const ModifiedJulianDate& end, DevicePreference device,
    double distance_threshold) const {
    if (auto valid = validate_screen(start, end, distance_threshold); !valid) return std::unexpected(valid.error());
    // A member keyed by the external satellite's id, or the same object under any name, is taken
    // for that satellite and not screened.
    if (auto distinct = check_screened_sides(MemberName::Key, *this, nullptr, &external); !distinct)
        return std::unexpected(distinct.error());
    TARVELO_INFO(LOG_TARGET, "Screening {} satellites against satellite {} for close approaches", satellites.size(),
                 external.id);
    if (auto covered = ensure_satellite_teme_cover(external, start, end); !covered)
        return std::unexpected(covered.error());
    warn_if_not_teme(start, end);
    MemberList list = MemberList::of(*this, start, end);
    const auto external_bounds = ephemeris_radius_bounds(external.ephemeris.get());
    std::size_t screened = 0;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (one_object(list.keys[i], *list.members[i], external.id, external)) continue;
        ++screened;
        if (can_approach(list.bounds[i], external_bounds, distance_threshold)) kept.push_back(i);
    }
    TARVELO_INFO(LOG_TARGET, "Screening {} satellites against {}", screened, external.id);
    TARVELO_INFO(LOG_TARGET, "{} satellites passed radius filter against {}", kept.size(), external.id);
    if (device != DevicePreference::CPU) {
        auto gpu = ca_screen_gpu_vs_one(list, kept, external, start, end, distance_threshold, device);
        if (!gpu) return std::unexpected(std::move(gpu.error()));
        if (*gpu) return std::move(**gpu);
    }
    const auto t0 = std::chrono::steady_clock::now();

    // The knots of a cache spanning the window in TEME, and the margin of its model.
    const auto knots_of = [&](const Satellite& satellite) {
        return cache_covers_in_teme(satellite, start, end) ? ephemeris_knot_window(*satellite.ephemeris, start, end)
                                                           : std::nullopt;
    };
    const auto external_window = knots_of(external);
    std::optional<KnotGrid> external_grid;
    if (external_window) external_grid = ephemeris_knot_grid(*external.ephemeris, start, end);
    const PairSide b{external.id, external, external_grid, member_margin_km(external_window ? &*external_window : nullptr)};

    std::vector<double> steps(kept.size(), external_window ? external_window->step_seconds : 0.0);
    std::vector<double> margins(kept.size(), 0.5 * MODEL_MARGIN_KM);
    const auto results = parallel::parallel_map<PairResult>(kept.size(), [&](std::size_t k) -> PairResult {
        const std::size_t i = kept[k];
        const Satellite& member = *list.members[i];
        const auto window = knots_of(member);
        std::optional<KnotGrid> grid;
        if (external_grid && window) grid = ephemeris_knot_grid(*member.ephemeris, start, end);
        if (window) steps[k] = std::max(steps[k], window->step_seconds);
        margins[k] = member_margin_km(window ? &*window : nullptr);
        return ca_pair_kernel({list.keys[i], member, grid, margins[k]}, b, start, end, distance_threshold);
    });

    std::vector<IndexedApproach> found;
    std::size_t skipped = 0;
    for (std::size_t k = 0; k < results.size(); ++k) {
        const auto& result = results[k];
        // A table every pair reads fails them all: an empty report would read as nobody near.
        if (!result && dispatch::is_table_error(result.error())) return std::unexpected(result.error());
        if (!result) {
            ++skipped;
            TARVELO_DEBUG(LOG_TARGET, "Skipped a close approach candidate because {}", result.error().message());
        } else {
            for (const auto& approach : *result)
                found.push_back({static_cast<std::uint32_t>(kept[k]), 0, approach, margins[k] + b.margin_km});
        }
    }
    CloseApproachReport report{start, end, distance_threshold, {}};
    const auto max_of = [](double x, double y) { return std::max(x, y); };
    for (auto& approach : closest_refined(
             std::move(found), [&](const IndexedApproach& x) { return std::pair{list.members[x.i], &external}; },
             {start, end}, distance_threshold, std::accumulate(steps.begin(), steps.end(), 0.0, max_of)))
        report.close_approaches.push_back(std::move(approach.approach));
    TARVELO_INFO(LOG_TARGET, "{} close approaches found for {} in {:.3}s", report.close_approaches.size(), external.id,
                 seconds_since(t0));
    if (skipped) TARVELO_INFO(LOG_TARGET, "Skipped {} satellites in close approach screening", skipped);
    return report;
}

}  // namespace tarvelo::bodies
