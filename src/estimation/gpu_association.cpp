/*
 * Packs observations, sensor cones and per-epoch member states into flat arrays for a GPU
 * association kernel, turns the kernel's candidates into per-collection association reports, and
 * picks between the GPU path and the cached CPU path. pack_gpu_association builds one
 * GpuAssociationInput, whose rows() view feeds association_candidates_gpu.
 * assign_gpu_association_candidates then reads the same input back by flat observation index and
 * by epoch-major cell index. association_reports_on validates the association cache first, then
 * routes by device preference and work size. With Auto, a failed GPU run falls back to the CPU.
 */
#include "estimation/gpu_association.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "bodies/constellation/association_cache.hpp"
#include "bodies/constellation/member_dispatch.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "estimation/collection_association.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

constexpr const char* gpu_target = "tarvelo::gpu::association";
constexpr const char* route_target = "tarvelo::bodies::constellation";
constexpr auto GPU_TEME = frames::ReferenceFrame::TEME;
// In radians; it is the smallest half-angle a collection's cone may have.
constexpr double one_degree = 0.017453292519943295;

using Reports = std::vector<bodies::CollectionAssociationReport>;

// Grouped by quantity (range, range rate, angle rate, FDOA), each high then medium then low. The
// tiers are read from config at each call, so a run uses the values in force when it is packed.
std::array<double, 12> thresholds_in_force() {
    const config::AssociationConfig t = config::association_tiers();
    return {t.high_range,      t.medium_range,      t.low_range,      t.high_range_rate,
            t.medium_range_rate, t.low_range_rate,  t.high_angle_rate, t.medium_angle_rate,
            t.low_angle_rate,  t.high_fdoa,         t.medium_fdoa,    t.low_fdoa};
}

void push(std::vector<double>& out, const elements::CartesianVector& v) {
    out.insert(out.end(), {v.x, v.y, v.z});
}

// A state already in TEME is returned unchanged; otherwise the frame conversion's error becomes
// the message.
std::expected<elements::CartesianState, std::string> in_teme(const elements::CartesianState& state) {
    if (state.reference_frame == GPU_TEME) return state;
    auto moved = state.to_reference_frame(GPU_TEME);
    if (!moved) return std::unexpected(moved.error().message());
    return std::move(*moved);
}

// Mask and 24-value row of one TEME observation (absent quantities are zeros).
std::expected<std::uint32_t, std::string> pack_observation(const bodies::Observation& o, std::vector<double>& data) {
    // Each bit of the mask records one quantity that was present, so the kernel can tell a real
    // zero from a zero that fills an absent slot.
    const auto& e = o.topocentric_state.elements;
    auto observer = in_teme(o.topocentric_state.origin_state);
    if (!observer) return std::unexpected(observer.error());
    std::uint32_t mask = 0;
    const auto set = [&](bool present, std::uint32_t bit) {
        if (present) mask |= bit;
    };
    set(e.right_ascension.has_value(), gpu::mask_ra);
    set(e.declination.has_value(), gpu::mask_dec);
    set(e.range.has_value(), gpu::mask_range);
    set(e.range_rate.has_value(), gpu::mask_range_rate);
    set(e.right_ascension_rate.has_value(), gpu::mask_ra_rate);
    set(e.declination_rate.has_value(), gpu::mask_dec_rate);
    set(observer->velocity.has_value(), gpu::mask_observer_velocity);
    // Row layout: 0–2 observer position, 3–5 observer velocity, 6–8 second origin position, 9–11
    // its velocity, 12–14 observed direction, 15–20 RA, Dec, range, range rate, RA rate, Dec rate,
    // and 21–23 TDOA, FDOA, transmit frequency.
    const std::size_t base = data.size();
    // The row is zero-filled on growth, so any slot that is never written stays zero.
    data.resize(base + gpu::association_obs_stride, 0.0);
    double* row = data.data() + base;
    const auto put = [&](std::size_t at, const elements::CartesianVector& v) {
        row[at] = v.x;
        row[at + 1] = v.y;
        row[at + 2] = v.z;
    };
    put(0, observer->position);
    if (observer->velocity) put(3, *observer->velocity);
    if (const auto& signal = o.signal_measurement) {
        auto second = in_teme(signal->second_origin_state);
        if (!second) return std::unexpected(second.error());
        // This bit is set for any signal measurement, whichever of its own fields are present;
        // those fields get their own bits below.
        mask |= gpu::mask_signal;
        set(signal->fdoa.has_value(), gpu::mask_fdoa);
        set(signal->transmission_frequency.has_value(), gpu::mask_tx_freq);
        set(second->velocity.has_value(), gpu::mask_secondary_velocity);
        set(signal->tdoa.has_value(), gpu::mask_tdoa);
        put(6, second->position);
        if (second->velocity) put(9, *second->velocity);
        row[21] = signal->tdoa.value_or(0.0);
        row[22] = signal->fdoa.value_or(0.0);
        row[23] = signal->transmission_frequency.value_or(0.0);
    }
    // The direction is packed only when the elements yield one.
    if (const auto u = e.observed_direction()) {
        mask |= gpu::mask_direction;
        put(12, *u);
    }
    row[15] = e.right_ascension.value_or(0.0);
    row[16] = e.declination.value_or(0.0);
    row[17] = e.range.value_or(0.0);
    row[18] = e.range_rate.value_or(0.0);
    row[19] = e.right_ascension_rate.value_or(0.0);
    row[20] = e.declination_rate.value_or(0.0);
    return mask;
}

