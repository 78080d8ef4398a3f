#pragma once
// Plot data of an element-set catalogue: its first entry at its own epoch.
#include <expected>
#include <string>

#include "catalogs/tle_catalog.hpp"
#include "elements/orbit_plot.hpp"

namespace tarvelo::propagation {

// One row for the entry under the smallest key (byte order), keyed by that key. Fails with
// "catalog is empty", the propagation error's display text, or "invalid state radius".
[[nodiscard]] std::expected<elements::OrbitPlotData, std::string> catalog_plot_data(
    const catalogs::TLECatalog& catalog);

}  // namespace tarvelo::propagation
