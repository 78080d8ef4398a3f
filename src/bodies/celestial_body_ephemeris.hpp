#pragma once
// The process-wide Sun and Moon file ephemerides (sun.441, moon.441 of the data directory).
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <Eigen/Core>

#include "bodies/celestial_body.hpp"
#include "elements/cartesian_state.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// A loaded body ephemeris: geocentric TEME positions (km) and states (km, km/s) interpolated
// at UTC epochs; nothing outside the span of its table (not_held says why).
class BodyEphemeris {
public:
    virtual ~BodyEphemeris() = default;
    [[nodiscard]] virtual std::optional<Eigen::Vector3d> position_at_utc(const time::ModifiedJulianDate& utc) const = 0;
    [[nodiscard]] virtual std::optional<elements::CartesianState> state_at_utc(
        const time::ModifiedJulianDate& utc) const = 0;
    // Why the table gives nothing at `utc`: its file, path, the dates it holds and the fix;
    // nothing when it holds the epoch.
    [[nodiscard]] virtual std::optional<std::string> not_held(const time::ModifiedJulianDate& /*utc*/) const {
        return std::nullopt;
    }
};

// Why a body ephemeris could not be had; text is the display text.
struct EphemerisLoadError {
    std::string text;
    [[nodiscard]] const std::string& message() const noexcept { return text; }
};

using EphemerisResult = std::expected<std::shared_ptr<const BodyEphemeris>, EphemerisLoadError>;

// Reads one Horizons-format file: the body identifier ("sun" or "moon") and the file path.
using EphemerisLoader = std::function<EphemerisResult(std::string_view id, const std::filesystem::path& path)>;

class CelestialBodyEphemeris {
public:
    // Under the body's lock: the body's ephemeris, loaded on first use and again after the
    // data directory changed. The Earth has none.
    [[nodiscard]] static EphemerisResult get_or_load(CelestialBody body);

    // Loads the body's file again outside the lock and swaps it in under it.
    [[nodiscard]] static std::expected<void, EphemerisLoadError> reload(CelestialBody body);

    // Replaces the file reader; an empty loader restores the default, the Horizons-format
    // reader of the elements.
    static void set_loader(EphemerisLoader loader);
};

}  // namespace tarvelo::bodies
