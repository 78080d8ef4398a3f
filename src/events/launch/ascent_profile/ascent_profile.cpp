/*
 * Flies a multistage launch vehicle from the pad or from a given liftoff state. fly_program
 * validates azimuth, cutoff, pitch table, coasts and thrust-to-weight, then splits the vehicle
 * into burn and coast phases. It integrates position and velocity in TEME with fourth-order
 * Runge-Kutta under point-mass plus J2 gravity and thrust. Thrust points up until a gravity-turn
 * kick and along Earth-relative velocity after it, or it follows a pitch-over-time table. Samples
 * go into full state and mass histories, or only the last one is kept, which is what
 * fly_to_injection returns. Positions are in km, so thrust in N is divided by mass times 1000.
 */
#include "events/launch/ascent_profile/ascent_profile.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "common/constants.hpp"
#include "common/float_text.hpp"

namespace tarvelo::events {
namespace {

using Vec = Eigen::Vector3d;
using K = AscentError::Kind;

constexpr double MU = constants::WGS84_MU;
// -(3/2) J2 mu Re^2 with J2 = 0.00108262668355315 and Re = 6378.137 km [km^5/s^2].
constexpr double J2_FACTOR = -26332703476.71455;
constexpr double EARTH_RATE = 7.2921158553e-5;  // rad/s about TEME z
// A vector with a norm at or below this counts as zero, and a fallback direction is used instead.
constexpr double DEGENERATE = 1e-12;

// One segment of flight at constant thrust and mass flow: either the burn of one stage, or an
// unpowered coast after it.
struct Phase {
    bool burn = false;
    std::size_t stage = 0;
    double thrust = 0.0;     // N
    double mass_flow = 0.0;  // kg/s
    double m0 = 0.0;         // kg: ignition mass of a burn, the mass of a coast
    double mf = 0.0;         // kg: burnout mass
    double duration = 0.0;   // s

    // Linear propellant depletion, clamped at the burnout mass; a NaN result yields mf. Example:
    // m0 = 1000 kg, 10 kg/s and mf = 400 kg give 700 kg at 30 s, and at 80 s the 200 kg result
    // clamps to 400 kg.
    double mass_at(double elapsed) const noexcept {
        if (!burn) return m0;
        const double m = m0 - elapsed * mass_flow;
        return std::isnan(m) ? mf : std::max(m, mf);
    }
};

std::vector<Phase> build_phases(const LaunchVehicle& vehicle, std::span<const double> coasts) {
    const std::size_t n = vehicle.stages.size();
    // above[k] is the wet mass of stage k and every stage after it. above[n] = 0, so the last
    // stage carries only the payload.
    std::vector<double> above(n + 1, 0.0);  // wet mass of stages k .. n-1
    // Counting with k-- > 0 runs the unsigned index from n - 1 down to 0 without wrapping.
    for (std::size_t k = n; k-- > 0;)
        above[k] = vehicle.stages[k].dry_mass + vehicle.stages[k].propellant_mass() + above[k + 1];
    std::vector<Phase> phases;
    for (std::size_t l = 0; l < n; ++l) {
        const LaunchStage& s = vehicle.stages[l];
        Phase burn;
        burn.burn = true;
        burn.stage = l;
        burn.thrust = s.thruster.thrust;
        // Mass flow = thrust / (g0 Isp). Example: 1,000,000 N at an Isp of 300 s gives about 340
        // kg/s.
        burn.mass_flow = s.thruster.thrust / (constants::G0_M_S2 * s.thruster.isp);
        const double carried = above[l + 1] + vehicle.payload_mass;
        burn.m0 = s.dry_mass + s.propellant_mass() + carried;
        burn.mf = s.dry_mass + carried;
        // A stage with zero flow gets a zero duration rather than a division by zero.
        burn.duration = burn.mass_flow > 0.0 ? s.propellant_mass() / burn.mass_flow : 0.0;
        phases.push_back(burn);
        // Coasts fall only between stages, never after the last one, and only when a list was
        // given and the duration is positive. A coast's fixed mass is that of the later stages
        // plus the payload.
        if (l + 1 < n && !coasts.empty() && coasts[l] > 0.0) {
            Phase coast;
            coast.stage = l;
            coast.m0 = coast.mf = carried;
            coast.duration = coasts[l];
            phases.push_back(coast);
        }
    }
    return phases;
}

Vec unit_or(const Vec& v, const Vec& fallback) {
    const double n = v.norm();
    return n > DEGENERATE ? Vec(v / n) : fallback;
}

// Local up, east and north at `r`.
struct Horizon {
    Vec up, east, north;
    // At a pole z x up vanishes, so east falls back to the x axis. north = up x east keeps the
    // triad right-handed.
    explicit Horizon(const Vec& r) : up(r / r.norm()) {
        const Vec e = Vec::UnitZ().cross(up);
        east = e.norm() <= DEGENERATE ? Vec::UnitX() : Vec(e / e.norm());
        north = up.cross(east);
    }
    // Azimuth is measured from north toward east: 0 is north and pi/2 is east.
    Vec heading(double azimuth) const { return std::sin(azimuth) * east + std::cos(azimuth) * north; }
};

// omega x r with omega along z: the inertial velocity of a point fixed to the rotating Earth. It
// is used to move between inertial and Earth-relative velocity.
Vec earth_rotation(const Vec& r) { return {-EARTH_RATE * r.y(), EARTH_RATE * r.x(), 0.0}; }

Vec gravity(const Vec& r) {
    const double rho2 = r.squaredNorm();
    const double rho = std::sqrt(rho2);
    const double z2 = 5.0 * r.z() * r.z() / rho2;
    const double j2 = J2_FACTOR / (rho2 * rho2 * rho);
    // Point-mass term plus J2: J2_FACTOR / rho^5 times (x(1 - 5z²/rho²), y(1 - 5z²/rho²), z(3 -
    // 5z²/rho²)).
    return -MU / (rho2 * rho) * r + j2 * Vec(r.x() * (1.0 - z2), r.y() * (1.0 - z2), r.z() * (3.0 - z2));
}

struct Flight {
    const Phase* phase;
    const AscentSteering* steering;
    double azimuth;

