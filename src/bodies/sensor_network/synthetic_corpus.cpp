/*
 * Builds a deterministic synthetic corpus in three steps: synthetic_population names and places
 * every object, synthetic_epoch_grid lays out the epochs, and generate propagates each object in
 * TEME over the grid, asks each station that hosts sensors whether the constraints hold, and
 * simulates one observation per hosted sensor. The detections are then sorted into delivery order,
 * renamed and stripped of their label, with the truth kept in maps. StationStates caches each
 * station's TEME state per grid epoch, so that conversion runs once for all objects. Object, epoch
 * and evaluation counts are checked with saturating arithmetic before the corresponding work or
 * allocation.
 */
#include "bodies/sensor_network/synthetic_corpus.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/simulated_observation.hpp"
#include "bodies/sensor/visibility.hpp"
#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "common/fnv1a.hpp"
#include "elements/keplerian_type.hpp"
#include "time/int128.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double GOLDEN_ANGLE = 2.399963229728653;  // pi (3 - sqrt 5)
// Per-step increment of the second orbit angle in placed, reduced modulo 2 pi there.
constexpr double PERIAPSIS_STEP = 1.7279977551801;
// Starting value of the campaign hash, which generate mixes with the seed.
constexpr std::uint64_t CAMPAIGN_BASIS = 0xc760a8c3659be0e0ULL;
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

struct RegimeOrbit {
    double a, e, i;  // km, -, rad
};

// Semi-major axis, eccentricity and inclination per regime; HEO breaks out of the switch, and so
// does any value outside the four cases, so both take the final return.
RegimeOrbit regime_orbit(OrbitRegime regime) {
    switch (regime) {
        case OrbitRegime::LEO: return {6878.0, 0.001, 0.9011};
        case OrbitRegime::MEO: return {26560.0, 0.001, 0.9599};
        case OrbitRegime::GEO: return {42164.0, 0.0001, 0.0009};
        case OrbitRegime::HEO: break;
    }
    return {60000.0, 0.6, 1.1072};
}

// Orbit angles stepped by the golden angle, so that successive x spread evenly round the circle.
elements::KeplerianElements placed(OrbitRegime regime, double x) {
    // Example: x = 1 gives angles 2.39996, 1.72800 and 4.79993 rad; x = 3 gives 7.19989 - 2 pi =
    // 0.91670, then 5.18399, then 14.39978 - 4 pi = 1.83341.
    const RegimeOrbit orbit = regime_orbit(regime);
    return {orbit.a,
            orbit.e,
            orbit.i,
            std::fmod(x * GOLDEN_ANGLE, constants::TWO_PI),
            std::fmod(x * PERIAPSIS_STEP, constants::TWO_PI),
            std::fmod(2.0 * x * GOLDEN_ANGLE, constants::TWO_PI)};
}

using time::detail::i128;

// Widened to 128 bits before multiplying, so days times nanoseconds-per-day cannot overflow for
// any int64 day count.
i128 total_nanoseconds(const time::TimeSpan& span) {
    return static_cast<i128>(span.days) * time::NANOSECONDS_PER_DAY + span.nanoseconds;
}

// a > MAX - b holds exactly when a + b would wrap, so the sum clamps at U64_MAX; e.g. (MAX - 1) +
// 5 gives MAX.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    // With a nonzero, b > MAX / a (floor) holds exactly when a * b exceeds MAX; a = 0 skips the
    // test and returns 0.
    if (a != 0 && b > U64_MAX / a) return U64_MAX;
    return a * b;
}

// Regular, cluster and sparse counts summed with saturation, so a request whose true total
// overflows still reads as too large.
std::uint64_t object_count(const SyntheticCorpusConfig& config) {
    std::uint64_t n = 0;
    for (const auto& p : config.population) n = saturating_add(n, p.count);
    for (const auto& c : config.clusters) n = saturating_add(n, c.members);
    for (const auto& s : config.sparse) n = saturating_add(n, s.count);
    return n;
}

// One detection before ordering: indices into the objects and the hosting station's sensors.
struct Pending {
    Observation observation;
    // Points at the id of a Sensor inside the stations span given to generate, so it stays valid
    // only while that span does.
    const std::string* sensor_id;
    // Index into the population, used to recover the object id when the truth map is filled.
    std::size_t object;
    std::int64_t days;
    std::int64_t nanoseconds;
    // Hash of seed, epoch, sensor id and object id; the last tie-breaker in delivered_before.
    std::uint64_t key;
};

