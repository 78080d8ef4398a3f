// The synthetic corpus: its placement rule, grid, determinism, delivery order, noise and
// visibility, checked against restatements by hand of the geometry it must honour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/visibility.hpp"
#include "bodies/sensor_network/synthetic_corpus.hpp"
#include "elements/keplerian_type.hpp"

namespace synthetic_corpus_test {

using namespace tarvelo;
using bodies::ConfusableCluster;
using bodies::GroundStation;
using bodies::RegimePopulation;
using bodies::Sensor;
using bodies::SparsePopulation;
using bodies::SyntheticCorpus;
using bodies::SyntheticCorpusConfig;
using elements::OrbitRegime;
using time::ModifiedJulianDate;
using time::TimeSpan;

// Every grid starts at this epoch, and truth_states places each object's elements here too, so the
// propagated truth and the generated corpus share one origin.
const ModifiedJulianDate START{57750, 0, time::TimeSystem::UTC};  // inside the fixture tables

Sensor sensor(const std::string& id, std::optional<double> angular, std::optional<double> range = std::nullopt,
              std::optional<double> range_rate = std::nullopt) {
    Sensor s = Sensor::make(angular);
    s.id = id;
    s.range_noise = range;
    s.range_rate_noise = range_rate;
    return s;
}

GroundStation station(const std::string& id, double lat_deg, double lon_deg, std::vector<Sensor> sensors) {
    // Degrees become radians here; the second field is left empty and the height is a fixed 0.1
    // for every site.
    elements::GeodeticPosition p{id, std::nullopt, lat_deg * std::numbers::pi / 180.0,
                                 lon_deg * std::numbers::pi / 180.0, 0.1};
    GroundStation s(p);
    s.sensors = std::move(sensors);
    return s;
}

// Three sites spread in longitude so that LEO passes and the GEO belt are both seen.
std::vector<GroundStation> network() {
    return {station("socorro", 33.8, -106.7, {sensor("socorro-a", 1e-4), sensor("socorro-b", 2e-4)}),
            station("maui", 20.7, -156.3, {sensor("maui-a", 1e-4)}),
            station("diego", -7.3, 72.4, {sensor("diego-a", 1e-4)})};
}

SyntheticCorpusConfig config(std::vector<RegimePopulation> population, double duration_s, double cadence_s,
                             std::uint64_t seed = 7) {
    return SyntheticCorpusConfig::make(std::move(population), START, TimeSpan::from_seconds(duration_s),
                                       TimeSpan::from_seconds(cadence_s), seed);
}

SyntheticCorpus generate(const SyntheticCorpusConfig& c, const std::vector<GroundStation>& stations) {
    auto corpus = SyntheticCorpus::generate(c, stations);
    // On failure this records a non-fatal failure with the generator's text, and error() is read
    // only when there is no value.
    EXPECT_TRUE(corpus.has_value()) << (corpus ? "" : corpus.error());
    // An empty corpus is returned so the test's later expectations fail instead of dereferencing a
    // missing value.
    return corpus ? std::move(*corpus) : SyntheticCorpus{};
}

// Four equatorial sites a quarter turn apart: every GEO object is always seen by one of them.
std::vector<GroundStation> equatorial_ring() {
    // The longitudes come out as -180, -90, 0 and 90 degrees, all on the equator.
    std::vector<GroundStation> out;
    for (int k = 0; k < 4; ++k)
        out.push_back(
            station(fmt::format("eq{}", k), 0.0, -180.0 + 90.0 * k, {sensor(fmt::format("eq{}-a", k), 1e-4)}));
    return out;
}

// Each object's TEME states on the grid, propagated from its placement apart from the run.
std::map<std::string, std::vector<elements::CartesianState>> truth_states(
    const std::vector<bodies::SyntheticTruthObject>& population, const std::vector<ModifiedJulianDate>& grid) {
    std::map<std::string, std::vector<elements::CartesianState>> out;
    for (const auto& object : population) {
        // The result is dereferenced unchecked, so a population whose elements fail to convert
        // stops the test here.
        auto initial = object.elements.to_cartesian(START, frames::ReferenceFrame::TEME, elements::EGM96_EARTH_MU);
        bodies::Satellite s;
        s.id = object.id;
        // with_cartesian_state takes the satellite by rvalue, so the result is assigned back to s.
        s = std::move(s).with_cartesian_state(*initial);
        for (const auto& epoch : grid)
            out[object.id].push_back(*s.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME));
    }
    return out;
}

