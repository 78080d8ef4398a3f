#pragma once
// A roster of satellites sharing one set of integrator settings, propagated together over one
// window to per-satellite ephemerides on a fixed output step.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/ephemeris.hpp"
#include "frames/reference_frame.hpp"
#include "parallel/device_preference.hpp"
#include "propagation/batch_outcome.hpp"
#include "propagation/integrator/integrator_settings.hpp"
#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::propagation {

struct BatchIntegratorEntry {
    elements::CartesianState initial_state;  // any frame, with a velocity
    std::string satellite_id;
    SatelliteProperties properties;
};

// The output epochs after the first: start + k step, the first one past end replaced by end
// (expressed in start's time system), the list ending at end; none when end is start.
[[nodiscard]] std::expected<std::vector<time::ModifiedJulianDate>, PropagationError> batch_output_epochs(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const time::TimeSpan& step,
    std::uint64_t reserve);

// The seconds from start to end, refused (naming both) when end is before start; the epochs
// are compared as instants, whatever their time systems.
[[nodiscard]] std::expected<double, PropagationError> batch_window_span(const time::ModifiedJulianDate& start,
                                                                      const time::ModifiedJulianDate& end);

// The ephemeris of one satellite's states over a window, refused as Ephemeris::from_states
// refuses a table whose epochs do not increase strictly.
[[nodiscard]] std::expected<elements::Ephemeris, PropagationError> window_ephemeris(
    std::string satellite_id, std::vector<elements::CartesianState> states);

// An entry whose table-drag arc the GPU does not vouch for (failed there with
// GpuUnsupportedSetting naming why): its roster index and the estimated shift (m).
struct BeyondDragBound {
    std::size_t index = 0;
    double shift = 0.0;
};

class BatchIntegrator {
public:
    explicit BatchIntegrator(IntegratorSettings settings) : settings_(std::move(settings)) {}

    void add_satellite(BatchIntegratorEntry entry) { roster_.push_back(std::move(entry)); }
    [[nodiscard]] const std::vector<BatchIntegratorEntry>& roster() const noexcept { return roster_; }
    [[nodiscard]] const IntegratorSettings& settings() const noexcept { return settings_; }

    // One outcome per roster entry, in roster order: the states at start, start + k step, ...
    // and end (in start's time system, strictly increasing), integrated on either device from
    // the entry's state brought to start from its own epoch. A failing satellite fails alone;
    // a bad step, an end before the start, or a GPU asked for that cannot run the call, fails
    // every entry.
    // GPU arcs agree with the CPU's to a few centimetres over a day without drag. With
    // NRLMSISE-00 drag the default single density-table pass tabulates the density along the
    // run without drag, which the run with drag drifts from, so the gap grows steeply with the
    // drag. Measured on lavapipe over one day (circular orbits, 10 m^2, Cd 2.2, 1000 kg):
    // 0.6 m at 420 km, 3 to 4 m at 380 km, 23 m at 340 km, 150 m at 310 km, 450 m at 290 km.
    // Each arc is weighed against the density along itself (GpuArcScreen): a member whose
    // shift passes GPU_DRAG_BOUND_M (lower perigees, every re-entry in the window) is not
    // returned by the GPU: Auto integrates it on the CPU, GPU fails it with
    // GpuUnsupportedSetting naming why. TARVELO_GPU_NRLMSISE_TABLE_PASSES=2 tabulates along the
    // run with drag: 0.6 m down to 310 km, 11 m at 270 km; a third pass: under 2 m down to
    // 290 km, 2.6 m at 270 km. The density in the kernel (TARVELO_GPU_FUSED_NRLMSISE=1) brings
    // 350 km to 0.4 m. Host and device tables agree to the millimetre.
    [[nodiscard]] std::vector<BatchIntegratorOutcome> propagate_ephemeris(const BatchWindow& window) const;
    [[nodiscard]] std::vector<BatchIntegratorOutcome> propagate_ephemeris(const time::ModifiedJulianDate& start,
                                                                          const time::ModifiedJulianDate& end,
                                                                          const time::TimeSpan& step,
                                                                          frames::ReferenceFrame target_frame,
                                                                          parallel::DevicePreference device) const {
        return propagate_ephemeris(BatchWindow{start, end, step, target_frame, device});
    }

    // Every entry's state brought to `epoch` in TEME with the batch's settings, integrated on the
    // pool from the entry's own epoch (backwards from a later one), as the CPU path integrates
    // it; an entry already at `epoch` is only converted. In roster order.
    [[nodiscard]] std::vector<std::expected<elements::CartesianState, PropagationError>> states_at(
        const time::ModifiedJulianDate& epoch) const;

private:
    // The GPU's outcomes, and the entries past its drag bound, in roster order.
    struct GpuBatchRun {
        std::vector<BatchIntegratorOutcome> outcomes;
        std::vector<BeyondDragBound> beyond_drag_bound;
    };

    [[nodiscard]] std::vector<BatchIntegratorOutcome> fail_all(const PropagationError& error) const;
    // Gauss-Jackson 8 on the GPU from every entry's state brought to the window start (which
    // end does not precede); the reason instead when the GPU cannot take the call (no device,
    // a window of at most the eight start-up steps, a satellite's output over the device
    // limit), so that the caller decides.
    [[nodiscard]] std::expected<GpuBatchRun, std::string> propagate_gpu(const BatchWindow& window) const;
    // GPU: the GPU's outcomes, the entries past its drag bound named in a warning with their shifts.
    [[nodiscard]] std::vector<BatchIntegratorOutcome> with_refusals_named(GpuBatchRun run) const;
    // Auto: the GPU's outcomes with the entries past its drag bound integrated on the CPU.
    [[nodiscard]] std::vector<BatchIntegratorOutcome> with_cpu_members(GpuBatchRun run, const BatchWindow& window,
                                                                       std::uint64_t reserve) const;
    [[nodiscard]] std::vector<BatchIntegratorOutcome> propagate_cpu(const time::ModifiedJulianDate& start,
                                                                    const time::ModifiedJulianDate& end,
                                                                    const time::TimeSpan& step,
                                                                    frames::ReferenceFrame target_frame,
                                                                    std::uint64_t reserve) const;

    std::vector<BatchIntegratorEntry> roster_;
    IntegratorSettings settings_;
};

}  // namespace tarvelo::propagation
