#pragma once
// Regular grids of ground sites (latitude rows from south to north, each from west to east).
#include <cstddef>
#include <expected>
#include <vector>

#include "elements/error.hpp"
#include "elements/geodetic_position.hpp"

namespace tarvelo::elements {

struct GeodeticGrid {
    // The largest number of sites one grid may hold; a larger request is an error.
    static constexpr std::size_t MAX_SITES = 10'000'000;

    // start + i step for i < n, then `end` itself, n = round((end - start) / step) (not below 0).
    [[nodiscard]] static std::vector<double> axis_values(double start, double end, double step);

    // The whole globe: latitudes -90..90 (both ends), longitudes from -180 below 180; degrees.
    [[nodiscard]] static std::expected<std::vector<GeodeticPosition>, ElementsError> global_grid(double step);

    // A box with both ends on both axes; degrees.
    [[nodiscard]] static std::expected<std::vector<GeodeticPosition>, ElementsError> regular(
        double latitude_min, double latitude_max, double longitude_min, double longitude_max, double step);

    // global_grid and regular with every water site (LandMask) dropped, the rest in order;
    // the size limit applies to the mesh before filtering, so nothing oversized is built.
    [[nodiscard]] static std::expected<std::vector<GeodeticPosition>, ElementsError> global_land(double step);
    [[nodiscard]] static std::expected<std::vector<GeodeticPosition>, ElementsError> regular_land(
        double latitude_min, double latitude_max, double longitude_min, double longitude_max, double step);
};

}  // namespace tarvelo::elements