// Orders by epoch day, then nanosecond, then sensor id, then key; detections equal in all four
// keep generation order because the sort is stable.
bool delivered_before(const Pending& a, const Pending& b) {
    if (a.days != b.days) return a.days < b.days;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    if (*a.sensor_id != *b.sensor_id) return *a.sensor_id < *b.sensor_id;  // byte-wise, prefix first
    return a.key < b.key;
}

// A station in TEME at one grid epoch, computed on first need and shared by every object.
class StationStates {
public:
    // Starts with one empty cell per station and grid epoch; only the spans are kept, so the
    // stations and grid must outlive this object.
    StationStates(std::span<const GroundStation* const> stations, std::span<const time::ModifiedJulianDate> grid)
        : stations_(stations), grid_(grid), states_(stations.size() * grid.size()) {}

    std::expected<const CartesianState*, std::string> at(std::size_t epoch, std::size_t station) {
        // Row-major by epoch: with 3 stations, epoch 2 and station 1 use cell 2 * 3 + 1 = 7.
        auto& cell = states_[epoch * stations_.size() + station];
        if (!cell) {
            const auto x = stations_[station]->position().to_earth_fixed();
            // The site at rest in ITRF at the grid epoch, with zero velocity, is converted to
            // TEME.
            const CartesianState site{grid_[epoch], {x[0], x[1], x[2]}, elements::CartesianVector{}, std::nullopt,
                                      frames::ReferenceFrame::ITRF};
            auto teme = site.to_reference_frame(frames::ReferenceFrame::TEME);
            // A failed conversion leaves the cell empty, so a later call for the same cell tries
            // again.
            if (!teme) return std::unexpected(teme.error().message());
            cell = std::move(*teme);
        }
        // The vector is never resized after construction, so the returned pointer stays valid for
        // this object's lifetime.
        return &*cell;
    }

private:
    std::span<const GroundStation* const> stations_;
    std::span<const time::ModifiedJulianDate> grid_;
    std::vector<std::optional<CartesianState>> states_;
};

}  // namespace

// Starts from the SensorConstraints defaults and overrides four fields; every other field keeps
// its default.
SensorConstraints default_corpus_constraints() {
    SensorConstraints c;
    c.maximum_target_angle = std::numbers::pi;
    c.minimum_sun_angle = 0.0;
    c.minimum_earth_angle = 1.7453292519943295;  // pi/2 + 10 deg
    c.minimum_moon_angle = 0.0;
    return c;
}

// Only the required fields are set; clusters, sparse and the duplicate period stay empty and the
// constraints keep default_corpus_constraints.
SyntheticCorpusConfig SyntheticCorpusConfig::make(std::vector<RegimePopulation> population,
                                                  const time::ModifiedJulianDate& start,
                                                  const time::TimeSpan& duration, const time::TimeSpan& cadence,
                                                  std::uint64_t seed) {
    SyntheticCorpusConfig config;
    config.population = std::move(population);
    config.start = start;
    config.duration = duration;
    config.cadence = cadence;
    config.seed = seed;
    return config;
}

// Each builder returns an altered copy and leaves *this unchanged, so calls chain.
SyntheticCorpusConfig SyntheticCorpusConfig::with_clusters(std::vector<ConfusableCluster> list) const {
    SyntheticCorpusConfig copy = *this;
    copy.clusters = std::move(list);
    return copy;
}

SyntheticCorpusConfig SyntheticCorpusConfig::with_sparse(std::vector<SparsePopulation> list) const {
    SyntheticCorpusConfig copy = *this;
    copy.sparse = std::move(list);
    return copy;
}

SyntheticCorpusConfig SyntheticCorpusConfig::with_duplicate_every(std::uint64_t every) const {
    SyntheticCorpusConfig copy = *this;
    // Mapping 0 to nullopt keeps the "never 0 when set" rule on duplicate_every.
    copy.duplicate_every = every == 0 ? std::nullopt : std::optional<std::uint64_t>(every);
    return copy;
}

