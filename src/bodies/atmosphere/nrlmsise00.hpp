#pragma once
// NRLMSISE-00 empirical atmosphere (Picone, Hedin, Drob 2002), from the surface to the exosphere.
#include <array>

#include "bodies/atmosphere/density_inputs.hpp"

namespace tarvelo::bodies::nrlmsise00 {

struct Input {
    double doy = 172;     // day of year
    double sec = 43200;   // seconds of the UT day
    double alt = 0;       // geodetic altitude, km
    double g_lat = 0;     // geodetic latitude, deg
    double g_long = 0;    // longitude, deg
    double lst = 12;      // local apparent solar time, hours
    double f107a = 150;   // 81-day average F10.7
    double f107 = 150;    // F10.7 of the previous day
    double ap = 4;        // daily Ap (used when switch 9 is not -1)
    // Ap history for switch 9 = -1: daily Ap; 3-h Ap now, 3, 6 and 9 h before; average of
    // the eight 3-h values 12 to 33 h before; average of the eight 36 to 57 h before.
    std::array<double, 7> ap_a{4, 4, 4, 4, 4, 4, 4};
};

// The 24 model switches: 0 off, 1 on, 2 main effects off but cross terms on. Switch 0 selects
// metric output (m^-3, kg/m^3); switch 9 = -1 uses the Ap history.
struct Switches {
    std::array<int, 24> value{};
    static Switches standard();  // all on, metric, Ap history (switch 9 = -1)
};

// Number densities He, O, N2, O2, Ar, (mass density), H, N, anomalous O and the exospheric
// and local temperatures (K).
struct Output {
    std::array<double, 9> d{};
    std::array<double, 2> t{};
};

// The model; the mass density d[5] leaves out anomalous oxygen.
[[nodiscard]] Output gtd7(const Input& input, const Switches& switches);

// The same with d[5] the total mass density including anomalous oxygen (the drag form).
[[nodiscard]] Output gtd7d(const Input& input, const Switches& switches);

}  // namespace tarvelo::bodies::nrlmsise00


namespace tarvelo::bodies {

// Total mass density (kg/m^3, anomalous oxygen included) with the standard switches.
// Negative altitudes count as 0 km, 1500 km and above give 0; without an instant, day 172 at
// 43200 s; without space weather, F10.7 = 150 and Ap = 4 throughout. Never negative.
[[nodiscard]] double nrlmsise00_density(const DensityInputs& inputs);

}  // namespace tarvelo::bodies