// The states of every member at one epoch, in satellite order.
std::expected<std::vector<elements::CartesianState>, std::string> grid_row(
    const bodies::Constellation& constellation, const std::vector<std::string>& ids,
    const time::ModifiedJulianDate& epoch) {
    // Fails on the first id that is missing from the constellation or has no ephemeris state at
    // the epoch; otherwise the row is aligned with ids.
    std::vector<elements::CartesianState> row;
    row.reserve(ids.size());
    for (const auto& id : ids) {
        const auto member = constellation.satellites.find(id);
        if (member == constellation.satellites.end())
            return std::unexpected(fmt::format("satellite {} disappeared during association input build", id));
        auto state = member->second.ephemeris ? member->second.ephemeris->get_state_at_epoch(epoch) : std::nullopt;
        if (!state) return std::unexpected(fmt::format("satellite {} has no cached state at {}", id, epoch.to_iso()));
        row.push_back(std::move(*state));
    }
    return row;
}

// Any code that is not high or medium grades as Low. This includes codes the kernel might write
// outside the three tiers.
bodies::AssociationConfidence confidence_of(std::uint32_t code) {
    if (code == gpu::association_conf_high) return bodies::AssociationConfidence::High;
    if (code == gpu::association_conf_medium) return bodies::AssociationConfidence::Medium;
    return bodies::AssociationConfidence::Low;
}

// A configured integrator work-item count wins. Otherwise the threshold is
// ceil(sqrt(threads))·4000; with 8 threads, sqrt is about 2.83, which rounds up to 3, giving
// 12000.
std::uint64_t auto_work_threshold() {
    if (const auto* config = config::Config::get(); config && config->gpu && config->gpu->integrator_work_items)
        return *config->gpu->integrator_work_items;
    const auto threads = static_cast<double>(parallel::get_thread_count());
    return static_cast<std::uint64_t>(std::ceil(std::sqrt(threads))) * 4000;
}

}  // namespace

gpu::AssociationRows GpuAssociationInput::rows() const {
    return {observation_meta, observation_data, collection_data, state_data, state_valid, thresholds,
            satellite_ids.size()};
}

std::expected<GpuAssociationInput, std::string> pack_gpu_association(
    const bodies::Constellation& constellation, const std::vector<bodies::ObservationCollection>& collections) {
    // The satellite keys default to the constellation's own sorted keys.
    return pack_gpu_association(constellation, constellation.sorted_keys(), collections);
}