std::expected<std::vector<SyntheticTruthObject>, std::string> synthetic_population(
    const SyntheticCorpusConfig& config) {
    // Checked before reserve, so an oversized request allocates nothing; a saturated total is
    // reported as "more than 2^64 - 1".
    const std::uint64_t total = object_count(config);
    if (total > MAX_CORPUS_OBJECTS)
        return std::unexpected(fmt::format("population: {} objects exceed the limit of {}",
                                           total == U64_MAX ? std::string("more than 2^64 - 1")
                                                            : std::to_string(total),
                                           MAX_CORPUS_OBJECTS));
    std::vector<SyntheticTruthObject> out;
    out.reserve(total);
    // Regular objects are numbered per regime across entries: restarting the count for each entry
    // would give two objects one identifier and one orbit, so the truth map would label two
    // objects as one and a correct former would score as if it had merged them.
    std::map<OrbitRegime, std::uint64_t> next;
    for (const auto& entry : config.population) {
        // A reference into the map, value-initialised to 0 on first use, so each regime's
        // numbering continues across entries: LEO entries of 3 and then 2 objects take j = 0 to 2
        // and then 3 and 4, and j sets both the name and the orbit.
        std::uint64_t& j = next[entry.regime];
        for (std::uint64_t n = 0; n < entry.count; ++n, ++j)
            out.push_back({std::nullopt, fmt::format("{}-{:04}", to_string(entry.regime), j),
                           placed(entry.regime, static_cast<double>(j)), entry.regime});
    }
    for (std::size_t c = 0; c < config.clusters.size(); ++c) {
        const auto& cluster = config.clusters[c];
        // Cluster c is placed at x = 1000 + c.
        const elements::KeplerianElements base = placed(cluster.regime, 1000.0 + static_cast<double>(c));
        for (std::uint64_t j = 0; j < cluster.members; ++j) {
            elements::KeplerianElements el = base;
            const double advance = static_cast<double>(j) * cluster.mean_anomaly_offset;
            // Member j sits j * offset past the base mean anomaly: with an offset of 0.001 rad,
            // member 3 is 0.003 rad ahead, wrapped by fmod.
            el.mean_anomaly = std::fmod(advance + base.mean_anomaly, constants::TWO_PI);
            out.push_back({std::nullopt, fmt::format("{}-CLUSTER{}-{:04}", to_string(cluster.regime), c, j), el,
                           cluster.regime});
        }
    }
    for (std::size_t s = 0; s < config.sparse.size(); ++s) {
        const auto& entry = config.sparse[s];
        for (std::uint64_t j = 0; j < entry.count; ++j)
            out.push_back({entry.appearances, fmt::format("{}-SPARSE{}-{:04}", to_string(entry.regime), s, j),
                           placed(entry.regime, 2000.0 + 100.0 * static_cast<double>(s) + static_cast<double>(j)),
                           entry.regime});
    }
    return out;
}

std::expected<std::vector<time::ModifiedJulianDate>, std::string> synthetic_epoch_grid(
    const SyntheticCorpusConfig& config) {
    // Counted and placed in whole nanoseconds: in seconds, 600 s over 60 s reads as 600 over
    // 60.00000000000001 and would drop the last epoch.
    const i128 cadence = total_nanoseconds(config.cadence);
    const i128 duration = total_nanoseconds(config.duration);
    // A non-positive cadence or a negative duration yields an empty grid rather than an error.
    if (cadence <= 0 || duration < 0) return std::vector<time::ModifiedJulianDate>{};
    // n + 1 epochs with n taken saturating: the count is checked before the grid is allocated.
    const i128 ratio = duration / cadence;
    const std::uint64_t n = ratio > static_cast<i128>(U64_MAX) ? U64_MAX : static_cast<std::uint64_t>(ratio);
    // n >= MAX rejects exactly the grids of more than MAX_CORPUS_EPOCHS epochs: n = 999,999 gives
    // one million epochs and passes.
    if (n >= MAX_CORPUS_EPOCHS)
        return std::unexpected(fmt::format(
            "cadence: {} s over a duration of {} s gives {} epochs, above the limit of {}",
            text::plain(config.cadence.in_seconds()), text::plain(config.duration.in_seconds()),
            n == U64_MAX ? std::string("more than 2^64 - 1") : std::to_string(n + 1), MAX_CORPUS_EPOCHS));
    std::vector<time::ModifiedJulianDate> grid;
    grid.reserve(n + 1);
    for (std::uint64_t k = 0; k <= n; ++k) {
        const i128 offset = static_cast<i128>(k) * cadence;  // below 2^64 x 2^63: no overflow
        // The day count is clamped to MAX_DAYS + 1 so the int64 cast cannot wrap; add_span then
        // applies its own saturation.
        const i128 days = std::min<i128>(offset / time::NANOSECONDS_PER_DAY, time::MAX_DAYS + 1);
        grid.push_back(config.start.add_span(
            {static_cast<std::int64_t>(days), static_cast<std::int64_t>(offset % time::NANOSECONDS_PER_DAY)}));
    }
    return grid;
}

