/*
 * Each load's result is cast away, so only the side effect of having the shared data resident
 * matters and the call cannot fail its caller.
 */
#include "estimation/uct/pipeline/preload_uct_assets.hpp"

#include "bodies/celestial_body_ephemeris.hpp"
#include "bodies/earth_model.hpp"
#include "eop/preload.hpp"

namespace tarvelo::estimation {

void preload_uct_assets() {
    using bodies::CelestialBody;
    using bodies::CelestialBodyEphemeris;
    // A failed Sun reload skips the Moon reload entirely, leaving the Moon's table as it was.
    if (CelestialBodyEphemeris::reload(CelestialBody::Sun)) (void)CelestialBodyEphemeris::reload(CelestialBody::Moon);
    (void)bodies::egm_96();
    (void)bodies::egm_2008();
    (void)eop::preload_eop_tables();
}

}  // namespace tarvelo::estimation