std::expected<GpuAssociationInput, std::string> pack_gpu_association(
    const bodies::Constellation& constellation, std::vector<std::string> keys,
    const std::vector<bodies::ObservationCollection>& collections) {
    const auto start = std::chrono::steady_clock::now();
    GpuAssociationInput in;
    in.satellite_ids = std::move(keys);
    std::ranges::sort(in.satellite_ids);  // byte-wise, whatever order the keys came in
    const std::size_t n_sats = in.satellite_ids.size();

    // Each collection adds seven values: sensor position, sensor direction, and the cosine of its
    // half field of view. A 10° view gives cos 5° ≈ 0.9962. A 1° view has its 0.5° half-angle
    // floored to 1°.
    for (const auto& c : collections) {
        push(in.collection_data, c.sensor_position);
        push(in.collection_data, c.sensor_direction);
        // std::max keeps the one-degree floor when the field of view is NaN.
        in.collection_data.push_back(std::cos(std::max(one_degree, 0.5 * c.field_of_view)));
    }

    // Distinct epochs are kept by exact equality, in first-seen order. Collections at epochs A, B,
    // A get epoch_rows 0, 1, 0 and two grid rows.
    std::vector<time::ModifiedJulianDate> epochs;
    for (const auto& c : collections) {
        auto found = std::ranges::find(epochs, c.epoch);
        in.epoch_rows.push_back(static_cast<std::size_t>(found - epochs.begin()));
        if (found == epochs.end()) epochs.push_back(c.epoch);
    }

    using Row = std::expected<std::vector<elements::CartesianState>, std::string>;
    // One row of member states is built per distinct epoch, in parallel. The results come back
    // indexed by epoch, so the loop below reads them in order.
    auto rows = parallel::parallel_map<Row>(
        epochs.size(), [&](std::size_t e) { return grid_row(constellation, in.satellite_ids, epochs[e]); });
    // The cells are epoch-major: the state of satellite s at grid row r sits at r·n_sats + s,
    // which is how the assignment step looks it up.
    in.cells.reserve(epochs.size() * n_sats);
    for (auto& row : rows) {
        // The lowest failing row's error, so that two runs fail alike.
        if (!row) return std::unexpected(row.error());
        for (auto& state : *row) {
            push(in.state_data, state.position);
            // A state without velocity still takes six slots, with zeros for the velocity, and is
            // flagged 0 in state_valid.
            if (state.velocity)
                push(in.state_data, *state.velocity);
            else
                in.state_data.insert(in.state_data.end(), 3, 0.0);
            in.state_valid.push_back(state.velocity ? 1U : 0U);
            in.cells.push_back(std::move(state));
        }
    }

    // The flat order of this loop defines the observation index the kernel reports. The parallel
    // vectors map that index back to its collection and its position within the collection.
    for (std::size_t c = 0; c < collections.size(); ++c) {
        const auto& observations = collections[c].observations;
        for (std::size_t k = 0; k < observations.size(); ++k) {
            auto teme = observations[k].to_teme();
            if (!teme) return std::unexpected(teme.error().message());
            auto mask = pack_observation(*teme, in.observation_data);
            if (!mask) return std::unexpected(mask.error());
            in.observation_meta.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(k), *mask,
                                           static_cast<std::uint32_t>(in.epoch_rows[c])});
            in.teme_observations.push_back(std::move(*teme));
            in.observation_collection.push_back(c);
            in.observation_position.push_back(k);
        }
    }
    in.thresholds = thresholds_in_force();
    TARVELO_INFO(gpu_target, "Prepared GPU association input for {} observations, {} satellites, {} epochs in {:.3}s",
                 in.observation_meta.size(), n_sats, epochs.size(), bodies::dispatch::seconds_since(start));
    return in;
}

