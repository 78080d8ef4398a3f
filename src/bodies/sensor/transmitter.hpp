#pragma once
// A fixed ground illuminator of opportunity (a broadcast tower, say) for bistatic radar: its site
// and the radio attributes the bistatic link budget needs.
#include "elements/geodetic_position.hpp"

namespace tarvelo::bodies {

// The positive ranges are meant, not enforced: a budget over a bad record is simply not finite.
struct Transmitter {
    elements::GeodeticPosition position;  // WGS-84 site; its name is the transmitter's
    double eirp = 0.0;                    // W, effective isotropic radiated power
    double carrier_frequency = 0.0;       // Hz
    double minimum_elevation = 0.0;       // rad, horizon mask above which a target is illuminated

    // 299792458 / carrier_frequency [m].
    [[nodiscard]] double wavelength() const noexcept { return 299'792'458.0 / carrier_frequency; }
};

}  // namespace tarvelo::bodies
