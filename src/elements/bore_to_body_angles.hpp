#pragma once
// Angles from a boresight direction to the centres of the Earth, the Sun and the Moon.

namespace tarvelo::elements {

struct BoreToBodyAngles {
    double earth_angle = 0.0;  // rad
    double sun_angle = 0.0;    // rad
    double moon_angle = 0.0;   // rad
};

}  // namespace tarvelo::elements