TEST(SyntheticCorpus, PopulationNumbersEveryObjectOnceAndPlacesClustersAlongOneTrack) {
    // A zero duration keeps the grid to one epoch; only the population is examined here.
    const auto c = config({{2, OrbitRegime::LEO}, {2, OrbitRegime::LEO}, {1, OrbitRegime::GEO}}, 0, 60)
                       .with_clusters({{3, 0.001, OrbitRegime::MEO}})
                       .with_sparse({{2, 2, OrbitRegime::LEO}});
    const auto population = bodies::synthetic_population(c);
    ASSERT_TRUE(population.has_value());
    std::vector<std::string> ids;
    for (const auto& o : *population) ids.push_back(o.id);
    // Two entries of one regime continue one count: four distinct LEO objects, not two twice.
    EXPECT_EQ(ids, (std::vector<std::string>{"LEO-0000", "LEO-0001", "LEO-0002", "LEO-0003", "GEO-0000",
                                             "MEO-CLUSTER0-0000", "MEO-CLUSTER0-0001", "MEO-CLUSTER0-0002",
                                             "LEO-SPARSE0-0000", "LEO-SPARSE0-0001"}));
    // The test restates the placement by hand: the ascending node is the object's index within its
    // regime times this step, wrapped to [0, 2π).
    const double g = 2.399963229728653;
    // Index 3 is the fourth LEO object, so its node uses 3 * g; if the second LEO entry restarted
    // the count, this object would be index 1.
    const auto& leo3 = (*population)[3].elements;
    EXPECT_DOUBLE_EQ(leo3.ascending_node, std::fmod(3 * g, 2 * std::numbers::pi));
    EXPECT_DOUBLE_EQ(leo3.argument_of_periapsis, std::fmod(3 * 1.7279977551801, 2 * std::numbers::pi));
    EXPECT_DOUBLE_EQ(leo3.semi_major_axis, 6878.0);
    // The cluster's base mean anomaly as the test restates it; each member j adds the 0.001 rad
    // spacing given in with_clusters.
    const double m0 = std::fmod(2 * 1000 * g, 2 * std::numbers::pi);
    for (int j = 0; j < 3; ++j) {
        const auto& member = (*population)[5 + j].elements;
        EXPECT_DOUBLE_EQ(member.mean_anomaly, std::fmod(m0 + 0.001 * j, 2 * std::numbers::pi));
        EXPECT_EQ(member.ascending_node, (*population)[5].elements.ascending_node);
        EXPECT_EQ(member.semi_major_axis, 26560.0);
    }
    // The sparse entry {2, 2, LEO} gives two objects, and each carries the appearance count of 2.
    EXPECT_EQ((*population)[8].appearances, 2u);
    // The second sparse member's node is computed from 2001 * g, by the same restated rule.
    EXPECT_DOUBLE_EQ((*population)[9].elements.ascending_node, std::fmod(2001 * g, 2 * std::numbers::pi));
}

