#pragma once
// A fixed terrestrial sensor site: one WGS-84 geodetic position, fixed at construction, that
// hosts sensors. The station stays still in the Earth-fixed frame, so its position alone gives
// every hosted sensor's observer state.
#include <utility>
#include <vector>

#include "bodies/sensor/sensor.hpp"
#include "elements/geodetic_position.hpp"

namespace tarvelo::bodies {

class GroundStation {
public:
    explicit GroundStation(elements::GeodeticPosition position) : position_(std::move(position)) {}

    [[nodiscard]] const elements::GeodeticPosition& position() const { return position_; }

    std::vector<Sensor> sensors;  // hosted, in insertion order

private:
    elements::GeodeticPosition position_;
};

}  // namespace tarvelo::bodies
