// The preload steps of load_data_files, kept apart so the table families plug
// their loaders in without touching the orchestration.
#include "data/load_data_files.hpp"
#include "eop/preload.hpp"

namespace tarvelo::data {

PreloadSteps standard_preload_steps() {
    PreloadSteps steps;
    steps.eop = []() -> std::expected<void, std::string> {
        if (auto loaded = eop::preload_eop_tables(); !loaded) return std::unexpected(loaded.error().message());
        return {};
    };
    // ephemeris: the Sun ephemeris reload, then the Moon's only if the Sun's succeeded.
    return steps;
}

}  // namespace tarvelo::data
