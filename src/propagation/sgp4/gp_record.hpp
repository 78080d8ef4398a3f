#pragma once
// The element record of the general-perturbations model SGP4/SDP4: everything the
// initialisation computes once from an element set, plus the evaluation fields
// (minutes since epoch, mean elements, error code, resonance integrator state).
#include <array>
#include <cstdint>
#include <cmath>
#include <expected>
#include <string>
#include <string_view>

#include "math/angles.hpp"
#include "propagation/lunisolar_terms.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/resonance_terms.hpp"
#include "propagation/sgp4/gp_constants.hpp"

namespace tarvelo::propagation::gp {

// Mean elements of one element set, in the units of the model.
struct GpElements {
    double epoch = 0.0;     // days since 1949 December 31 0h UTC
    double bstar = 0.0;     // 1 / Earth radii
    double ndot = 0.0;      // rad/min^2 (carried, not used by the model)
    double nddot = 0.0;     // rad/min^3 (carried, not used by the model)
    double ecco = 0.0;
    double argpo = 0.0;     // rad
    double inclo = 0.0;     // rad
    double mo = 0.0;        // rad
    double no_kozai = 0.0;  // rad/min
    double nodeo = 0.0;     // rad
    // True when the mean motion is Kozai's (ephemeris type 0) and needs the
    // recovery of Brouwer's; false when it already is Brouwer's (type 2).
    bool kozai = true;
};

struct GpRecord {
    // Constants the record was built with.
    double radiusearthkm = radius_km;
    double xke_ = xke;
    double j2_ = j2;
    double j3_ = j3;
    double j4_ = j4;
    double j3oj2_ = j3oj2;
    double tumin_ = tumin;

    // Elements and epoch.
    double epoch = 0.0;
    double bstar = 0.0, ndot = 0.0, nddot = 0.0;
    double ecco = 0.0, argpo = 0.0, inclo = 0.0, mo = 0.0, nodeo = 0.0;
    double no_kozai = 0.0, no_unkozai = 0.0;
    double a = 0.0, alta = 0.0, altp = 0.0;

    // Model flags.
    char method = 'n';     // 'n' near-earth, 'd' deep space
    char init = 'y';       // 'y' while initialising
    char operationmode = 'a';
    std::int32_t isimp = 0;
    std::int32_t irez = 0;
    std::int32_t error = 0;

    // Near-earth coefficients.
    double aycof = 0.0, con41 = 0.0, cc1 = 0.0, cc4 = 0.0, cc5 = 0.0, d2 = 0.0, d3 = 0.0, d4 = 0.0;
    double delmo = 0.0, eta = 0.0, argpdot = 0.0, omgcof = 0.0, sinmao = 0.0;
    double t2cof = 0.0, t3cof = 0.0, t4cof = 0.0, t5cof = 0.0;
    double x1mth2 = 0.0, x7thm1 = 0.0, mdot = 0.0, nodedot = 0.0, xlcof = 0.0, xmcof = 0.0, nodecf = 0.0;
    double sinio = 0.0, cosio = 0.0;

    // Deep-space coefficients.
    resonance::HalfDayTerms half_day{};
    resonance::OneDayTerms one_day{};
    lunisolar::Periodics solar{}, lunar{};
    double dedt = 0.0, didt = 0.0, dmdt = 0.0, dnodt = 0.0, domdt = 0.0;
    double peo = 0.0, pgho = 0.0, pho = 0.0, pinco = 0.0, plo = 0.0;
    double gsto = 0.0, xfact = 0.0, xlamo = 0.0, zmol = 0.0, zmos = 0.0;

    // Evaluation state: resonance integrator, minutes of the last call, its mean elements.
    double atime = 0.0, xli = 0.0, xni = 0.0;
    double t = 0.0;
    double am = 0.0, em = 0.0, im = 0.0, Om = 0.0, om = 0.0, mm = 0.0, nm = 0.0;
};

// Position (km) and velocity (km/s) in TEME.
struct TemeState {
    std::array<double, 3> position;
    std::array<double, 3> velocity;
};

// Runs the published initialisation (operation mode 'a') and the evaluation at
// 0 minutes. Fails with that evaluation's error.
[[nodiscard]] std::expected<GpRecord, PropagationError> initialize(const GpElements& elements);

// The state `tsince` minutes after the epoch. Updates the record's evaluation fields.
[[nodiscard]] std::expected<TemeState, PropagationError> propagate(GpRecord& record, double tsince);

// A state whose radius is below one Earth radius (code 6) has decayed: every path that evaluates
// an element set, one by one or in a batch, fails there with this text (SatelliteDecayed for
// SGP4, InvalidPPT3State for PPT3) and emits no state.
inline constexpr std::string_view decayed_text = "produced a decayed state with radius below one Earth radius";
[[nodiscard]] inline PropagationError decayed_error() {
    return PropagationError::with_text(PropagationErrorKind::SatelliteDecayed, std::string(decayed_text));
}

// What the model's failure codes 1-4 and 7 say, the same text whether one element set or a batch
// failed (the batch reports codes, not texts); empty for a code without one.
[[nodiscard]] inline std::string_view code_text(std::int32_t code) {
    switch (code) {
        case 1: return "produced an invalid eccentricity";
        case 2: return "encountered an invalid mean motion that is less than or equal to zero";
        case 3: return "produced a perturbed eccentricity outside the valid range";
        case 4: return "produced a negative semilatus rectum";
        case 6: return decayed_text;
        case 7: return "produced a non-finite state";
        default: return {};
    }
}

struct KeplerSolution {
    double eccentric_anomaly;
    double sin_e;
    double cos_e;
};

// Solves u = E - axnl sin E + aynl cos E (the long-period form of Kepler's equation).
[[nodiscard]] KeplerSolution solve_kepler_sgp4(double u, double axnl, double aynl) noexcept;

// Greenwich sidereal angle at `epoch` (days since 1949 December 31 0h), in [0, 2 pi).
[[nodiscard]] double sidereal_angle_1970(double epoch) noexcept;

using math::reduce_angle;

}  // namespace tarvelo::propagation::gp
