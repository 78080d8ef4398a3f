#pragma once
// The right-hand side of the XP theory: the six mean equinoctial rates at a time,
// summed over the zonal, tesseral, drag, luni-solar and radiation-pressure rates,
// with the drag and radiation-pressure contribution vectors.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "propagation/xp/xp_constants.hpp"
#include "propagation/xp/time_drag_ls.hpp"
#include "propagation/xp/xp_elements.hpp"

namespace tarvelo::propagation::xp {

// The nine force routines that xp_derivs calls, in slot order.
struct XpRoutineTable {
    Kep (*eqnx2kep_dyn)(std::span<const double>, double) noexcept;
    RateSextet (*gdotz)(std::span<const double>, double) noexcept;
    std::vector<double> (*eccentricity_table)(std::uint32_t, double);
    RateSextet (*tesral)(std::span<const double>, std::uint32_t, std::span<const double>, double) noexcept;
    DragRates (*sdrag)(std::span<const double>, std::span<const double>, double, double, double, double) noexcept;
    LsData (*getlsdata)(double, double) noexcept;
    RateSextet (*lsrate)(std::span<const double>, std::span<const double>, double) noexcept;
    RateSextet (*lsdotz)(std::span<const double>, std::span<const double>, double) noexcept;
    ContributionVector (*rpdotz)(std::span<const double>, std::span<const double>, std::span<const double>,
                                 double) noexcept;
};

// The table of this theory's routines.
[[nodiscard]] const XpRoutineTable& xp_routines() noexcept;

struct XpDerivResult {
    std::array<double, 6> rates{};  // n', chi', psi', af', ag', L'
    ContributionVector drag{};
    ContributionVector rp{};
};

// Fails with the hyperbolic-eccentricity, negative-mean-motion or drag-status text.
// May fill the context's first mean motion and tesseral table on first use.
[[nodiscard]] std::expected<XpDerivResult, std::string> xp_derivs(std::span<const double> state,
                                                                  XpDerivContext& context,
                                                                  const XpRoutineTable& routines, double t_minutes);

}  // namespace tarvelo::propagation::xp