    // Coasts feel gravity only. A pitch table gives pitch p from local up toward the launch
    // heading at flight time t. Without a table, thrust points up before the kick and along
    // Earth-relative velocity after it, falling back to up when that velocity vanishes.
    Vec acceleration(const Vec& r, const Vec& v, double t, double t_start, bool kicked) const {
        Vec a = gravity(r);
        if (!phase->burn) return a;
        const double m = phase->mass_at(t - t_start);
        const Horizon h(r);
        Vec u;
        if (const auto* table = std::get_if<PitchTable>(steering)) {
            const double p = table->pitch_at(t);
            u = std::cos(p) * h.up + std::sin(p) * h.heading(azimuth);
        } else if (!kicked) {
            u = h.up;
        } else {
            u = unit_or(v - earth_rotation(r), h.up);
        }
        // thrust / (m * 1000) turns N/kg, which is m/s², into km/s², matching the km used for
        // positions.
        return a + phase->thrust / (m * 1000.0) * u;
    }
};

// Tilts the Earth-relative velocity by `angle` toward the launch heading (Rodrigues).
Vec apply_kick(const Vec& r, const Vec& v, double azimuth, double angle) {
    const Horizon h(r);
    // The axis up x heading is horizontal and perpendicular to the heading, so a positive angle
    // tips the Earth-relative velocity toward the heading. Earth rotation is removed before the
    // turn and added back after it.
    const Vec axis = h.up.cross(h.heading(azimuth));
    if (axis.norm() <= DEGENERATE) return v;
    const Vec n = axis / axis.norm();
    const Vec w = v - earth_rotation(r);
    const Vec turned = w * std::cos(angle) + n.cross(w) * std::sin(angle) + n * n.dot(w) * (1.0 - std::cos(angle));
    return turned + earth_rotation(r);
}

// Returns the first fault found. The negated comparisons make a NaN time or pitch fail its check.
std::optional<std::string> pitch_table_fault(const PitchTable& table) {
    if (table.knots.empty()) return "table is empty";
    for (std::size_t i = 0; i < table.knots.size(); ++i) {
        const auto [t, p] = table.knots[i];
        if (!(std::isfinite(t) && t >= 0.0)) return "knot time " + text::plain(t) + " s is not finite and non-negative";
        if (i > 0 && !(t > table.knots[i - 1].first))
            return "knot times must strictly increase: " + text::plain(table.knots[i - 1].first) +
                   " <= " + text::plain(t);
        if (!(std::isfinite(p) && p >= 0.0 && p <= std::numbers::pi / 2.0))
            return "pitch " + text::plain(p) + " rad is not finite and within [0, pi/2]";
    }
    return std::nullopt;
}

std::optional<double> cutoff_of(const AscentSteering& steering) {
    // Each steering alternative has a cutoff member, and visit reads the one held.
    return std::visit([](const auto& s) { return s.cutoff; }, steering);
}

// Refuses a flight whose step count exceeds the bound, naming its longest phase.
std::optional<AscentError> step_count_fault(const std::vector<Phase>& phases, std::optional<double> cutoff,
                                            double step) {
    double total = 0.0;
    const Phase* longest = &phases.front();
    for (const Phase& p : phases) {
        total += p.duration;
        // Ties keep the earlier phase. A NaN duration fails the <= test and replaces the longest,
        // and it also makes the total NaN.
        if (!(p.duration <= longest->duration)) longest = &p;
    }
    if (cutoff) total = std::min(total, *cutoff);
    // A NaN step takes each phase in one step; a step that is not positive never ends a phase.
    const double steps = std::isnan(step) ? 0.0 : step > 0.0 ? std::ceil(total / step) : HUGE_VAL;
    // One sample per phase and one per step, plus the initial sample. Example: 3 phases over 200 s
    // at a step of 0.1 s give 3 + 2000 + 1 = 2004.
    const double count = static_cast<double>(phases.size()) + steps + 1.0;
    if (count <= max_ascent_steps) return std::nullopt;
    std::string cause = longest->burn ? "stage " + std::to_string(longest->stage) + " burns for "
                                      : "the coast after stage " + std::to_string(longest->stage) + " lasts ";
    cause += text::plain(longest->duration) + " s at a step of " + text::plain(step) + " s";
    return AscentError{K::TooManySamples, count, max_ascent_steps, std::move(cause)};
}

}  // namespace

double ascent_step(PerformancePriority priority) noexcept {
    switch (priority) {
        case PerformancePriority::Precision: return 0.02;
        case PerformancePriority::Balanced: return 0.1;
        case PerformancePriority::Speed: return 0.5;
    }
    // Reached only for a priority outside the enum, which gets the Balanced step.
    return 0.1;
}

std::expected<elements::CartesianState, AscentError> AscentProfile::pad_state(const bodies::LaunchSite& site,
                                                                              const time::ModifiedJulianDate& epoch) {
    const auto r = site.position.to_earth_fixed();
    elements::CartesianState pad{epoch, {r[0], r[1], r[2]}, elements::CartesianVector{}, std::nullopt,
                                 frames::ReferenceFrame::ITRF};
    // The pad is a zero-velocity ITRF state at the site. It is converted to TEME, the frame the
    // integrator works in, and a conversion failure becomes LiftoffState carrying its message.
    auto teme = pad.to_reference_frame(frames::ReferenceFrame::TEME, PerformancePriority::Balanced);
    if (!teme) return std::unexpected(AscentError{K::LiftoffState, 0.0, 0.0, teme.error().message()});
    return std::move(*teme);
}

std::expected<AscentProfile, AscentError> AscentProfile::fly_program(
    const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
    std::span<const double> coasts, double launch_azimuth, double step, const AscentSteering& steering,
    const std::optional<elements::CartesianState>& liftoff, bool keep) {
    if (!site.contains_azimuth(launch_azimuth))
        return std::unexpected(AscentError{K::AzimuthOutsideCorridor, launch_azimuth});
    // Normalised to [0, 2pi) only after the corridor check, so the corridor sees the caller's
    // value. Example: -pi/2 becomes 3pi/2.
    double azimuth = std::fmod(launch_azimuth, 2.0 * std::numbers::pi);
    if (azimuth < 0.0) azimuth += 2.0 * std::numbers::pi;
    const std::optional<double> cutoff = cutoff_of(steering);
    // The negated test also refuses a NaN cutoff.
    if (cutoff && !(std::isfinite(*cutoff) && *cutoff > 0.0)) return std::unexpected(AscentError{K::InvalidCutoff, *cutoff});
    if (const auto* table = std::get_if<PitchTable>(&steering))
        if (auto fault = pitch_table_fault(*table)) return std::unexpected(AscentError{K::InvalidPitchTable, 0, 0, *fault});
    const std::size_t n = vehicle.stages.size();
    if (!coasts.empty()) {
        // An empty list means no coasts; a non-empty one needs exactly one duration per stage gap,
        // so 3 stages need 2.
        if (coasts.size() != n - 1)
            return std::unexpected(AscentError{K::CoastCountMismatch, static_cast<double>(n - 1),
                                               static_cast<double>(coasts.size())});
        for (double c : coasts)
            if (!(std::isfinite(c) && c >= 0.0)) return std::unexpected(AscentError{K::InvalidCoastDuration, c});
    }
    elements::CartesianState start;
    if (liftoff) {
        start = *liftoff;
    } else {
        auto pad = pad_state(site, launch_epoch);
        if (!pad) return std::unexpected(pad.error());
        start = std::move(*pad);
    }
    if (!start.velocity) return std::unexpected(AscentError{K::LiftoffState, 0, 0, "liftoff state has no velocity"});
    Vec r = start.position.to_eigen();
    Vec v = start.velocity->to_eigen();
    const double r0 = r.norm();
    const double total_mass = vehicle.wet_mass() + vehicle.payload_mass;
    // Liftoff thrust over total weight at the starting radius: F / (m * 1000) in km/s², divided by
    // mu / r0².
    const double twr = (vehicle.stages[0].thruster.thrust / (total_mass * 1000.0)) / (MU / (r0 * r0));
    if (!(twr > 1.0)) return std::unexpected(AscentError{K::ThrustToWeightTooLow, twr});

    const std::vector<Phase> phases = build_phases(vehicle, coasts);
    // The sample bound is checked before reserve, so an unbounded step count never reaches an
    // allocation.
    if (auto fault = step_count_fault(phases, cutoff, step)) return std::unexpected(std::move(*fault));

    AscentProfile out;
    if (keep) {
        double total = 0.0;
        for (const Phase& p : phases) total += p.duration;
        if (cutoff) total = std::min(total, *cutoff);
        // This repeats step_count_fault's count, so the reserve is the sample bound that was just
        // checked.
        const auto count = static_cast<std::size_t>(phases.size() + (std::isnan(step) ? 0.0 : std::ceil(total / step)) + 1);
        out.states.reserve(count);
        out.masses.reserve(count);
    }
    const auto* gravity_turn = std::get_if<GravityTurnSteering>(&steering);
    bool kicked = false;
    // A trigger that fires at zero altitude and zero time kicks before the first step, with
    // kick_index 0.
    if (gravity_turn && gravity_turn->trigger.fires(0.0, 0.0)) {
        v = apply_kick(r, v, azimuth, gravity_turn->kick_angle);
        kicked = true;
        out.kick_index = 0;
    }
    // Either appends to the full history or overwrites the last sample, depending on keep.
    // sample_count counts both ways, and kick_index and separation_indices point into it.
    const auto record = [&](const Vec& a, double t, double mass) {
        elements::CartesianState s{launch_epoch.add_span(time::TimeSpan::from_seconds(t)),
                                   elements::CartesianVector::from_eigen(r), elements::CartesianVector::from_eigen(v),
                                   elements::CartesianVector::from_eigen(a), frames::ReferenceFrame::TEME};
        if (keep) {
            out.states.push_back(std::move(s));
            out.masses.push_back(mass);
        } else {
            out.last_state = std::move(s);
            out.last_mass = mass;
        }
        ++out.sample_count;
    };

    Flight flight{&phases.front(), &steering, azimuth};
    Vec a = flight.acceleration(r, v, 0.0, 0.0, kicked);
    // The first sample, at t = 0, uses the first phase's mass and the acceleration of the state
    // before any step.
    record(a, 0.0, phases.front().mass_at(0.0));
    double t = 0.0;
    double t_start = 0.0;
    for (std::size_t p = 0; p < phases.size(); ++p) {
        const Phase& phase = phases[p];
        flight.phase = &phase;
        // At a phase change the acceleration is recomputed under the new phase, so the first RK4
        // slope uses the new thrust and mass.
        if (p > 0) a = flight.acceleration(r, v, t, t_start, kicked);
        const double end = t_start + phase.duration;
        // A cutoff truncates the phase; a NaN end from a NaN duration runs to the cutoff.
        const double phase_end = cutoff ? (std::isnan(end) ? *cutoff : std::min(*cutoff, end)) : end;
        // The tolerance stops a round-off sliver from becoming an extra tiny step.
        while (t < phase_end - ASCENT_TIME_TOLERANCE) {
            // A NaN step takes the whole remaining phase in one RK4 step. Otherwise the last step
            // is shortened to land on phase_end, so 1.2 s left at a step of 0.5 gives 0.5, 0.5 and
            // 0.2.
            const double h = std::isnan(step) ? phase_end - t : std::min(step, phase_end - t);
            // Classic RK4 on (r, v): slopes at t, twice at t + h/2, and at t + h, weighted 1, 2,
            // 2, 1.
            const Vec r2 = r + h / 2.0 * v, v2 = v + h / 2.0 * a;
            const Vec a2 = flight.acceleration(r2, v2, t + h / 2.0, t_start, kicked);
            const Vec r3 = r + h / 2.0 * v2, v3 = v + h / 2.0 * a2;
            const Vec a3 = flight.acceleration(r3, v3, t + h / 2.0, t_start, kicked);
            const Vec r4 = r + h * v3, v4 = v + h * a3;
            const Vec a4 = flight.acceleration(r4, v4, t + h, t_start, kicked);
            r = r + h / 6.0 * (v + 2.0 * v2 + 2.0 * v3 + v4);
            v = v + h / 6.0 * (a + 2.0 * a2 + 2.0 * a3 + a4);
            t += h;
            // The trigger sees altitude above the starting radius and elapsed time after each
            // step. The kick changes v at once, and kick_index is the sample recorded just after
            // it.
            if (gravity_turn && !kicked && gravity_turn->trigger.fires(r.norm() - r0, t)) {
                v = apply_kick(r, v, azimuth, gravity_turn->kick_angle);
                kicked = true;
                out.kick_index = out.sample_count;
            }
            // Recomputed after any kick, so both the recorded sample and the next step use the
            // kicked velocity.
            a = flight.acceleration(r, v, t, t_start, kicked);
            record(a, t, phase.mass_at(t - t_start));
            // Returning here skips the separation count for the phase the cutoff ended.
            if (cutoff && t >= *cutoff - ASCENT_TIME_TOLERANCE) return out;
        }
        // A separation counts only when a burn ran to its end and a later stage exists; its index
        // is that burn's final sample.
        if (phase.burn && t >= end - ASCENT_TIME_TOLERANCE && phase.stage + 1 < n) {
            ++out.separation_count;
            if (keep) out.separation_indices.push_back(out.sample_count - 1);
        }
        // t_start moves to the nominal end rather than to t, so the next phase's mass clock starts
        // at the phase boundary.
        t_start = end;
    }
    return out;
}

std::expected<InjectionPoint, AscentError> AscentProfile::fly_to_injection(
    const LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
    const AscentSteering& steering, const std::optional<elements::CartesianState>& liftoff, double launch_azimuth,
    double step) {
    // Empty coasts and keep = false: the flight has no coasts and stores only its last sample.
    auto flown = fly_program(vehicle, site, launch_epoch, {}, launch_azimuth, step, steering, liftoff, false);
    if (!flown) return std::unexpected(std::move(flown.error()));
    // The initial record call always sets last_state, so it is present on success.
    return InjectionPoint{std::move(*flown->last_state), flown->last_mass, flown->separation_count};
}

}  // namespace tarvelo::events
