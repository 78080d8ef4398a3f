/*
 * Builds grids of ground sites. axis_values lays out one axis with its end point always included,
 * and sites crosses latitude rows with longitudes given in degrees, storing radians. The public
 * builders check the step and the site count before filling any vector. The land variants build
 * the full grid first, then filter it through LandMask; errors pass through unchanged.
 */
#include "elements/geodetic_grid.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "elements/land_mask.hpp"

namespace tarvelo::elements {
namespace {

// round(x) as a count, not below 0; NaN counts 0; capped above the site limit.
double count_of(double x) {
    const double n = std::round(x);
    if (!(n > 0.0)) return 0.0;
    // The cap at MAX_SITES + 1 keeps a huge or infinite ratio finite while still making check_size
    // fail, since that axis alone already exceeds the limit.
    return std::fmin(n, static_cast<double>(GeodeticGrid::MAX_SITES) + 1.0);
}

std::expected<void, ElementsError> check_step(double step) {
    if (std::isfinite(step) && step > 0.0) return {};
    return std::unexpected(ElementsError(fmt::format("step must be finite and positive, got {}", text::plain(step))));
}

std::expected<void, ElementsError> check_size(double latitudes, double longitudes) {
    // The product is taken in double so large counts cannot overflow an integer; for example, step
    // 0.1 gives 1801 x 3600 = 6,483,600 sites, which passes.
    const double sites = latitudes * longitudes;
    if (sites <= static_cast<double>(GeodeticGrid::MAX_SITES)) return {};
    return std::unexpected(ElementsError(fmt::format("grid of {} x {} sites exceeds the limit of {} sites",
                                                     text::plain(latitudes), text::plain(longitudes),
                                                     GeodeticGrid::MAX_SITES)));
}

std::vector<GeodeticPosition> sites(const std::vector<double>& latitudes, const std::vector<double>& longitudes) {
    std::vector<GeodeticPosition> out;
    out.reserve(latitudes.size() * longitudes.size());
    for (double lat : latitudes) {
        // Each site gets altitude 0 and a default id rather than the fresh one make() assigns.
        for (double lon : longitudes) out.push_back(GeodeticPosition{{}, std::nullopt, lat * constants::DEG_TO_RAD, lon * constants::DEG_TO_RAD, 0.0});
    }
    return out;
}

// Drops the water sites in place, keeping the order of the rest.
std::expected<std::vector<GeodeticPosition>, ElementsError> land_only(
    std::expected<std::vector<GeodeticPosition>, ElementsError> grid) {
    if (grid) std::erase_if(*grid, [](const GeodeticPosition& s) { return !LandMask::is_land(s.latitude, s.longitude); });
    return grid;
}

}  // namespace

std::vector<double> GeodeticGrid::axis_values(double start, double end, double step) {
    // For example, start 0, end 10 and step 3 give n = round(3.33) = 3 and the values 0, 3, 6 and
    // then 10, so the last gap is 4; when end is below start, n is 0 and only end is returned.
    const auto n = static_cast<std::size_t>(count_of((end - start) / step));
    std::vector<double> values;
    values.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) values.push_back(start + static_cast<double>(i) * step);
    // end is pushed exactly rather than computed, so rounding never shifts the last value.
    values.push_back(end);
    return values;
}

std::expected<std::vector<GeodeticPosition>, ElementsError> GeodeticGrid::global_grid(double step) {
    if (auto ok = check_step(step); !ok) return std::unexpected(ok.error());
    // Both poles are included, so step 1 gives 181 latitude rows.
    const double lat_count = count_of(180.0 / step) + 1.0;
    // 180 is left out because it repeats -180, so step 1 gives 360 longitudes; a step above 720
    // still gives the single longitude -180.
    const double lon_count = std::fmax(count_of(360.0 / step), 1.0);
    if (auto ok = check_size(lat_count, lon_count); !ok) return std::unexpected(ok.error());
    std::vector<double> longitudes;
    longitudes.reserve(static_cast<std::size_t>(lon_count));
    // Laid out directly because axis_values would append the end point 180.
    for (std::size_t j = 0; j < static_cast<std::size_t>(lon_count); ++j)
        longitudes.push_back(-180.0 + static_cast<double>(j) * step);
    return sites(axis_values(-90.0, 90.0, step), longitudes);
}

std::expected<std::vector<GeodeticPosition>, ElementsError> GeodeticGrid::regular(double lat_min, double lat_max,
                                                                                  double lon_min, double lon_max,
                                                                                  double step) {
    if (auto ok = check_step(step); !ok) return std::unexpected(ok.error());
    if (lat_min > lat_max)
        return std::unexpected(ElementsError(fmt::format("latitude_max ({}) must be >= latitude_min ({})",
                                                         text::plain(lat_max), text::plain(lat_min))));
    if (lon_min > lon_max)
        return std::unexpected(ElementsError(fmt::format("longitude_max ({}) must be >= longitude_min ({})",
                                                         text::plain(lon_max), text::plain(lon_min))));
    // A box with min equal to max on an axis gives one value on that axis.
    const double lat_count = count_of((lat_max - lat_min) / step) + 1.0;
    const double lon_count = count_of((lon_max - lon_min) / step) + 1.0;
    if (auto ok = check_size(lat_count, lon_count); !ok) return std::unexpected(ok.error());
    return sites(axis_values(lat_min, lat_max, step), axis_values(lon_min, lon_max, step));
}

std::expected<std::vector<GeodeticPosition>, ElementsError> GeodeticGrid::global_land(double step) {
    return land_only(global_grid(step));
}

std::expected<std::vector<GeodeticPosition>, ElementsError> GeodeticGrid::regular_land(double lat_min, double lat_max,
                                                                                       double lon_min, double lon_max,
                                                                                       double step) {
    return land_only(regular(lat_min, lat_max, lon_min, lon_max, step));
}

}  // namespace tarvelo::elements
