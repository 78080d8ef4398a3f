#pragma once
// Close-approach screening of a constellation through the GPU screens: every member's
// cache packed into single-precision Hermite knots on one common grid, screened on the
// device with the threshold widened by the members' margins and 1 km (the knots carry about
// half a metre of rounding), every candidate solved in double precision on the cached knots,
// and each pair's closest approach found again on the members' own motion (closest_refined)
// against the caller's threshold.
// Rows come out in the CPU screen's order (member indices), so
// both paths give the same report. A branch that cannot give the whole report declines
// and the CPU screen runs; only a device fault under a forced GPU is an error.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bodies/constellation/interval_screen.hpp"
#include "bodies/constellation/pair_screening.hpp"
#include "gpu/conjunction_screen.hpp"

namespace tarvelo::bodies {

// What the refinement of one screening's candidates reads: the list, the list position and
// the knots (in place in its cache) of each packed member (candidate indices point into the
// packed order), and the external satellite's knots of a vs-one screening. All knots lie
// on one uniform grid.
struct GpuRefinement {
    const MemberList* list = nullptr;
    std::span<const std::size_t> packed;
    std::span<const KnotWindow> windows;
    const KnotWindow* external = nullptr;
    std::string_view external_id;
    ModifiedJulianDate start, end;  // the screening window, which the knots enclose
    double distance_threshold = 0.0;
    std::span<const double> margins;  // member_margin_km of each packed member
    double external_margin = 0.0;
};

// One candidate refined in double precision on the knots of its interval and the two beside
// it, clipped to the window, as the CPU screen solves a pair on its grid; nothing when the
// closest point exceeds the threshold by more than the two members' margins. The indices are list positions (the external side is 0).
[[nodiscard]] std::optional<IndexedApproach> refine_gpu_candidate(const GpuRefinement& context,
                                                                  const gpu::GpuCloseApproach& candidate);
// Every candidate on the worker pool, in chunks of 64, kept in candidate order.
[[nodiscard]] std::vector<IndexedApproach> refine_gpu_candidates(const GpuRefinement& context,
                                                                 std::span<const gpu::GpuCloseApproach> candidates);

// All pairs of `list` on the GPU; nothing declines to the CPU screen.
[[nodiscard]] std::expected<std::optional<CloseApproachReport>, PropagationError> ca_screen_gpu(
    const MemberList& list, const ModifiedJulianDate& start, const ModifiedJulianDate& end,
    double distance_threshold, DevicePreference device);

// The members `kept` (list positions, ascending) against `external` on the GPU; nothing
// declines to the CPU screen.
[[nodiscard]] std::expected<std::optional<CloseApproachReport>, PropagationError> ca_screen_gpu_vs_one(
    const MemberList& list, std::span<const std::size_t> kept, const Satellite& external,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double distance_threshold,
    DevicePreference device);

}  // namespace tarvelo::bodies
