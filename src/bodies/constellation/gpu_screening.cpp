/*
 * Screens a member list for close approaches on the GPU, either all pairs or each kept member
 * against one external satellite, and then refines each device candidate in double precision on
 * the CPU. Every screened object must have cached ephemeris knots on one uniform grid.
 * scatter_members packs the members into a knot-major single-precision buffer, device_record sets
 * one widened threshold for the device, and refine_gpu_candidates re-solves the few knots around
 * each candidate's time. Returning no report without an error sends the caller to the CPU screen.
 * An error comes back only when a device fault meets a forced GPU preference.
 */
#include "bodies/constellation/gpu_screening.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "bodies/satellite/close_approach.hpp"
#include "bodies/satellite/pair_sampling.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {
namespace {

constexpr const char* gpu_log_target = "tarvelo::gpu::conjunction_screen";
// The device screens single-precision knots (about 0.5 m of rounding near 7,000 km): a
// wider threshold there keeps every approach the double-precision refinement may confirm.
constexpr double device_threshold_margin_km = 1.0;
// Candidates are refined in groups of this size, one group per parallel task.
constexpr std::size_t refinement_chunk = 64;

std::array<float, 2> device_bounds(const RadiusBounds& bounds) {
    // A member without radius bounds gets the widest float interval, from 0 to the largest float.
    if (!bounds) return {0.0F, std::numeric_limits<float>::max()};
    return {static_cast<float>(bounds->min_radius), static_cast<float>(bounds->max_radius)};
}

// A satellite's cached knots over the window on a uniform grid (no short last step, which
// the device's fixed step cannot take); nothing otherwise.
std::optional<KnotWindow> uniform_knots(const Satellite& satellite, const ModifiedJulianDate& start,
                                        const ModifiedJulianDate& end) {
    if (!satellite.ephemeris) return std::nullopt;
    auto window = ephemeris_knot_window(*satellite.ephemeris, start, end);
    // The window is rejected for a short last step, for fewer than two knots (no interval), or for
    // more knots than the uint32 count in the device record can hold.
    if (!window || window->last_step_seconds || window->knots.size() < 2 ||
        window->knots.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return window;
}

// Count, step and first epoch together fix every knot epoch on a uniform grid.
bool same_grid(const KnotWindow& a, const KnotWindow& b) {
    return a.knots.size() == b.knots.size() && a.step_seconds == b.step_seconds &&
           a.knots.front().epoch == b.knots.front().epoch;
}

// The knots of `members` (list positions) scattered knot-major in single precision, with
// their radius bounds; nothing when any member is off the first one's grid (knot k of
// every member must be one epoch).
struct DeviceGrid {
    std::vector<KnotWindow> windows;
    std::vector<float> knots;
    std::vector<float> bounds;
    std::vector<double> margins;  // member_margin_km of each member
};

std::optional<DeviceGrid> scatter_members(const MemberList& list, std::span<const std::size_t> members,
                                          const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    DeviceGrid grid;
    const std::size_t n = members.size();
    for (const std::size_t m : members) {
        auto window = uniform_knots(*list.members[m], start, end);
        // A single member that is off the first member's grid abandons the whole packing, so the
        // caller falls back to the CPU.
        if (!window || (!grid.windows.empty() && !same_grid(*window, grid.windows.front()))) return std::nullopt;
        grid.windows.push_back(*window);
        const auto b = device_bounds(list.bounds[m]);
        grid.bounds.insert(grid.bounds.end(), b.begin(), b.end());
    }
    grid.margins = parallel::parallel_map<double>(n, [&](std::size_t s) { return member_margin_km(&grid.windows[s]); });
    const std::size_t knot_count = grid.windows.front().knots.size();
    // Each member takes 6 floats per knot, position then velocity, at (k*n+s)*6. With n=3, knot 2
    // of member 1 starts at (2*3+1)*6 = 42.
    grid.knots.assign(6 * n * knot_count, 0.0F);
    for (std::size_t s = 0; s < n; ++s) {
        const auto knots = grid.windows[s].knots;
        for (std::size_t k = 0; k < knot_count; ++k) {
            const auto& state = knots[k];
            float* out = &grid.knots[(k * n + s) * 6];
            const auto& v = *state.velocity;
            for (const double x : {state.position.x, state.position.y, state.position.z, v.x, v.y, v.z})
                *out++ = static_cast<float>(x);
        }
    }
    return grid;
}

// The device takes one threshold for every pair: the caller's, widened by the two largest margins
// any pair can have and the device's rounding.
gpu::ScreeningRecord device_record(const KnotWindow& grid, std::size_t n_sats, double distance_threshold,
                                   double pair_margin) {
    // For example, a 5 km threshold with a pair margin of 0.6 and the 1 km rounding margin sends
    // 6.6 km to the device.
    return {distance_threshold + pair_margin + device_threshold_margin_km, grid.step_seconds,
            static_cast<std::uint32_t>(n_sats), static_cast<std::uint32_t>(grid.knots.size())};
}

double largest(std::span<const double> margins) {
    // The result is never below half of MODEL_MARGIN_KM, even when every margin is smaller.
    double out = 0.5 * MODEL_MARGIN_KM;
    for (const double m : margins) out = std::max(out, m);
    return out;
}

std::uint64_t auto_work_threshold() {
    // A configured work-item count takes precedence over the thread-based estimate.
    if (const auto* config = config::Config::get(); config && config->gpu && config->gpu->integrator_work_items)
        return *config->gpu->integrator_work_items;
    const auto threads = static_cast<double>(parallel::get_thread_count());
    // With 8 threads, sqrt gives 2.83, ceil gives 3, and the threshold is 12000.
    return static_cast<std::uint64_t>(std::ceil(std::sqrt(threads))) * 4000;
}

// A device fault fails a forced GPU screening; under Auto, and for work the device cannot
// take whole, the CPU screens instead.
std::expected<std::optional<CloseApproachReport>, PropagationError> declined_or_failed(
    const gpu::ScreenFailure& failure, DevicePreference device) {
    // A failure that is not a device fault yields no report under either preference, so the CPU
    // screens instead.
    if (!failure.device_fault) return std::nullopt;
    TARVELO_WARN(gpu_log_target, "GPU close-approach screening failed: {}", failure.message());
    if (device == DevicePreference::GPU)
        return std::unexpected(PropagationError::plain(propagation::PropagationErrorKind::GpuUnavailable));
    return std::nullopt;
}

CloseApproachReport report_of(std::span<const gpu::GpuCloseApproach> candidates, const GpuRefinement& context,
                              const Satellite* external) {
    const auto pair_of = [&](const IndexedApproach& x) {
        // For a vs-one screen, j is ignored and the external satellite is the second object of
        // every pair.
        return std::pair{context.list->members[x.i], external ? external : context.list->members[x.j]};
    };
    // Refined approaches go to closest_refined along with the window, threshold and grid step, and
    // each approach it returns is moved into the report.
    auto found = closest_refined(refine_gpu_candidates(context, candidates), pair_of, {context.start, context.end},
                                 context.distance_threshold, context.windows.front().step_seconds);
    CloseApproachReport report{context.start, context.end, context.distance_threshold, {}};
    for (auto& approach : found) report.close_approaches.push_back(std::move(approach.approach));
    return report;
}

}  // namespace

std::optional<IndexedApproach> refine_gpu_candidate(const GpuRefinement& context,
                                                    const gpu::GpuCloseApproach& candidate) {
    const MemberList& list = *context.list;
    const bool vs_one = context.external != nullptr;
    // packed maps device member indices back to list positions. In a vs-one screen, j is a
    // placeholder 0.
    const std::size_t i = context.packed[candidate.sat_i];
    const std::size_t j = vs_one ? 0 : context.packed[candidate.sat_j];
    // The device screens every two packed members; two of one object are not a pair.
    if (!vs_one && twins_within(list, i, j)) return std::nullopt;
    const KnotWindow& a = context.windows[candidate.sat_i];
    const KnotWindow& b = vs_one ? *context.external : context.windows[candidate.sat_j];
    const double step = a.step_seconds;
    const std::size_t intervals = a.knots.size() - 1;
    // The candidate's interval from its single-precision time, and one on either side.
    double at = std::floor(static_cast<double>(candidate.tca_offset_seconds) / step);
    // A non-finite device time falls back to the first interval.
    if (!std::isfinite(at)) at = 0.0;
    const auto k = static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(intervals - 1)));
    const std::size_t first = k == 0 ? 0 : k - 1;
    // At k = 0 the range is intervals 0 to 1. With a single interval, first = last = 0.
    const std::size_t last = std::min(k + 1, intervals - 1);
    // Those knots in double precision, solved as the CPU screen solves a pair on its grid.
    std::array<std::array<double, 3>, 4> pa{}, va{}, pb{}, vb{};
    // The count is one more knot than the intervals covered, so it is at most 4 and fits the
    // arrays.
    const std::size_t n = last - first + 2;
    for (std::size_t m = 0; m < n; ++m) {
        const auto& sa = a.knots[first + m];
        const auto& sb = b.knots[first + m];
        pa[m] = {sa.position.x, sa.position.y, sa.position.z};
        va[m] = {sa.velocity->x, sa.velocity->y, sa.velocity->z};
        pb[m] = {sb.position.x, sb.position.y, sb.position.z};
        vb[m] = {sb.velocity->x, sb.velocity->y, sb.velocity->z};
    }
    const KnotView view_a{std::span(pa).first(n), std::span(va).first(n), list.keys[i]};
    const KnotView view_b{std::span(pb).first(n), std::span(vb).first(n),
                          vs_one ? context.external_id : std::string_view(list.keys[j])};
    const double margin_b = vs_one ? context.external_margin : context.margins[candidate.sat_j];
    // The local knots start at knot `first`. The threshold is widened by both objects' margins so
    // that a near miss still reaches the pair solver.
    auto approach = pair_close_approach_on_knots(view_a, view_b, a.knots[first].epoch, step,
                                                 context.distance_threshold + context.margins[candidate.sat_i] + margin_b,
                                                 std::nullopt, SearchWindow{context.start, context.end});
    if (!approach) return std::nullopt;
    // The sum of the two margins travels with the approach for the later selection.
    return IndexedApproach{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), std::move(*approach),
                           context.margins[candidate.sat_i] + margin_b};
}