TEST(SyntheticCorpus, GridEdgesAndLimits) {
    struct Case {
        double duration_s, cadence_s;
        std::size_t epochs;
    };
    // 600 s over 60 s is 11 epochs exactly, though 6e11 ns x 1e-9 / (6e10 ns x 1e-9) falls below 10.
    for (const Case& k : {Case{0, 60, 1}, Case{600, 60, 11}, Case{659.9, 60, 11}, Case{600, 0, 0},
                          Case{-1, 60, 0}, Case{600, -60, 0}}) {
        // Invalid cadences and durations yield an empty grid rather than an error, since has_value
        // is asserted for every case.
        const auto grid = bodies::synthetic_epoch_grid(config({}, k.duration_s, k.cadence_s));
        ASSERT_TRUE(grid.has_value());
        EXPECT_EQ(grid->size(), k.epochs) << k.duration_s << " / " << k.cadence_s;
        // The 659.9 s case also gives 11 epochs, so a partial last step is dropped rather than
        // rounded up.
        if (!grid->empty()) EXPECT_EQ(grid->front(), START);
        // Every case with more than one epoch has 11 of them; index 10 must lie exactly 600 s of
        // nanoseconds after START, with no drift from repeated floating-point cadence steps.
        if (grid->size() > 1) EXPECT_EQ((*grid)[10], START.add_span(TimeSpan{0, 600'000'000'000}));
    }
    // A count too large to hold is refused before anything is allocated, never an allocation failure.
    auto huge = bodies::synthetic_epoch_grid(config({}, 1e300, 1e-9));
    ASSERT_FALSE(huge.has_value());
    // The message is compared in full, so any change to the limit text breaks this expectation.
    EXPECT_EQ(huge.error(), "cadence: 0.000000001 s over a duration of 9223372036854806528 s gives more than "
                            "2^64 - 1 epochs, above the limit of 1000000");
    // One day at 60 s gives 86400 / 60 + 1 = 1441 epochs; 1000000 × 1441 × 4 sensors is far above
    // the 5000000 evaluation limit.
    auto many = SyntheticCorpus::generate(config({{bodies::MAX_CORPUS_OBJECTS, OrbitRegime::GEO}}, 86400, 60),
                                          network());
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error(),
              "population: 1000000 objects x 1441 epochs x 4 sensors exceed the limit of 5000000 evaluations");
    // ~0ULL plus 2 would wrap a 64-bit sum to 1; the count must be refused as overflowing, even
    // with no stations.
    const auto overflow = config({{~0ULL, OrbitRegime::LEO}, {2, OrbitRegime::LEO}}, 0, 60);
    EXPECT_EQ(SyntheticCorpus::generate(overflow, {}).error(),
              "population: more than 2^64 - 1 objects exceed the limit of 1000000");
    // Without a usable grid the objects are still counted.
    const auto empty = generate(config({{3, OrbitRegime::LEO}}, 600, 0), network());
    EXPECT_TRUE(empty.observations.empty());
    EXPECT_EQ(empty.object_count_by_regime(), (std::map<OrbitRegime, std::uint64_t>{{OrbitRegime::LEO, 3}}));
}

TEST(SyntheticCorpus, SameSeedSameCorpusAndDuplicatesUnderConsecutiveIds) {
    // Every third observation in sorted order is delivered twice.
    const auto c = config({{6, OrbitRegime::LEO}, {3, OrbitRegime::GEO}}, 1200, 60).with_duplicate_every(3);
    const auto a = generate(c, network());
    const auto b = generate(c, network());
    // Requiring more than 20 observations keeps the id and duplicate checks from passing on a
    // nearly empty corpus.
    ASSERT_GT(a.observations.size(), 20u);
    ASSERT_EQ(a.observations.size(), b.observations.size());
    EXPECT_EQ(a.truth, b.truth);
    for (std::size_t i = 0; i < a.observations.size(); ++i) {
        // Ids number the deliveries, duplicates included, as nine-digit zero-padded counts.
        EXPECT_EQ(a.observations[i].id, fmt::format("obs-{:09}", i));
        EXPECT_EQ(a.observations[i].id, b.observations[i].id);
        EXPECT_EQ(a.observations[i].topocentric_state.elements.right_ascension,
                  b.observations[i].topocentric_state.elements.right_ascension);
        // Delivered observations carry no satellite id; the object behind each one is found only
        // through truth, keyed by observation id.
        EXPECT_FALSE(a.observations[i].observed_satellite_id.has_value());
    }
    // Sorted index n = 0, 3, 6, ... is delivered twice; walking the deliveries recovers n.
    std::size_t n = 0;
    // Here i walks the deliveries while n counts the sorted observations: deliveries 0 and 1 are n
    // = 0, delivery 2 is n = 1, delivery 3 is n = 2, and deliveries 4 and 5 are n = 3.
    for (std::size_t i = 0; i < a.observations.size(); ++n) {
        const bool twice = n % 3 == 0;
        if (twice) {
            ASSERT_LT(i + 1, a.observations.size());
            // A duplicate points to the same object and has an identical declination, so its noise
            // is not drawn again.
            EXPECT_EQ(a.truth.at(a.observations[i].id), a.truth.at(a.observations[i + 1].id));
            EXPECT_EQ(a.observations[i].topocentric_state.elements.declination,
                      a.observations[i + 1].topocentric_state.elements.declination);
        }
        i += twice ? 2 : 1;
    }
    // Another seed moves the noise.
    const auto other = generate(config({{6, OrbitRegime::LEO}, {3, OrbitRegime::GEO}}, 1200, 60, 8), network());
    EXPECT_NE(other.observations.front().topocentric_state.elements.right_ascension,
              a.observations.front().topocentric_state.elements.right_ascension);
}

TEST(SyntheticCorpus, SparseObjectsAppearOnlyAtTheirFirstEpochs) {
    for (const auto& [appearances, expected] : {std::pair{2ULL, 2ULL}, std::pair{20ULL, 10ULL}}) {
        // 540 s at 60 s cadence gives 10 epochs, so 20 appearances are capped at 10 while 2 stay
        // 2.
        const auto c = config({}, 540, 60).with_sparse({{1, appearances, OrbitRegime::GEO}});
        // The ring keeps the GEO object in view at every epoch, so the number of distinct epochs
        // equals the number of appearances that were delivered.
        const auto corpus = generate(c, equatorial_ring());
        std::set<ModifiedJulianDate> epochs;
        for (const auto& o : corpus.observations) epochs.insert(o.epoch());
        EXPECT_EQ(epochs.size(), expected);
        if (!epochs.empty()) EXPECT_EQ(*epochs.begin(), START);
    }
}

// Every labelled observation comes from an object above the 10-degree geocentric mask of its
// station, and every such (object, epoch, station) gives one observation per hosted sensor.
// Range noise divided by its sigma is standard normal: mean within 4 sigma / sqrt(N) of 0 and the
// standard deviation within 4 / sqrt(2N) of 1.
TEST(SyntheticCorpus, VisibilityAndNormalisedNoise) {
    const std::vector<GroundStation> stations = {
        station("socorro", 33.8, -106.7, {sensor("socorro-r", 1e-3, 0.05, 2e-4)}),
        station("diego", -7.3, 72.4, {sensor("diego-r", 1e-3, 0.05, 2e-4)})};
    const auto c = config({{12, OrbitRegime::LEO}, {4, OrbitRegime::MEO}, {4, OrbitRegime::GEO}}, 3600, 60);
    const auto corpus = generate(c, stations);
    const auto population = *bodies::synthetic_population(c);
    const auto grid = *bodies::synthetic_epoch_grid(c);
    const auto truth = truth_states(population, grid);

    std::vector<double> range_z, rate_z;
    for (const auto& o : corpus.labeled_observations()) {
        // Observation epochs come from the grid, so find always lands on a real index k into the
        // truth vectors.
        const auto k = static_cast<std::size_t>(std::find(grid.begin(), grid.end(), o.epoch()) - grid.begin());
        const auto& state = truth.at(*o.observed_satellite_id).at(k);
        // The observation's origin state is the station at that epoch, used as the observer for
        // the geometry.
        const auto& observer = o.topocentric_state.origin_state;
        const Eigen::Vector3d los = state.position.to_eigen() - observer.position.to_eigen();
        const Eigen::Vector3d nadir = -observer.position.to_eigen();
        // The line of sight makes more than π/2 + 10° with the nadir direction exactly when the
        // object is over 10° above the site's geocentric horizon plane.
        const double angle_from_nadir = std::acos(los.normalized().dot(nadir.normalized()));
        EXPECT_GE(angle_from_nadir, std::numbers::pi / 2 + 10 * std::numbers::pi / 180 - 1e-12);
        // The library's own constraint check must agree with the hand geometry for every labelled
        // observation.
        EXPECT_TRUE(bodies::observation_constraints_satisfied(observer, state, c.constraints));
        const Eigen::Vector3d dv = state.velocity->to_eigen() - observer.velocity->to_eigen();
        range_z.push_back((*o.topocentric_state.elements.range - los.norm()) / 0.05);
        // True range rate is the relative velocity projected on the unit line of sight.
        rate_z.push_back((*o.topocentric_state.elements.range_rate - los.normalized().dot(dv)) / 2e-4);
    }
    // Counts the visible (object, epoch, station) triples independently from truth, adding one per
    // hosted sensor.
    std::size_t visible = 0;
    for (const auto& object : population)
        for (std::size_t k = 0; k < grid.size(); ++k) {
            for (const auto& s : stations) {
                const auto site = *s.position().state_at(grid[k], frames::ReferenceFrame::TEME);
                const Eigen::Vector3d los = truth.at(object.id)[k].position.to_eigen() - site.position.to_eigen();
                const double from_nadir = std::acos(los.normalized().dot(-site.position.to_eigen().normalized()));
                // This uses the same threshold without the 1e-12 slack, so any disagreement in
                // borderline cases shows up as a count mismatch.
                if (from_nadir >= std::numbers::pi / 2 + 10 * std::numbers::pi / 180) visible += s.sensors.size();
            }
        }
    // Equality shows that no visible triple is dropped and no hidden one is observed.
    EXPECT_EQ(corpus.observations.size(), visible);
    // With at least 300 samples the bounds are 4 / √300 ≈ 0.23 on the mean and 4 / √600 ≈ 0.16 on
    // the standard deviation.
    ASSERT_GT(range_z.size(), 300u);
    for (const auto* z : {&range_z, &rate_z}) {
        const double n = static_cast<double>(z->size());
        double mean = 0, square = 0;
        for (double v : *z) mean += v / n;
        // Dividing by n - 1 gives the unbiased sample variance.
        for (double v : *z) square += (v - mean) * (v - mean) / (n - 1);
        EXPECT_NEAR(mean, 0.0, 4.0 / std::sqrt(n));
        EXPECT_NEAR(std::sqrt(square), 1.0, 4.0 / std::sqrt(2 * n));
    }
}

TEST(SyntheticCorpus, SimulationErrorsEndTheRun) {
    // The sensor has no angular noise and declares only TDOA noise.
    Sensor tdoa = sensor("rf-1", std::nullopt);
    tdoa.tdoa_noise = 1e-9;
    auto stations = equatorial_ring();
    // Every ring sensor is replaced, so the single GEO object seen at the one epoch (zero
    // duration) must reach a TDOA sensor.
    for (auto& s : stations) s.sensors = {tdoa};
    const auto result = SyntheticCorpus::generate(config({{1, OrbitRegime::GEO}}, 0, 60), stations);
    // The whole generation fails with the sensor's message instead of skipping that sensor.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "sensor 'rf-1' declares tdoa_noise, but TDOA synthesis is out of scope for simulated observations");
}

}  // namespace synthetic_corpus_test
