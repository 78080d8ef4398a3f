#pragma once
// Association of observation collections with a constellation's cached states on the GPU:
// the collections and the states packed into flat rows, every (observation, member) pair
// scored on the device, then the one-to-one assignment and the residuals on the CPU, so that
// the reports equal those of the CPU route. Also the choice between the two routes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/sensor/observation_collection.hpp"
#include "gpu/association_score.hpp"
#include "parallel/device_preference.hpp"

namespace tarvelo::estimation {

// The packed rows and what the assignment needs to turn device candidates into reports.
struct GpuAssociationInput {
    std::vector<std::string> satellite_ids;  // byte-wise ascending; a member's index is its place
    std::vector<std::size_t> epoch_rows;     // per collection; rows follow first appearance
    std::vector<elements::CartesianState> cells;  // epoch row x n_sats + satellite
    std::vector<bodies::Observation> teme_observations;  // flattened, collection by collection
    std::vector<std::size_t> observation_collection;
    std::vector<std::size_t> observation_position;
    std::vector<std::array<std::uint32_t, 4>> observation_meta;
    std::vector<double> observation_data;
    std::vector<double> collection_data;
    std::vector<double> state_data;
    std::vector<std::uint32_t> state_valid;
    std::array<double, 12> thresholds{};

    [[nodiscard]] gpu::AssociationRows rows() const;
};

// Fails when a member has no cached state at a collection epoch, or an observation (or its
// second origin) cannot be brought to TEME.
// The members are those under `keys` (every member without them).
[[nodiscard]] std::expected<GpuAssociationInput, std::string> pack_gpu_association(
    const bodies::Constellation& constellation, std::vector<std::string> keys,
    const std::vector<bodies::ObservationCollection>& collections);
[[nodiscard]] std::expected<GpuAssociationInput, std::string> pack_gpu_association(
    const bodies::Constellation& constellation, const std::vector<bodies::ObservationCollection>& collections);

// One report per collection, in order: tier by tier (High, Medium, Low) the unassigned
// candidates by score, then observation, then satellite index, each observation and each
// member taken once per collection; the residual of every chosen pair recomputed in f64.
[[nodiscard]] std::expected<std::vector<bodies::CollectionAssociationReport>, std::string>
assign_gpu_association_candidates(const std::vector<gpu::AssociationCandidate>& candidates,
                                  const GpuAssociationInput& input,
                                  const std::vector<bodies::ObservationCollection>& collections);

// The GPU route whole; `initial_capacity` overrides the first result capacity.
[[nodiscard]] std::expected<std::vector<bodies::CollectionAssociationReport>, std::string> gpu_association_scores(
    const bodies::Constellation& constellation, const std::vector<bodies::ObservationCollection>& collections,
    std::optional<std::uint64_t> initial_capacity = std::nullopt);
// The same over the members under `keys`.
[[nodiscard]] std::expected<std::vector<bodies::CollectionAssociationReport>, std::string> gpu_association_scores(
    const bodies::Constellation& constellation, std::vector<std::string> keys,
    const std::vector<bodies::ObservationCollection>& collections,
    std::optional<std::uint64_t> initial_capacity = std::nullopt);

// The reports by `device`, after checking that the cache is in TEME and spans the earliest to
// the latest collection epoch (none for no collections; members whose cache does not span it
// are left out and named in a warning, as validate_association_cache says): CPU; GPU (an unavailable device or a device error fails); Auto
// takes the GPU from a work size of (observations x members) at the GPU work threshold and
// falls back to the CPU on any GPU failure.
[[nodiscard]] std::expected<std::vector<bodies::CollectionAssociationReport>, std::string>
association_reports_on(const bodies::Constellation& constellation,
                       const std::vector<bodies::ObservationCollection>& collections,
                       parallel::DevicePreference device);

}  // namespace tarvelo::estimation
