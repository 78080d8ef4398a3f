#pragma once
// The XP predictor: the Runge-Kutta step of the mean elements (newrk4) and
// sandpred, which either advances one step from a cached row (mode 1) or turns the
// two cached rows around a time into a position and velocity (mode 2).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "propagation/xp/luni_solar_table.hpp"
#include "propagation/xp/xp_constants.hpp"
#include "propagation/xp/xp_elements.hpp"

namespace tarvelo::propagation::xp {

// What a derivative callback reads and writes: the two contribution buffers of
// the last evaluation, the propagator's context, its failure flag and error text.
struct XpDerivCallbackBundle {
    ContributionVector drag{};
    ContributionVector rp{};
    XpDerivContext* context = nullptr;
    bool failed = false;
    std::string error;
};

// Six rates of `elements` at t_minutes; on failure the flag is raised, the text
// stored and the rates are zero.
using XpDerivCallback = void (*)(std::array<double, 6>& rates, XpDerivCallbackBundle& bundle,
                                 std::span<const double> elements, double t_minutes);

void xp_mode1_derivs(std::array<double, 6>& rates, XpDerivCallbackBundle& bundle, std::span<const double> elements,
                     double t_minutes);
void xp_mode2_derivs(std::array<double, 6>& rates, XpDerivCallbackBundle& bundle, std::span<const double> elements,
                     double t_minutes);

// One third-order Runge-Kutta step of length h from an XpIntegState (its rates
// are the first stage); the new six elements.
[[nodiscard]] Eqnx newrk4(std::span<const double> state, XpDerivCallback callback, XpDerivCallbackBundle& bundle,
                          double h);

// The seven routines the predictor calls, in slot order.
struct XpPredictorRoutines {
    Kep (*eqnx2kep)(std::span<const double>, double) noexcept;
    std::pair<double, double> (*finde)(std::span<const double>) noexcept;
    LsData (*getlsdata)(double, double) noexcept;
    RateSextet (*lsper)(std::span<const double>, const PeriodicAngles&, std::span<const double>,
                        std::span<const double>) noexcept;
    std::array<double, 6> (*radper)(std::span<const double>, const PeriodicAngles&, double, std::span<const double>,
                                    double) noexcept;
    ContributionVector (*rpdotz)(std::span<const double>, std::span<const double>, std::span<const double>,
                                 double) noexcept;
    std::array<double, 7> (*sandper)(std::span<const double>, double, double, double) noexcept;
};

// The table of this theory's routines.
[[nodiscard]] const XpPredictorRoutines& xp_predictor_routines() noexcept;

struct XpPredictorContext {
    std::pair<std::int32_t, double> (*gst)(double) noexcept = &xp_gst_ds50;
    double epoch_ds50 = 0.0;
    double rp_coeff = 0.0;
    double earth_radius_km = EGM96_RE;
    double last_step = 0.0;
};

struct SandpredArgs {
    std::span<double> left_accum;
    std::span<double> right_accum;
    std::span<double> blend_first;
    std::span<double> blend_second;
    double ke = EGM96_XKE;
    std::span<const double> left_state;
    std::span<double> right_state;
    double t_minutes = 0.0;
    double h = 0.0;
    int mode = 2;
    const XpPredictorRoutines* routines = &xp_predictor_routines();
    XpDerivCallbackBundle* bundle = nullptr;
    XpPredictorContext* context = nullptr;
    std::uint32_t ls_mode = 0;
    bool accumulate = false;
    // Mode 2 reads the luni-solar data here when it holds the instant (this theory's getlsdata).
    const LuniSolarTable* ls_table = nullptr;
};

struct SandpredResult {
    Eqnx eqnx{};
    Kep kep{};
    std::array<double, 3> position{};  // ER
    std::array<double, 3> velocity{};  // ER/min over ke
    std::uint32_t status = 0;          // 0, 4, 7, 9, 97, 98
    std::uint32_t low_perigee = 0;     // 2 when (1 - e) a < 1 ER
};

[[nodiscard]] SandpredResult sandpred(const SandpredArgs& args);

}  // namespace tarvelo::propagation::xp
