// The fused GPU branch of BatchXP: host preparation of every satellite, the luni-solar
// rows at the output cells, the dispatch order, and the outcomes in batch order.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "common/log.hpp"
#include "gpu/xp_fused_gpu.hpp"
#include "parallel/pool.hpp"
#include "propagation/xp/tesseral_table.hpp"
#include "propagation/xp/time_drag_ls.hpp"
#include "propagation/xp/xp_elements.hpp"
#include "propagation/xp_batch/batch_xp.hpp"

namespace tarvelo::propagation {
namespace {

// Target name that the logging macro below uses for the dispatch summary.
constexpr const char* xp_gpu_log_target = "tarvelo::propagation::xp_batch";

// Used both for UTC conversion failures and for a GPU result whose sizes do not match the request.
PropagationError xp_state_error(std::string text) {
    return PropagationError::with_text(PropagationErrorKind::InvalidXPState, std::move(text));
}

// One satellite that passed every check, as it goes to the GPU.
struct XpFusedSatellite {
    // Position in entries_ and in the returned vector; the dispatch order gets sorted, so this is
    // how each GPU outcome finds its roster slot again.
    std::size_t batch_index = 0;
    std::array<double, gpu::FUSED_SEED_STRIDE> seed{};
    gpu::XPSatMode1Params gpu_params;
    time::ModifiedJulianDate epoch;
    std::uint32_t step_count = 0;  // orders the dispatch only
};

// Its tesseral table: the propagator's own, else (resonance on) one built from the seed.
std::vector<double> tesseral_table_of(const xp::XpDerivContext& ctx, const xp::XpIntegState& seed) {
    // A non-empty table on the context is reused whatever the flag says; an empty table with
    // resonance off stays empty, so that satellite gets a tesseral_len of 0.
    if (!ctx.tesseral_table.empty() || !ctx.include_tesral) return ctx.tesseral_table;
    // Permutes the six seed values into the order eqnx2kep_dyn takes; kep[1] then builds the
    // eccentricity function table, and kep[2] fills the inclination functions into the same table.
    const std::array<double, 6> reordered = {seed[3], seed[4], seed[1], seed[2], seed[5], seed[0]};
    const xp::Kep kep = xp::eqnx2kep_dyn(reordered, xp::EGM96_XKE);
    std::vector<double> table = xp::xp_eccentricity_function_table(ctx.resonance_type, kep[1]);
    xp::xp_inclination_functions(table, kep[2]);
    return table;
}

}  // namespace

std::expected<std::vector<XpSatelliteOutcome>, PropagationError> BatchXP::propagate_gpu_fused(
    std::span<const time::ModifiedJulianDate> grid, std::optional<std::uint64_t> buffer_limit) const {
    // An empty roster returns before the grid is looked at, so an empty or unconvertible grid is
    // then not an error.
    if (entries_.empty()) return std::vector<XpSatelliteOutcome>{};
    std::vector<time::ModifiedJulianDate> utc;
    utc.reserve(grid.size());
    // The grid is shared by all satellites, so one epoch that cannot be converted fails the whole
    // call rather than one satellite.
    for (const auto& epoch : grid) {
        auto converted = epoch.to_system(time::TimeSystem::UTC);
        if (!converted)
            return std::unexpected(
                xp_state_error("failed to convert an output epoch to UTC: " + converted.error().message()));
        utc.push_back(*converted);
    }
    // This is reached only with a non-empty roster; an empty grid leaves nothing to fill and is
    // reported as InsufficientData.
    if (grid.empty()) return std::unexpected(PropagationError::plain(PropagationErrorKind::InsufficientData));
    const auto last_utc = grid.back().to_system(time::TimeSystem::UTC);
    if (!last_utc)
        return std::unexpected(
            xp_state_error("failed to convert the target epoch to UTC: " + last_utc.error().message()));

    // One outcome per entry, in roster order; each slot is filled either by a host-side failure
    // below or by the GPU readback.
    std::vector<XpSatelliteOutcome> out(entries_.size());
    std::vector<XpFusedSatellite> active;
    std::vector<double> tesseral_values;
    // Bounds the step count so that it still fits in the std::uint32_t step_count.
    constexpr double max_steps = 4294967294.0;
    for (std::size_t b = 0; b < entries_.size(); ++b) {
        const Entry& entry = entries_[b];
        out[b].satellite_id = entry.satellite_id;
        const auto fail = [&](PropagationErrorKind kind, std::string text) {
            out[b].outcome = std::unexpected(PropagationError::with_text(kind, std::move(text)));
        };
        const XpState* xp = entry.propagator.xp();
        if (xp == nullptr) {
            fail(PropagationErrorKind::InvalidXPState,
                 fmt::format("satellite {} is not initialized for XP", entry.satellite_id));
            continue;
        }
        // Signed minutes from the satellite's own epoch; a failed subtraction yields NaN rather
        // than an error, and the span check decides whether that is fatal.
        const auto minutes_from_epoch = [&](const time::ModifiedJulianDate& t) {
            const auto span = t.sub(xp->epoch());
            return span ? span->in_minutes() : std::nan("");
        };
        const double first = minutes_from_epoch(utc.front());
        const double last = minutes_from_epoch(*last_utc);
        const xp::XpIntegState& seed = xp->initial_state();
        const xp::XpDerivContext& ctx = xp->derivative_context();
        // seed[0] divides the step, so zero, negative, NaN or infinite values fail this satellite
        // only.
        const double n = seed[0];
        if (!(n > 0.0 && std::isfinite(n))) {
            fail(PropagationErrorKind::InvalidXPState, "failed to compute XP Mode 1 step size");
            continue;
        }
        const double step = xp->ls_mode() == 3 ? 95.0 : 12.566370614359172 / n;
        // The integration must reach the farther end of the grid on either side of the epoch; a
        // NaN end is ignored, and two NaN ends leave a NaN span that fails below. Example: first
        // -30, last 200 gives 200.
        const double span = std::isnan(first) ? std::fabs(last)
                            : std::isnan(last)  ? std::fabs(first)
                                                : std::max(std::fabs(first), std::fabs(last));
        if (!std::isfinite(span) || step == std::numeric_limits<double>::infinity() || step == 0.0) {
            fail(PropagationErrorKind::InvalidXPState, "failed to compute a finite XP propagation span");
            continue;
        }
        // At least one step, even for a zero span. Example: a span of 300 with a step of 95 gives
        // ceil(3.16) = 4.
        const double steps = std::max(1.0, std::ceil(span / step));
        if (steps > max_steps) {
            fail(PropagationErrorKind::GpuUnsupportedSetting,
                 fmt::format("XP fused integration for satellite {} requires more than {} steps", entry.satellite_id,
                             4294967295u));
            continue;
        }
        XpFusedSatellite sat;
        sat.batch_index = b;
        std::copy(seed.begin(), seed.end(), sat.seed.begin());
        const std::vector<double> table = tesseral_table_of(ctx, seed);
        auto& p = sat.gpu_params;
        p.ls_mode = xp->ls_mode();
        p.include_drag = ctx.include_drag ? 1 : 0;
        p.include_tesral = ctx.include_tesral ? 1 : 0;
        p.include_rp = ctx.include_rp ? 1 : 0;
        p.resonance_type = static_cast<std::int32_t>(ctx.resonance_type);
        p.tesseral_offset = static_cast<std::uint32_t>(tesseral_values.size());
        p.tesseral_len = static_cast<std::uint32_t>(table.size());
        p.epoch_ds50 = xp->predictor_context().epoch_ds50;
        p.drag_coeff = ctx.drag_coeff;
        p.rp_coeff = xp->predictor_context().rp_coeff;
        p.initial_step = step;
        p.tesral_epoch_phase = ctx.theta_base;
        tesseral_values.insert(tesseral_values.end(), table.begin(), table.end());
        sat.epoch = xp->epoch();
        sat.step_count = static_cast<std::uint32_t>(steps);
        active.push_back(std::move(sat));
    }
    // If every satellite failed on the host, no GPU is opened and the failures are returned as
    // they are.
    if (!active.empty()) {
        // Satellites that take the same branches and step counts run side by side.
        std::ranges::stable_sort(active, {}, [](const XpFusedSatellite& s) {
            const auto& p = s.gpu_params;
            return std::tuple(p.ls_mode, p.include_drag, p.include_tesral, p.include_rp, p.resonance_type,
                              s.step_count);
        });
        // A missing GPU or pipeline fails the whole call, not single satellites.
        const auto opened = gpu::f64_context();
        if (!opened) return std::unexpected(PropagationError::with_text(PropagationErrorKind::GpuUnavailable, opened.error()));
        const gpu::GpuContext* context = *opened;
        if (gpu::xp_fused_pipeline() == nullptr)
            return std::unexpected(PropagationError::with_text(PropagationErrorKind::GpuUnavailable,
                                                               "the XP fused GPU pipeline could not be built"));

        const std::size_t n_epochs = utc.size();
        // Cells are satellite-major: cell s * n_epochs + e is sorted satellite s at epoch e, in
        // minutes, ds50 and ls_rows alike.
        const std::size_t n_out = active.size() * n_epochs;
        std::vector<double> seeds, minutes(n_out), ds50(n_out);
        std::vector<gpu::XPSatMode1Params> params;
        std::vector<std::string> ids;
        seeds.reserve(gpu::FUSED_SEED_STRIDE * active.size());
        for (std::size_t s = 0; s < active.size(); ++s) {
            const XpFusedSatellite& sat = active[s];
            seeds.insert(seeds.end(), sat.seed.begin(), sat.seed.end());
            params.push_back(sat.gpu_params);
            ids.push_back(entries_[sat.batch_index].satellite_id);
            for (std::size_t e = 0; e < n_epochs; ++e) {
                const auto span = utc[e].sub(sat.epoch);
                const double m = span ? span->in_minutes() : std::nan("");
                minutes[s * n_epochs + e] = m;
                // Minutes become days on the satellite's epoch_ds50: 720 minutes after 100.0 gives
                // 100.5. A NaN minute gives a NaN instant.
                ds50[s * n_epochs + e] = m / 1440.0 + sat.gpu_params.epoch_ds50;
            }
        }
        // The luni-solar arguments depend on time alone: once per distinct instant.
        std::unordered_map<std::uint64_t, std::size_t> slot_of;
        std::vector<double> instants;
        std::vector<std::size_t> cell_slot(n_out);
        for (std::size_t c = 0; c < n_out; ++c) {
            // Keys are the raw bits, so equal instants from different satellites share one slot
            // and +0.0 and -0.0 count as distinct.
            const auto [it, added] = slot_of.try_emplace(std::bit_cast<std::uint64_t>(ds50[c]), instants.size());
            if (added) instants.push_back(ds50[c]);
            cell_slot[c] = it->second;
        }
        std::vector<xp::LsData> distinct(instants.size());
        // Each task writes only its own index of distinct, so the pool needs no locking.
        parallel::parallel_for(instants.size(),
                               [&](std::size_t k) { distinct[k] = xp::getlsdata(instants[k], xp::EGM96_RE); });
        // Expands the distinct results back to one row of FUSED_LS_ROW_DS doubles per cell, in
        // cell order.
        std::vector<double> ls_rows(gpu::FUSED_LS_ROW_DS * n_out);
        for (std::size_t c = 0; c < n_out; ++c)
            std::ranges::copy(distinct[cell_slot[c]], ls_rows.begin() + static_cast<std::ptrdiff_t>(gpu::FUSED_LS_ROW_DS * c));

        TARVELO_INFO(xp_gpu_log_target, "BatchXP GPU fused dispatch: {} active satellites, {} epochs", active.size(), n_epochs);
        gpu::XpFusedRun run;
        run.n_epochs = n_epochs;
        run.seeds = seeds;
        run.params = params;
        run.ls_rows = ls_rows;
        run.epoch_minutes = minutes;
        run.tesseral_values = tesseral_values;
        run.chunk_limit = buffer_limit;
        auto result = gpu::run_xp_fused(*context, run);
        if (!result)
            return std::unexpected(PropagationError::with_text(PropagationErrorKind::GpuUnavailable,
                                                               result.error().message()));
        // One error slot per active satellite and 2 * FUSED_OUT_ROW_DS doubles per cell are
        // required; any mismatch fails the whole call before readback.
        if (result->errors.size() != active.size() ||
            result->output.size() != 2 * gpu::FUSED_OUT_ROW_DS * n_out)
            return std::unexpected(xp_state_error("GPU XP fused dispatch returned an unexpected satellite count"));
        // Outcomes come back in sorted dispatch order, matching ids; the loop scatters each to its
        // roster slot through batch_index.
        auto outcomes = gpu::xp_fused_gpu_readback_parallel_body(*result, ids, grid);
        for (std::size_t s = 0; s < active.size(); ++s) out[active[s].batch_index].outcome = std::move(outcomes[s]);
    }
    return out;
}

}  // namespace tarvelo::propagation
