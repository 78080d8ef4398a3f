// Scenario artifacts: any document that reads must write a text that reads back and writes the
// same text again (a saved scenario always loads).
#include <cstdlib>

#include "events/launch/scenario_artifact/scenario_artifact.hpp"
#include "input.hpp"

TARVELO_FUZZ_TARGET(text) {
    using tarvelo::events::ScenarioArtifact;
    const auto artifact = ScenarioArtifact::from_json(text);
    if (!artifact) return;
    const auto written = artifact->to_json();
    if (!written) return;
    const auto back = ScenarioArtifact::from_json(*written);
    if (!back || back->to_json() != written) std::abort();
}
