#pragma once
// What a satellite carries for manoeuvring: propellant tanks, thrusters drawing on them, and
// the limits a manoeuvre planner respects.
#include <string>
#include <vector>

namespace tarvelo::bodies {

struct ManeuverLimits {
    double max_delta_v_per_burn = 0.0;  // km/s
    double max_burn_duration = 0.0;     // s
    double minimum_burn_spacing = 0.0;  // s
};

struct Tank {
    std::string id;
    double mass = 0.0;  // kg of propellant
};

// The share of a thruster's mass flow drawn from one tank.
struct TankConnection {
    std::string tank_id;
    double fraction = 0.0;
};

struct Thruster {
    std::string id;
    std::vector<TankConnection> connections;
    double thrust = 0.0;  // N
    double isp = 0.0;     // s
};

}  // namespace tarvelo::bodies