std::expected<SyntheticCorpus, std::string> SyntheticCorpus::generate(const SyntheticCorpusConfig& config,
                                                                      std::span<const GroundStation> stations) {
    constexpr auto TEME = frames::ReferenceFrame::TEME;
    auto population = synthetic_population(config);
    if (!population) return std::unexpected(population.error());
    auto grid = synthetic_epoch_grid(config);
    if (!grid) return std::unexpected(grid.error());

    // Stations without sensors are dropped here, so station indices below count only observing
    // stations.
    std::vector<const GroundStation*> observing;  // stations with a sensor
    std::uint64_t sensor_count = 0;
    for (const auto& station : stations) {
        if (station.sensors.empty()) continue;
        observing.push_back(&station);
        sensor_count = saturating_add(sensor_count, station.sensors.size());
    }
    // Evaluations are objects times epochs times hosted sensors, e.g. 100 x 61 x 3 = 18,300;
    // sparse objects are counted at the full grid length, so the bound is an upper one.
    const std::uint64_t work = saturating_mul(saturating_mul(population->size(), grid->size()), sensor_count);
    if (work > MAX_CORPUS_EVALUATIONS)
        return std::unexpected(fmt::format(
            "population: {} objects x {} epochs x {} sensors exceed the limit of {} evaluations", population->size(),
            grid->size(), sensor_count, MAX_CORPUS_EVALUATIONS));

    SyntheticCorpus corpus;
    // Built after the bound check, so its cells are sized only for an accepted run.
    StationStates station_states(observing, *grid);
    std::uint64_t campaign = CAMPAIGN_BASIS;
    // The seed enters every key through this campaign hash, so a different seed reorders ties
    // differently.
    campaign = fnv1a::add_word(campaign, config.seed);
    std::vector<Pending> pending;
    for (std::size_t index = 0; index < population->size(); ++index) {
        const SyntheticTruthObject& object = (*population)[index];
        // Recorded before the early continue, so every object has a regime entry even when nothing
        // observes it.
        corpus.regimes[object.id] = object.regime;
        // Without a sensor nothing can be observed: propagating would be work outside the bound.
        if (observing.empty()) continue;
        // Initial Cartesian state at the grid start, in TEME, with the EGM96 gravitational
        // parameter.
        auto initial = object.elements.to_cartesian(config.start, TEME, elements::EGM96_EARTH_MU);
        if (!initial) return std::unexpected(initial.error().message());
        Satellite satellite;
        satellite.id = object.id;
        satellite = std::move(satellite).with_cartesian_state(std::move(*initial));
        const std::uint64_t object_hash = fnv1a::of_text(object.id);
        std::size_t epochs = grid->size();
        // A sparse object is cut to its first appearances epochs only when that is no longer than
        // the grid: appearances 2 on an 11-epoch grid keeps epochs 0 and 1.
        if (object.appearances && *object.appearances <= epochs) epochs = static_cast<std::size_t>(*object.appearances);
        for (std::size_t k = 0; k < epochs; ++k) {
            const time::ModifiedJulianDate& epoch = (*grid)[k];
            auto state = satellite.get_state_at_epoch(epoch, TEME);
            if (!state) return std::unexpected(fmt::format("propagating '{}': {}", object.id, state.error().message()));
            // The epoch hash is formed once per epoch and reused for every sensor at that epoch.
            std::uint64_t epoch_hash = fnv1a::add_word(campaign, static_cast<std::uint64_t>(epoch.days));
            epoch_hash = fnv1a::add_word(epoch_hash, static_cast<std::uint64_t>(epoch.nanoseconds));
            for (std::size_t s = 0; s < observing.size(); ++s) {
                auto observer = station_states.at(k, s);
                if (!observer) return std::unexpected(observer.error());
                // Visibility is tested once per station, and on success every sensor that station
                // hosts produces an observation.
                if (!observation_constraints_satisfied(**observer, *state, config.constraints)) continue;
                for (const Sensor& sensor : observing[s]->sensors) {
                    // The seed and object id are passed so the noise for a given configuration
                    // repeats from run to run.
                    auto observation = simulate_observation(sensor, **observer, *state, epoch, TEME, config.seed,
                                                            object.id);
                    if (!observation) return std::unexpected(observation.error().message());
                    // Key = hash(campaign, day, nanosecond, sensor id, object id).
                    const std::uint64_t key =
                        fnv1a::add_word(fnv1a::add_word(epoch_hash, fnv1a::of_text(sensor.id)), object_hash);
                    pending.push_back({std::move(*observation), &sensor.id, index, epoch.days, epoch.nanoseconds, key});
                }
            }
        }
    }

    // Stable sort into delivery order; the result depends only on the configuration and stations,
    // not on loop order.
    std::stable_sort(pending.begin(), pending.end(), delivered_before);
    std::uint64_t counter = 0;
    corpus.observations.reserve(pending.size());
    const std::uint64_t every = config.duplicate_every.value_or(0);  // 0 set by hand reads as unset
    for (std::size_t n = 0; n < pending.size(); ++n) {
        // With every = 3, pending entries 0, 3, 6 and so on are delivered twice; entry 0 is always
        // duplicated when a period is set.
        const bool twice = every != 0 && n % every == 0;
        for (int copy = twice ? 2 : 1; copy > 0; --copy) {
            // The last delivery takes the pending observation itself: one copy in memory at a time.
            Observation delivered = copy == 1 ? std::move(pending[n].observation) : pending[n].observation;
            // The counter runs across copies, so entry 0 duplicated becomes obs-000000000 and
            // obs-000000001, both mapped to the same object.
            delivered.id = fmt::format("obs-{:09}", counter++);
            // The label is cleared so a stage under test sees only the opaque id; the truth map
            // keeps the link.
            delivered.observed_satellite_id.reset();
            corpus.truth.emplace(delivered.id, (*population)[pending[n].object].id);
            corpus.observations.push_back(std::move(delivered));
        }
    }
    return corpus;
}