std::expected<Reports, std::string> assign_gpu_association_candidates(
    const std::vector<gpu::AssociationCandidate>& candidates, const GpuAssociationInput& input,
    const std::vector<bodies::ObservationCollection>& collections) {
    const std::size_t n_sats = input.satellite_ids.size();
    // Candidates are bucketed by the collection of their flat observation index. A candidate whose
    // observation index is out of range of the input is not checked here.
    std::vector<std::vector<const gpu::AssociationCandidate*>> per_collection(collections.size());
    for (const auto& candidate : candidates)
        per_collection[input.observation_collection[candidate.observation]].push_back(&candidate);

    Reports reports;
    reports.reserve(collections.size());
    for (std::size_t c = 0; c < collections.size(); ++c) {
        // The taken sets are per collection, so one satellite may be assigned in several
        // collections, but in only one observation within each.
        std::set<std::uint32_t> taken_observations;
        std::set<std::uint32_t> taken_satellites;
        std::vector<const gpu::AssociationCandidate*> selection;
        // Tiers run high, then medium, then low. A pair claimed at a higher tier removes its
        // observation and satellite from every lower tier.
        for (const std::uint32_t tier :
             {gpu::association_conf_high, gpu::association_conf_medium, gpu::association_conf_low}) {
            std::vector<const gpu::AssociationCandidate*> eligible;
            for (const auto* candidate : per_collection[c])
                if (confidence_of(candidate->confidence) == confidence_of(tier) &&
                    !taken_observations.contains(candidate->observation) &&
                    !taken_satellites.contains(candidate->satellite))
                    eligible.push_back(candidate);
            // Ties fall to the lower observation, then the lower satellite index, whatever
            // order the device wrote the candidates in.
            std::ranges::sort(eligible, [](const auto* a, const auto* b) {
                // strong_order gives a total order on doubles, NaN included, so the sort is
                // well-defined. Lower scores come first.
                if (const auto order = std::strong_order(a->score, b->score); order != 0) return order < 0;
                return std::tie(a->observation, a->satellite) < std::tie(b->observation, b->satellite);
            });
            // Greedy pass: the best remaining score claims its observation and satellite, and any
            // later candidate sharing either is skipped.
            for (const auto* candidate : eligible) {
                if (taken_observations.contains(candidate->observation) ||
                    taken_satellites.contains(candidate->satellite))
                    continue;
                taken_observations.insert(candidate->observation);
                taken_satellites.insert(candidate->satellite);
                selection.push_back(candidate);
            }
        }
        std::vector<bodies::ObservationAssociation> associations;
        std::set<std::size_t> associated;
        for (const auto* candidate : selection) {
            const auto& observation = input.teme_observations[candidate->observation];
            // The expected state is the chosen satellite's cell at this collection's epoch row.
            const auto& cell = input.cells[input.epoch_rows[c] * n_sats + candidate->satellite];
            auto residual = bodies::ObservationResidual::from_expected_state(observation, cell);
            if (!residual) return std::unexpected(residual.error().message());
            associations.push_back({std::move(*residual), observation.id, input.satellite_ids[candidate->satellite],
                                    confidence_of(candidate->confidence)});
            // Positions within the collection are recorded so that every observation not claimed
            // here is reported as an orphan.
            associated.insert(input.observation_position[candidate->observation]);
        }
        std::vector<bodies::Observation> orphans;
        const auto& observations = collections[c].observations;
        for (std::size_t k = 0; k < observations.size(); ++k)
            if (!associated.contains(k)) orphans.push_back(observations[k]);
        // Each satellite associated below High confidence is listed as moving.
        std::vector<std::string> moving;
        for (const auto& a : associations)
            if (a.confidence != bodies::AssociationConfidence::High) moving.push_back(a.satellite_id);
        reports.push_back(
            bodies::CollectionAssociationReport::make(std::move(orphans), std::move(associations), std::move(moving)));
    }
    return reports;
}

std::expected<Reports, std::string> gpu_association_scores(
    const bodies::Constellation& constellation, const std::vector<bodies::ObservationCollection>& collections,
    std::optional<std::uint64_t> initial_capacity) {
    return gpu_association_scores(constellation, constellation.sorted_keys(), collections, initial_capacity);
}

