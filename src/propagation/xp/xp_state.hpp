#pragma once
// The SGP4-XP integration cache of one propagator. Mean elements are integrated
// away from the epoch (Mode 1) and kept as rows, one cache per direction of time;
// a state at an offset comes from the two rows that bracket it (Mode 2).
//
// Tables are immutable once installed and shared by reference count between copies
// of a propagator: every change installs new tables, so a copy never sees another
// copy's rows.
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>

#include "elements/tle.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/xp/core.hpp"
#include "propagation/xp/luni_solar_table.hpp"
#include "propagation/xp/predictor.hpp"
#include "propagation/xp/xp_elements.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// Position (km) and velocity (km/s) in TEME.
struct XpOutput {
    std::array<double, 3> position{};
    std::array<double, 3> velocity{};
    std::uint32_t status = 0;  // 2 when the output's perigee radius is below one Earth radius
};

// The process-wide cache budget in bytes: TARVELO_XP_CACHE_BUDGET_BYTES, else the
// configuration key xp_cache_budget_bytes, else an eighth of the machine's memory.
[[nodiscard]] std::uint64_t xp_cache_budget_bytes();

class XpState {
public:
    static constexpr std::uint64_t NO_WINDOW = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::uint64_t DEFAULT_WINDOW = 16;

    // InvalidXPState "failed to initialize" on any failure.
    [[nodiscard]] static std::expected<XpState, PropagationError> create(const elements::TLE& tle);

    // The state at `t` minutes from the epoch; may extend the caches.
    [[nodiscard]] std::expected<XpOutput, PropagationError> state_at_offset(double t);
    // The state in canonical units from the cached rows, or nothing (a miss).
    [[nodiscard]] std::optional<xp::SandpredResult> mode2_state(double t);
    // Replaces both tables of one direction by fresh one-row tables.
    void reset_cache(bool forward);

    [[nodiscard]] const time::ModifiedJulianDate& epoch() const noexcept { return epoch_; }
    [[nodiscard]] const xp::XpIntegState& initial_state() const noexcept { return initial_state_; }
    [[nodiscard]] const xp::XpDerivContext& derivative_context() const noexcept { return bundle_.context_value; }
    [[nodiscard]] const xp::XpPredictorContext& predictor_context() const noexcept { return predictor_; }
    [[nodiscard]] std::uint32_t ls_mode() const noexcept { return ls_mode_; }

    // Rows each table keeps after an advance; NO_WINDOW keeps every row and lets a
    // query advance straight to its offset.
    std::uint64_t window_rows = DEFAULT_WINDOW;
    // Rows one advance may hold; absent: the budget over 1312 bytes per row.
    std::optional<std::uint64_t> row_cap_override;
    // Luni-solar data shared by the satellites of a batch, read by Mode 2 where it holds the instant.
    std::shared_ptr<const xp::LuniSolarTable> luni_solar_table;

    // Row counts of the installed tables (tests and the batch read them).
    [[nodiscard]] std::int64_t row_count(bool forward) const noexcept;
    // Installed state row `row` (1 to row_count) of one direction.
    [[nodiscard]] xp::XpRow state_row(bool forward, std::int64_t row) const;
    // Shares the backward tables of `other` (the batch's combined propagators).
    void adopt_backward_tables(const XpState& other);

private:
    struct Tables {
        std::shared_ptr<const xp::XpRowCache> state_rows;
        std::shared_ptr<const xp::XpRowCache> accum_rows;
    };
    struct Bracket;

    // The derivative bundle owns its context; copies of the state copy both and
    // re-point the bundle.
    struct Bundle {
        xp::XpDerivContext context_value;
        xp::XpDerivCallbackBundle callbacks;
        Bundle() = default;
        Bundle(const Bundle& other) : context_value(other.context_value), callbacks(other.callbacks) {
            callbacks.context = &context_value;
        }
        Bundle& operator=(const Bundle& other) {
            context_value = other.context_value;
            callbacks = other.callbacks;
            callbacks.context = &context_value;
            return *this;
        }
    };

    XpState() = default;
    [[nodiscard]] Tables fresh_tables() const;
    [[nodiscard]] std::expected<XpOutput, PropagationError> advance(double t);
    [[nodiscard]] std::expected<std::optional<XpOutput>, PropagationError> advance_windowed(double t);
    [[nodiscard]] std::uint64_t row_cap() const;
    // The rows around offset t among rows 1 to count.
    [[nodiscard]] static Bracket bracket_rows(const xp::XpRowCache& states, const xp::XpRowCache& accums,
                                              std::int64_t count, double t);
    [[nodiscard]] xp::SandpredResult predict(Bracket& rows, double t, double h);

    time::ModifiedJulianDate epoch_;
    xp::XpIntegState initial_state_{};
    xp::XpRow seed_{};
    Bundle bundle_;
    xp::XpPredictorContext predictor_;
    std::uint32_t ls_mode_ = 0;
    std::array<double, 7> blend_first_{};
    std::array<double, 7> blend_second_{};
    Tables forward_;
    Tables backward_;
};

}  // namespace tarvelo::propagation