std::vector<IndexedApproach> refine_gpu_candidates(const GpuRefinement& context,
                                                   std::span<const gpu::GpuCloseApproach> candidates) {
    // This is a ceiling division: 130 candidates make 3 chunks of 64, 64 and 2.
    const std::size_t chunks = (candidates.size() + refinement_chunk - 1) / refinement_chunk;
    const auto refined = parallel::parallel_map<std::vector<IndexedApproach>>(chunks, [&](std::size_t c) {
        std::vector<IndexedApproach> out;
        const auto chunk = candidates.subspan(c * refinement_chunk,
                                              std::min(refinement_chunk, candidates.size() - c * refinement_chunk));
        for (const auto& candidate : chunk) {
            if (auto found = refine_gpu_candidate(context, candidate)) out.push_back(std::move(*found));
        }
        return out;
    });
    std::vector<IndexedApproach> out;
    // Chunk results are concatenated in chunk index order.
    for (const auto& chunk : refined) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

std::expected<std::optional<CloseApproachReport>, PropagationError> ca_screen_gpu(
    const MemberList& list, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
    double distance_threshold, DevicePreference device) {
    const gpu::GpuContext* context = gpu::GpuContext::get();
    // Without a GPU context or the pipeline, the CPU screen is used.
    if (context == nullptr || gpu::conjunction_screen_pipeline() == nullptr) return std::nullopt;
    const std::size_t n = list.size();
    // Fewer than two members cannot form a pair, so an empty report is returned without touching
    // the device.
    if (n < 2) return CloseApproachReport{start, end, distance_threshold, {}};
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (device == DevicePreference::Auto) {
        const auto first = uniform_knots(*list.members[0], start, end);
        if (!first) return std::nullopt;
        // Work is the pair count times the knot count, computed in long double so that n*(n-1)
        // cannot overflow. For example, 100 members and 1441 knots give 4950 × 1441 ≈ 7.1 million
        // items.
        const long double work = static_cast<long double>(n) * static_cast<long double>(n - 1) / 2.0L *
                                 static_cast<long double>(first->knots.size());
        if (work < static_cast<long double>(auto_work_threshold())) return std::nullopt;
    }
    // The identity packing screens every member of the list.
    std::vector<std::size_t> packed(n);
    std::iota(packed.begin(), packed.end(), std::size_t{0});
    const auto grid = scatter_members(list, packed, start, end);
    if (!grid) return std::nullopt;
    const double widest = largest(grid->margins);
    auto candidates = gpu::screen_all_pairs_gpu(*context,
                                                device_record(grid->windows.front(), n, distance_threshold, 2 * widest),
                                                grid->knots, grid->bounds);
    if (!candidates) return declined_or_failed(candidates.error(), device);
    const GpuRefinement refinement{&list, packed, grid->windows, nullptr, {}, start, end, distance_threshold,
                                   grid->margins};
    return report_of(*candidates, refinement, nullptr);
}

std::expected<std::optional<CloseApproachReport>, PropagationError> ca_screen_gpu_vs_one(
    const MemberList& list, std::span<const std::size_t> kept, const Satellite& external,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double distance_threshold,
    DevicePreference device) {
    const gpu::GpuContext* context = gpu::GpuContext::get();
    if (context == nullptr || gpu::conjunction_screen_vs_one_pipeline() == nullptr) return std::nullopt;
    // The external satellite must have uniform knots before any member is packed.
    const auto external_knots = uniform_knots(external, start, end);
    if (!external_knots) return std::nullopt;
    if (kept.empty()) return CloseApproachReport{start, end, distance_threshold, {}};
    if (kept.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const auto grid = scatter_members(list, kept, start, end);
    // The kept members and the external satellite must share one grid so that knot k is the same
    // epoch for each pair.
    if (!grid || !same_grid(grid->windows.front(), *external_knots)) return std::nullopt;
    std::vector<float> external_samples;
    external_samples.reserve(6 * external_knots->knots.size());
    for (const auto& state : external_knots->knots) {
        const auto& v = *state.velocity;
        for (const double x : {state.position.x, state.position.y, state.position.z, v.x, v.y, v.z})
            external_samples.push_back(static_cast<float>(x));
    }
    const auto external_bounds = device_bounds(ephemeris_radius_bounds(external.ephemeris.get()));
    const double external_margin = member_margin_km(&*external_knots);
    const gpu::VsOneInput input{
        grid->knots, external_samples, grid->bounds, external_bounds[0], external_bounds[1],
        device_record(*external_knots, kept.size(), distance_threshold, largest(grid->margins) + external_margin)};
    auto candidates = gpu::conjunction_screen_vs_one_gpu(*context, input);
    if (!candidates) return declined_or_failed(candidates.error(), device);
    // Here the external knots and id fill the slots that the all-pairs screen leaves null and
    // empty.
    const GpuRefinement refinement{&list, kept, grid->windows, &*external_knots, external.id, start, end,
                                   distance_threshold, grid->margins, external_margin};
    return report_of(*candidates, refinement, &external);
}

}  // namespace tarvelo::bodies
