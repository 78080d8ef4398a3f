// The preload steps of load_data_files, kept apart so the table families can
// plug their loaders in without touching the orchestration.
#include "data/load_data_files.hpp"

namespace tarvelo::data {

PreloadSteps standard_preload_steps() {
    // eop:       eop::preload_eop_tables(), its EopError's display text on failure.
    // ephemeris: the Sun ephemeris reload, then the Moon's only if the Sun's succeeded.
    return PreloadSteps{};
}

}  // namespace tarvelo::data
