#include "bodies/celestial_body_ephemeris.hpp"

#include <mutex>
#include <utility>

#include "data/data_files.hpp"

namespace tarvelo::bodies {
namespace {

struct Cell {
    std::mutex mutex;
    std::shared_ptr<const BodyEphemeris> ephemeris;
    std::filesystem::path data_dir;  // the directory it was loaded from
};

struct Registry {
    std::mutex mutex;
    EphemerisLoader loader;
};

Registry& registry() {
    static Registry r;
    return r;
}

Cell& cell(CelestialBody body) {
    static Cell sun, moon;
    return body == CelestialBody::Sun ? sun : moon;
}

EphemerisResult load(CelestialBody body) {
    const bool sun = body == CelestialBody::Sun;
    const auto path = data::ensure_managed_file(sun ? "sun.441" : "moon.441");
    if (!path) return std::unexpected(EphemerisLoadError{path.error().message()});
    EphemerisLoader loader;
    {
        std::lock_guard lock(registry().mutex);
        loader = registry().loader;
    }
    if (!loader) return std::unexpected(EphemerisLoadError{"no Horizons ephemeris reader is installed"});
    return loader(sun ? "sun" : "moon", *path);
}

std::expected<void, EphemerisLoadError> no_file_for(CelestialBody body) {
    return std::unexpected(EphemerisLoadError{std::string("no ephemeris file for ") + std::string(to_string(body))});
}

}  // namespace

EphemerisResult CelestialBodyEphemeris::get_or_load(CelestialBody body) {
    if (body == CelestialBody::Earth) return std::unexpected(no_file_for(body).error());
    Cell& c = cell(body);
    std::lock_guard lock(c.mutex);
    const auto dir = data::resolve_data_dir();
    if (c.ephemeris && c.data_dir == dir) return c.ephemeris;
    auto loaded = load(body);
    if (!loaded) return loaded;
    c.ephemeris = *loaded;
    c.data_dir = dir;
    return c.ephemeris;
}

std::expected<void, EphemerisLoadError> CelestialBodyEphemeris::reload(CelestialBody body) {
    if (body == CelestialBody::Earth) return no_file_for(body);
    const auto dir = data::resolve_data_dir();
    auto loaded = load(body);
    if (!loaded) return std::unexpected(loaded.error());
    Cell& c = cell(body);
    std::lock_guard lock(c.mutex);
    c.ephemeris = std::move(*loaded);
    c.data_dir = dir;
    return {};
}

void CelestialBodyEphemeris::set_loader(EphemerisLoader loader) {
    std::lock_guard lock(registry().mutex);
    registry().loader = std::move(loader);
}

}  // namespace tarvelo::bodies