std::expected<Reports, std::string> gpu_association_scores(
    const bodies::Constellation& constellation, std::vector<std::string> keys,
    const std::vector<bodies::ObservationCollection>& collections, std::optional<std::uint64_t> initial_capacity) {
    // The GPU path needs both a device context and a compiled association pipeline; either one
    // missing is reported as an error, not a fallback.
    const gpu::GpuContext* context = gpu::GpuContext::get();
    if (context == nullptr || gpu::association_pipeline() == nullptr)
        return std::unexpected(std::string("GPU association unavailable for the current adapter"));
    auto input = pack_gpu_association(constellation, std::move(keys), collections);
    if (!input) return std::unexpected(input.error());
    // Without satellites the kernel is skipped. Each collection goes through the catalog
    // association with an empty map, which yields the same all-orphan reports as the CPU.
    if (input->satellite_ids.empty()) {
        // Nothing to score: every observation is an orphan, as the CPU reports it.
        const std::map<std::string, elements::CartesianState> none;
        Reports reports;
        for (const auto& collection : collections) {
            auto report = bodies::associate_catalog(collection, none);
            if (!report) return std::unexpected(report.error().message());
            reports.push_back(std::move(*report));
        }
        return reports;
    }
    // initial_capacity is passed on unchanged to the candidate search.
    auto candidates = gpu::association_candidates_gpu(*context, input->rows(), initial_capacity);
    if (!candidates) return std::unexpected(candidates.error().message());
    return assign_gpu_association_candidates(*candidates, *input, collections);
}

std::expected<Reports, std::string> association_reports_on(
    const bodies::Constellation& constellation, const std::vector<bodies::ObservationCollection>& collections,
    parallel::DevicePreference device) {
    using parallel::DevicePreference;
    // No collections means no epochs to validate, so this returns before the cache check.
    if (collections.empty()) return Reports{};
    // The earliest and latest collection epochs bound the span the cache must cover; the cache
    // check supplies the member keys.
    const auto [first, last] = std::ranges::minmax_element(
        collections, {}, [](const bodies::ObservationCollection& c) { return c.epoch; });
    auto keys = bodies::validate_association_cache(constellation, first->epoch, last->epoch);
    if (!keys) return std::unexpected(std::move(keys.error()));
    const std::uint64_t members = keys->size();
    TARVELO_INFO(route_target, "Associating {} cached collections to {} satellites with {}; this may take a while",
                 collections.size(), members, to_string(device));
    const auto start = std::chrono::steady_clock::now();
    if (device != DevicePreference::CPU) {
        std::uint64_t observations = 0;
        for (const auto& c : collections) observations += c.observations.size();
        // The product of observations and members saturates at the uint64 maximum instead of
        // wrapping. With zero members the work is zero.
        const std::uint64_t work = members != 0 && observations > std::numeric_limits<std::uint64_t>::max() / members
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : observations * members;
        // The kernel grades geometry without light time; left to choose, a run whose observations
        // ask for the correction stays on the CPU, so Auto never changes a tier at its edge.
        std::uint64_t light_time = 0;
        for (const auto& c : collections)
            for (const auto& o : c.observations) light_time += o.light_time_correction ? 1 : 0;
        // Only Auto defers to light time: a forced GPU run ignores it. An Auto run below the
        // threshold goes to the CPU in any case.
        if (device == DevicePreference::Auto && light_time != 0 && work >= auto_work_threshold())
            TARVELO_DEBUG(route_target, "association stays on CPU: {} observations ask for light-time correction",
                          light_time);
        else if (device == DevicePreference::GPU || work >= auto_work_threshold()) {
            auto reports = gpu_association_scores(constellation, *keys, collections);
            if (reports) {
                TARVELO_INFO(route_target,
                             "Generated {} cached association reports from {} collections and {} satellites on GPU in "
                             "{:.3f}s",
                             reports->size(), collections.size(), members, bodies::dispatch::seconds_since(start));
                return reports;
            }
            // A forced GPU run returns its error without trying the CPU. Auto logs the reason and
            // falls through to the cached CPU reports.
            if (device == DevicePreference::GPU) return reports;
            TARVELO_DEBUG(route_target, "GPU association fell back to CPU because {}", reports.error());
        }
    }
    // The CPU path reuses the keys that the cache validation returned, so both paths associate the
    // same members.
    auto reports = cached_association_reports(constellation, *keys, collections);
    if (reports) {
        TARVELO_INFO(route_target,
                     "Generated {} cached association reports from {} collections and {} satellites in {:.3f}s",
                     reports->size(), collections.size(), members, bodies::dispatch::seconds_since(start));
    }
    return reports;
}

}  // namespace tarvelo::estimation
