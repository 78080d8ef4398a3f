#pragma once
// The process-wide data the parallel UCT stages read, made ready on the calling thread so that
// no worker of the pool waits on a first load.

namespace tarvelo::estimation {

// Reloads the Sun ephemeris and, when that succeeded, the Moon's; forces the EGM96 and EGM2008
// Earth models; loads the Earth-orientation tables. Failures are discarded: a stage that needs a
// missing table meets the failure there.
void preload_uct_assets();

}  // namespace tarvelo::estimation
