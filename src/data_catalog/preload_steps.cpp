// The preload steps of load_data_files, kept apart so the table families plug
// their loaders in without touching the orchestration.
#include "bodies/celestial_body_ephemeris.hpp"
#include "data_catalog/load_data_files.hpp"
#include "eop/preload.hpp"

namespace tarvelo::data {

PreloadSteps standard_preload_steps() {
    PreloadSteps steps;
    steps.eop = []() -> std::expected<void, std::string> {
        if (auto loaded = eop::preload_eop_tables(); !loaded) return std::unexpected(loaded.error().message());
        return {};
    };
    // The Moon is loaded only once the Sun has been.
    steps.ephemeris = []() -> std::expected<void, std::string> {
        for (const auto body : {bodies::CelestialBody::Sun, bodies::CelestialBody::Moon})
            if (auto loaded = bodies::CelestialBodyEphemeris::reload(body); !loaded)
                return std::unexpected(loaded.error().message());
        return {};
    };
    return steps;
}

}  // namespace tarvelo::data
