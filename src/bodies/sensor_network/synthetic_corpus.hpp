#pragma once
// A synthetic observation corpus: a truth population in the four orbit regimes, plus objects
// seen too few times to form a track and clusters close enough to be confused, placed on
// deterministic orbits, propagated over an epoch grid and observed with seeded noise by every
// sensor of every station that sees them. The observations are delivered in epoch order under
// opaque identifiers without their label; the truth that produced each one is kept beside them,
// so a stage under test is scored without the labels leaking into its input.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bodies/ground_station.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/sensor.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/orbit_regime.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::bodies {

using elements::OrbitRegime;

// More objects than this are refused (naming `population`): each keeps a regime entry.
inline constexpr std::uint64_t MAX_CORPUS_OBJECTS = 1'000'000;
// A grid larger than this is refused (naming `cadence`) before anything is allocated.
inline constexpr std::uint64_t MAX_CORPUS_EPOCHS = 1'000'000;
// Objects x epochs x hosted sensors larger than this is refused (naming `population`): each
// evaluation may hold one observation of about 1 kB, so this bounds a run to a few GB at worst.
inline constexpr std::uint64_t MAX_CORPUS_EVALUATIONS = 5'000'000;

struct RegimePopulation {
    std::uint64_t count = 0;
    OrbitRegime regime = OrbitRegime::LEO;
};

// Members share every element but the mean anomaly, which advances by the offset (rad).
struct ConfusableCluster {
    std::uint64_t members = 0;
    double mean_anomaly_offset = 0.0;
    OrbitRegime regime = OrbitRegime::LEO;
};

// Each object is observed at no more than the first `appearances` grid epochs.
struct SparsePopulation {
    std::uint64_t count = 0;
    std::uint64_t appearances = 0;
    OrbitRegime regime = OrbitRegime::LEO;
};

// A ground-optical 10-degree elevation mask: the permissive default would see a low orbit
// from every station at once, through the Earth.
[[nodiscard]] SensorConstraints default_corpus_constraints();

struct SyntheticCorpusConfig {
    std::optional<std::uint64_t> duplicate_every;  // never 0 when set
    std::vector<RegimePopulation> population;
    std::vector<ConfusableCluster> clusters;
    std::vector<SparsePopulation> sparse;
    SensorConstraints constraints = default_corpus_constraints();
    time::ModifiedJulianDate start;
    time::TimeSpan duration;
    time::TimeSpan cadence;
    std::uint64_t seed = 0;

    [[nodiscard]] static SyntheticCorpusConfig make(std::vector<RegimePopulation> population,
                                                    const time::ModifiedJulianDate& start,
                                                    const time::TimeSpan& duration, const time::TimeSpan& cadence,
                                                    std::uint64_t seed);
    [[nodiscard]] SyntheticCorpusConfig with_clusters(std::vector<ConfusableCluster> clusters) const;
    [[nodiscard]] SyntheticCorpusConfig with_sparse(std::vector<SparsePopulation> sparse) const;
    // 0 clears the period.
    [[nodiscard]] SyntheticCorpusConfig with_duplicate_every(std::uint64_t every) const;
};

// One synthesised object: its identifier, osculating elements at `start` (TEME, km, rad) and
// regime; `appearances` is set for a sparse object.
struct SyntheticTruthObject {
    std::optional<std::uint64_t> appearances;
    std::string id;
    elements::KeplerianElements elements;
    OrbitRegime regime = OrbitRegime::LEO;
};

// The population of `config` in generation order: regular objects, cluster members, sparse
// objects. Fails (naming `population`) when it holds more objects than MAX_CORPUS_OBJECTS.
[[nodiscard]] std::expected<std::vector<SyntheticTruthObject>, std::string> synthetic_population(
    const SyntheticCorpusConfig& config);

// The epoch grid start + k cadence, k = 0 ... floor(duration / cadence), in exact nanoseconds
// (days saturating as in ModifiedJulianDate::add_span); empty when the cadence is not positive or
// the duration negative. Fails (naming `cadence`) above MAX_CORPUS_EPOCHS epochs.
[[nodiscard]] std::expected<std::vector<time::ModifiedJulianDate>, std::string> synthetic_epoch_grid(
    const SyntheticCorpusConfig& config);

struct SyntheticCorpus {
    std::vector<Observation> observations;           // delivery order, unlabelled, ids "obs-{:09}"
    std::map<std::string, std::string> truth;        // observation id -> object id
    std::map<std::string, OrbitRegime> regimes;      // object id -> regime, observed or not

    // Runs on the calling thread; the result depends only on the configuration and stations.
    [[nodiscard]] static std::expected<SyntheticCorpus, std::string> generate(
        const SyntheticCorpusConfig& config, std::span<const GroundStation> stations);

    // Copies of the observations, each labelled with its producing object from the truth map.
    [[nodiscard]] std::vector<Observation> labeled_observations() const;
    [[nodiscard]] std::optional<std::string> truth_object(const std::string& observation_id) const;
    [[nodiscard]] std::optional<OrbitRegime> regime(const std::string& satellite_id) const;
    // Counts keyed by regime; regimes with no object (observation) are absent.
    [[nodiscard]] std::map<OrbitRegime, std::uint64_t> object_count_by_regime() const;
    [[nodiscard]] std::map<OrbitRegime, std::uint64_t> observation_count_by_regime() const;
};

}  // namespace tarvelo::bodies