// For a corpus as generate leaves it, every observation id has a truth entry, so every copy gets a
// label.
std::vector<Observation> SyntheticCorpus::labeled_observations() const {
    std::vector<Observation> out = observations;
    for (auto& observation : out) observation.observed_satellite_id = truth_object(observation.id);
    return out;
}

// nullopt for an id with no truth entry.
std::optional<std::string> SyntheticCorpus::truth_object(const std::string& observation_id) const {
    const auto it = truth.find(observation_id);
    if (it == truth.end()) return std::nullopt;
    return it->second;
}

std::optional<OrbitRegime> SyntheticCorpus::regime(const std::string& satellite_id) const {
    const auto it = regimes.find(satellite_id);
    if (it == regimes.end()) return std::nullopt;
    return it->second;
}

// Counts entries of regimes, so objects never observed are included.
std::map<OrbitRegime, std::uint64_t> SyntheticCorpus::object_count_by_regime() const {
    std::map<OrbitRegime, std::uint64_t> out;
    for (const auto& [id, regime] : regimes) ++out[regime];
    return out;
}

// Counts delivered observations, duplicates included; ids with no truth entry or no regime entry
// are skipped.
std::map<OrbitRegime, std::uint64_t> SyntheticCorpus::observation_count_by_regime() const {
    std::map<OrbitRegime, std::uint64_t> out;
    for (const auto& observation : observations) {
        const auto object = truth_object(observation.id);
        if (!object) continue;
        if (const auto r = regime(*object)) ++out[*r];
    }
    return out;
}

}  // namespace tarvelo::bodies
