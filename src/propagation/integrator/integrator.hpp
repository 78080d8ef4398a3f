#pragma once
// The single-satellite numerical propagator: settings, corrector form, an optional shared
// force table, and what it keeps between calls (the force model's run context and the
// Gauss-Jackson 8 node history). One thread at a time: every call mutates it.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "elements/cartesian_state.hpp"
#include "propagation/corrector_form.hpp"
#include "propagation/integrator/finite_burn.hpp"
#include "propagation/integrator/force_table.hpp"
#include "propagation/integrator/integration_state.hpp"
#include "propagation/integrator/integrator_settings.hpp"
#include "propagation/integrator/run_context.hpp"
#include "propagation/propagation_error.hpp"

namespace tarvelo::propagation {

struct GaussJackson8Node {
    time::ModifiedJulianDate epoch;
    Eigen::Vector3d acceleration;  // km/s^2
    Eigen::Vector3d position;      // km
    Eigen::Vector3d velocity;      // km/s
};

// Nine nodes one step apart in a circular buffer; head is the newest.
struct GaussJackson8History {
    std::array<GaussJackson8Node, 9> nodes;
    std::size_t head = 8;

    // The node j places before the head (0 is the head, 8 the oldest).
    [[nodiscard]] const GaussJackson8Node& back(std::size_t j) const { return nodes[(head + 9 - j) % 9]; }
};

// What Integrator::gauss_jackson8_states marches over.
struct GaussJackson8StatesRequest {
    IntegrationState start;  // TEME
    time::ModifiedJulianDate end;
    double step = 0.0;  // s, magnitude
    bool backward = false;
};

class Integrator {
public:
    explicit Integrator(IntegratorSettings settings) : settings_(std::move(settings)) {}

    // The same settings, corrector form and shared force table, with no run context and no
    // node history: what a copy of a satellite starts from.
    [[nodiscard]] Integrator fresh_copy() const {
        Integrator copy(settings_);
        copy.corrector_form_ = corrector_form_;
        copy.force_table_ = force_table_;
        return copy;
    }

    [[nodiscard]] const IntegratorSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] CorrectorForm corrector_form() const noexcept { return corrector_form_; }
    void set_corrector_form(CorrectorForm form) noexcept { corrector_form_ = form; }

    // The state at `target_epoch` in the initial state's frame, integrated in TEME.
    [[nodiscard]] std::expected<elements::CartesianState, PropagationError> get_state_at_epoch(
        const time::ModifiedJulianDate& target_epoch, const elements::CartesianState& initial_state,
        const SatelliteProperties& properties);

    // The state at `target_epoch` across a finite burn: coast, powered and coast pieces, each
    // integrated afresh. Forward only; a non-finite result is SatelliteEscaped.
    [[nodiscard]] std::expected<elements::CartesianState, PropagationError> propagate_with_finite_burn(
        const time::ModifiedJulianDate& target_epoch, const elements::CartesianState& initial_state,
        const SatelliteProperties& properties, const FiniteBurn& burn);

    // Every Gauss-Jackson 8 node's state after the request's start towards its end, the start-up
    // nodes included, appended to `out`; the last may lie up to one step beyond the end. Leaves
    // the node history alone. A step that is not positive and finite is InvalidStepSize.
    [[nodiscard]] std::expected<void, PropagationError> gauss_jackson8_states(
        const GaussJackson8StatesRequest& request, const SatelliteProperties& properties, RunContext& context,
        std::vector<elements::CartesianState>& out);

    // Installs a shared table and drops the run context, so the next call reads the new table.
    void set_force_table(std::shared_ptr<const ForceTable> table);
    [[nodiscard]] const std::shared_ptr<const ForceTable>& force_table() const noexcept { return force_table_; }

    // The run context for a new call, taken out of the integrator and reset, or a new one.
    [[nodiscard]] RunContext run_context();
    void store_run_context(RunContext context) { run_context_ = std::move(context); }
    [[nodiscard]] bool has_run_context() const noexcept { return run_context_.has_value(); }

    void invalidate_gj8_cache() noexcept { gj8_history_.reset(); }
    [[nodiscard]] const std::optional<GaussJackson8History>& gj8_history() const noexcept { return gj8_history_; }
    [[nodiscard]] std::optional<GaussJackson8History> take_gj8_history() noexcept {
        auto h = std::move(gj8_history_);
        gj8_history_.reset();
        return h;
    }
    void store_gj8_history(const GaussJackson8History& history) { gj8_history_ = history; }

private:
    IntegratorSettings settings_;
    CorrectorForm corrector_form_ = CorrectorForm::Pec;
    std::optional<RunContext> run_context_;
    std::optional<GaussJackson8History> gj8_history_;
    std::shared_ptr<const ForceTable> force_table_;
};

}  // namespace tarvelo::propagation
