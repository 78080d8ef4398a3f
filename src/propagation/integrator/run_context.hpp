#pragma once
// The scratch record of one propagation call: single-entry slots and epoch-keyed caches that
// let the force evaluations of one call share rotations, Sun and Moon positions, tides,
// densities and space-weather inputs. Everything but the harmonics workspace and the
// storage of the maps is emptied at the start of each call.
#include <cstdint>
#include <memory>
#include <optional>

#include <Eigen/Core>

#include "bodies/atmosphere/drag_inputs.hpp"
#include "bodies/gravity/pines.hpp"
#include "bodies/gravity/solid_earth_tide.hpp"
#include "eop/finals.hpp"
#include "propagation/integrator/epoch_map.hpp"
#include "propagation/integrator/force_table.hpp"

namespace tarvelo::propagation {

struct DensitySlot {
    EpochKey key;
    double altitude_km;
    double density;  // kg/m^3
};

struct TideSlot {
    EpochKey key;
    bodies::TideCorrections corrections;
};

struct BodySlot {
    EpochKey key;  // tag0: the source flag (1 Horizons, 0 Analytical)
    Eigen::Vector3d position;
};

// Space-weather inputs prepared for one UTC day and 3-hour slot; a failed preparation is kept
// too (without inputs) but never counts as valid.
struct DragInputsSlot {
    std::int64_t day;
    std::int32_t slot;
    std::optional<bodies::DragInputs> inputs;
};

struct ThirdBodySlot {
    enum class State : std::uint8_t { Empty, WithoutSun, WithSun };
    State state = State::Empty;
    EpochKey key;
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();  // km/s^2
    Eigen::Vector3d sun = Eigen::Vector3d::Zero();  // km
};

struct RunContext {
    std::optional<DensitySlot> density_slot;
    std::optional<double> inclination_slot;  // rad, the first of the call
    std::optional<TideSlot> tide_slot;
    std::optional<BodySlot> sun_slot;
    std::optional<BodySlot> moon_slot;
    std::optional<DragInputsSlot> drag_inputs_slot;
    ThirdBodySlot third_body_slot;
    std::optional<bodies::PinesWorkspace> harmonics_workspace;
    EpochMap<Eigen::Matrix3d> rotation_cache;
    EpochMap<Eigen::Vector3d> sun_moon_cache;  // tag0 source flag, tag1 body code
    eop::FinalsCache finals_cache;
    std::shared_ptr<const ForceTable> force_table;

    // Empties every slot and cache (keeping the storage and the workspace) and takes a
    // reference to `table`.
    void reset(std::shared_ptr<const ForceTable> table);
};

}  // namespace tarvelo::propagation
