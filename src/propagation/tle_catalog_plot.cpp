/*
 * Builds plot data for a TLE catalogue from one entry: the Cartesian state of the first sorted key
 * at its own epoch, turned into a plot row.
 */
#include "propagation/tle_catalog_plot.hpp"

#include "propagation/tle_state.hpp"

namespace tarvelo::propagation {

std::expected<elements::OrbitPlotData, std::string> catalog_plot_data(const catalogs::TLECatalog& catalog) {
    // Only the first sorted key is used, so other entries never reach the plot.
    const auto keys = catalog.sorted_keys();
    if (keys.empty()) return std::unexpected(std::string("catalog is empty"));
    const auto state = tle_cartesian_state(catalog.entries.at(keys.front()));
    if (!state) return std::unexpected(state.error().message());
    const auto row = elements::OrbitPlotState::from_state(*state);
    if (!row) return std::unexpected(row.error().message());
    elements::OrbitPlotData plot;
    plot.satellite_id = keys.front();
    plot.add_state(*row);
    return plot;
}

}  // namespace tarvelo::propagation
