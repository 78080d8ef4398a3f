// Observation association through the GPU scoring kernel against the CPU association on fifty
// real element sets: the same associations (observation, member, tier, residual), orphans and
// moving ids in the same order, for collections covering every channel combination the kernel
// grades. Angle-bearing observations have light-time correction off, as the kernel grades the
// instantaneous geometry; range, range rate, TDOA and FDOA do not depend on it.
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "../support/data_dir.hpp"
#include "bodies/constellation/constellation.hpp"
#include "common/constants.hpp"
#include "estimation/collection_association.hpp"
#include "estimation/gpu_association.hpp"
#include "gpu/gpu_context.hpp"

namespace tarvelo {
namespace {

using bodies::Constellation;
using bodies::Observation;
using bodies::ObservationCollection;
using bodies::Satellite;
using elements::CartesianState;
using elements::CartesianVector;
using parallel::DevicePreference;
using time::ModifiedJulianDate;
using time::TimeSpan;
constexpr auto TEME = frames::ReferenceFrame::TEME;
constexpr double c_light = constants::SPEED_OF_LIGHT_KM_PER_S;

const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

const ModifiedJulianDate START = ModifiedJulianDate::from_parts(59363, 43'200'000'000'000, time::TimeSystem::UTC);

Constellation cached_subset() {
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/constellation/screening_subset.txt");
    Constellation constellation;
    std::string name, line1, line2;
    while (std::getline(in, name) && std::getline(in, line1) && std::getline(in, line2)) {
        auto tle = elements::TLE::parse(line1, line2, name.substr(2));
        EXPECT_TRUE(tle.has_value()) << line1;
        auto satellite = Satellite::from_tle(*tle);
        const std::string key = line1.substr(2, 5);
        satellite.id = key;
        constellation.add_satellite(key, std::move(satellite));
    }
    EXPECT_TRUE(constellation.cache_ephemeris(START, START.add_span(TimeSpan::from_seconds(3600.0)),
                                              TimeSpan::from_seconds(60.0), TEME, false, DevicePreference::CPU));
    return constellation;
}

// The channels an observation carries; `level` scales its offsets to 0.3, 3, 30 or 3000 times
// the High cutoff of each channel (times 1 to 1.8, distinct per level), so that the tiers come
// out High, Medium, Low or rejected, none near a cutoff.
struct Kind {
    bool ra = false, dec = false, range = false, range_rate = false, ra_rate = false, dec_rate = false;
    bool signal = false, second_velocity = false, tdoa = false, fdoa = false, observer_velocity = true;
};

const Kind kinds[] = {
    {.ra = true, .dec = true},
    {.ra = true, .dec = true, .range = true},
    {.range = true, .range_rate = true},
    {.ra = true, .dec = true, .range_rate = true, .ra_rate = true, .dec_rate = true},
    {.dec = true, .range = true},
    {.range = true, .range_rate = true, .signal = true, .second_velocity = true, .fdoa = true},
    {.signal = true, .tdoa = true},
    {.ra = true, .dec = true, .range_rate = true, .signal = true},
    {.range = true},
    {.ra = true, .dec = true, .observer_velocity = false},
    {.ra_rate = true, .dec_rate = true},
    {.ra = true, .dec = true, .range = true, .signal = true, .second_velocity = true, .tdoa = true, .fdoa = true},
};

Eigen::Vector3d vec(const CartesianVector& v) { return v.to_eigen(); }
CartesianVector cv(const Eigen::Vector3d& v) { return CartesianVector::from_eigen(v); }

// A site above `target` at `radius` (rotated by `tilt` rad about the pole), moving with the
// Earth's rotation.
CartesianState site(const CartesianState& target, double tilt, bool with_velocity, double radius = 6378.137) {
    const Eigen::Vector3d up = vec(target.position).normalized();
    const Eigen::Vector3d p = Eigen::AngleAxisd(tilt, Eigen::Vector3d::UnitZ()) * up * radius;
    CartesianState s{target.epoch, cv(p), std::nullopt, std::nullopt, TEME};
    if (with_velocity) s.velocity = cv(Eigen::Vector3d(0, 0, 7.292115e-5).cross(p));
    return s;
}

Observation observe(const CartesianState& sat, const CartesianState& observer, const CartesianState& second,
                    const Kind& kind, int level) {
    // Distinct per observation, so that no two observations tie on a score.
    const double scale = std::array{0.3, 3.0, 30.0, 3000.0}[level % 4] * (1.0 + 0.0137 * level);
    const Eigen::Vector3d rho = vec(sat.position) - vec(observer.position);
    const Eigen::Vector3d w = vec(*sat.velocity) - vec(observer.velocity.value_or(CartesianVector{}));
    const double range = rho.norm();
    // Angles off by scale x 5 km of closure, across the line of sight.
    const Eigen::Vector3d across = rho.cross(Eigen::Vector3d::UnitZ()).normalized();
    const Eigen::Vector3d seen = (rho + across * scale * 5.0 * (kind.range ? 0.0 : 1.0)).normalized();
    elements::TopocentricElements e;
    if (kind.ra) e.right_ascension = std::atan2(seen.y(), seen.x());
    if (kind.dec) e.declination = std::asin(seen.z());
    const double x = rho.x(), y = rho.y(), z = rho.z();
    const double q = x * x + y * y, h = std::sqrt(q);
    if (kind.ra_rate) e.right_ascension_rate = (x * w.y() - y * w.x()) / q + scale * 0.6e-8;
    if (kind.dec_rate)
        e.declination_rate = (h * w.z() - z * (x * w.x() + y * w.y()) / h) / (q + z * z) + scale * 0.6e-8;
    const Eigen::Vector3d d2 = vec(sat.position) - vec(second.position);
    const double range2 = d2.norm();
    const double rate1 = rho.dot(w) / range;
    const double rate2 = d2.dot(vec(*sat.velocity) - vec(*second.velocity)) / range2;
    if (kind.range) e.range = (kind.signal ? range + range2 : range) + scale * 5.0;
    if (kind.range_rate)
        e.range_rate = (kind.signal && kind.second_velocity ? rate1 + rate2 : rate1) + scale * 1e-4;
    auto topo = elements::TopocentricState::make(sat.epoch, e, TEME, observer);
    EXPECT_TRUE(topo);
    bodies::Sensor sensor = bodies::Sensor::make();
    sensor.id = "site";
    Observation o = Observation::make(sensor, *topo);
    o.light_time_correction = false;
    if (kind.signal) {
        bodies::SignalMeasurement signal{second, std::nullopt, std::nullopt, std::nullopt};
        if (!kind.second_velocity) signal.second_origin_state.velocity.reset();
        const double spread = (rho / range - d2 / range2).norm();
        if (kind.tdoa) signal.tdoa = (range2 - range) / c_light + scale * 5.0 * spread / c_light;
        if (kind.fdoa) {
            signal.transmission_frequency = 2.2e9;
            signal.fdoa = 2.2e9 / c_light * (rate2 - rate1) + scale * 0.5;
        }
        o.signal_measurement = signal;
    }
    return o;
}

// Collections at two epochs (the first and third share one), each looking at a different part
// of the train, with every kind of observation at every tier.
std::vector<ObservationCollection> collections_of(const Constellation& c) {
    const std::vector<std::string> keys = c.sorted_keys();
    const ModifiedJulianDate epochs[] = {START.add_span(TimeSpan::from_seconds(600.0)),
                                         START.add_span(TimeSpan::from_seconds(1830.0)),
                                         START.add_span(TimeSpan::from_seconds(600.0))};
    std::vector<ObservationCollection> out;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto state_of = [&](std::size_t i) {
            return *c.satellites.at(keys[i]).ephemeris->get_state_at_epoch(epochs[k]);
        };
        const CartesianState aim = state_of(7 * k);
        const CartesianState observer = site(aim, 0.02, true, 12000.0);
        const CartesianState bare = site(aim, 0.02, false, 12000.0);
        const CartesianState second = site(aim, -0.05, true);
        ObservationCollection collection;
        collection.id = "collection " + std::to_string(k);
        collection.epoch = epochs[k];
        collection.sensor_position = observer.position;
        collection.sensor_direction = cv((vec(aim.position) - vec(observer.position)).normalized());
        collection.field_of_view = 2.0 * 0.5;  // 0.5 rad off the boresight: some members are out of view
        // Every member in view is observed, one kind and one tier after another.
        std::size_t n = k;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto target = state_of(i);
            if (!collection.in_view(target.position)) continue;
            const Kind& kind = kinds[n % std::size(kinds)];
            const int level = static_cast<int>(n / std::size(kinds) + n);
            collection.observations.push_back(
                observe(target, kind.observer_velocity ? observer : bare, second, kind, level));
            ++n;
        }
        out.push_back(std::move(collection));
    }
    return out;
}

void expect_same_reports(const std::vector<bodies::CollectionAssociationReport>& cpu,
                         const std::vector<bodies::CollectionAssociationReport>& gpu) {
    ASSERT_EQ(cpu.size(), gpu.size());
    for (std::size_t k = 0; k < cpu.size(); ++k) {
        const auto& a = cpu[k];
        const auto& b = gpu[k];
        ASSERT_EQ(a.associations.size(), b.associations.size()) << "collection " << k;
        for (std::size_t i = 0; i < a.associations.size(); ++i) {
            const auto& x = a.associations[i];
            const auto& y = b.associations[i];
            EXPECT_EQ(x.observation_id, y.observation_id) << k << "/" << i;
            EXPECT_EQ(x.satellite_id, y.satellite_id) << k << "/" << i;
            EXPECT_EQ(x.confidence, y.confidence) << k << "/" << i << " " << x.satellite_id;
            EXPECT_EQ(x.residual.range, y.residual.range);
            EXPECT_EQ(x.residual.cross_line_of_sight, y.residual.cross_line_of_sight);
            EXPECT_EQ(x.residual.range_rate, y.residual.range_rate);
            EXPECT_EQ(x.residual.fdoa, y.residual.fdoa);
        }
        ASSERT_EQ(a.orphan_observations.size(), b.orphan_observations.size()) << "collection " << k;
        for (std::size_t i = 0; i < a.orphan_observations.size(); ++i)
            EXPECT_EQ(a.orphan_observations[i].id, b.orphan_observations[i].id);
        EXPECT_EQ(a.moving_satellite_ids, b.moving_satellite_ids);
        EXPECT_NE(a.id, b.id);
    }
}

TEST(AssociationGpu, ReportsEqualTheCpuReports) {
    ASSERT_NE(gpu::GpuContext::get(), nullptr);
    ASSERT_NE(gpu::association_pipeline(), nullptr);
    const Constellation constellation = cached_subset();
    const auto collections = collections_of(constellation);
    const auto cpu = estimation::cached_association_reports(constellation, collections);
    ASSERT_TRUE(cpu) << cpu.error();
    // A meaningful comparison: every tier and some orphans occur.
    std::set<bodies::AssociationConfidence> tiers;
    std::size_t orphans = 0;
    for (const auto& report : *cpu) {
        for (const auto& a : report.associations) tiers.insert(a.confidence);
        orphans += report.orphan_observations.size();
    }
    EXPECT_EQ(tiers.size(), 3U);
    EXPECT_GT(orphans, 0U);

    const auto gpu = estimation::gpu_association_scores(constellation, collections);
    ASSERT_TRUE(gpu) << gpu.error();
    expect_same_reports(*cpu, *gpu);
    // One result slot at first: the buffer doubles until every passing pair fits.
    const auto grown = estimation::gpu_association_scores(constellation, collections, 1);
    ASSERT_TRUE(grown) << grown.error();
    expect_same_reports(*cpu, *grown);
    const auto forced = estimation::association_reports_on(constellation, collections, DevicePreference::GPU);
    ASSERT_TRUE(forced) << forced.error();
    expect_same_reports(*cpu, *forced);
}

TEST(AssociationGpu, AutoKeepsLightTimeCorrectedRunsOnTheCpu) {
    // The kernel grades geometry only: with light time asked for, Auto must give the CPU's reports
    // even for work far above the GPU threshold.
    const Constellation constellation = cached_subset();
    std::vector<ObservationCollection> many;
    for (int copy = 0; copy < 200; ++copy)
        for (auto c : collections_of(constellation)) {
            for (auto& o : c.observations) o.light_time_correction = true;
            many.push_back(std::move(c));
        }
    const auto cpu = estimation::cached_association_reports(constellation, many);
    ASSERT_TRUE(cpu) << cpu.error();
    const auto chosen = estimation::association_reports_on(constellation, many, DevicePreference::Auto);
    ASSERT_TRUE(chosen) << chosen.error();
    expect_same_reports(*cpu, *chosen);
}

TEST(AssociationGpu, PackingOrdersAndFailures) {
    ASSERT_NE(gpu::GpuContext::get(), nullptr);
    Constellation constellation = cached_subset();
    auto collections = collections_of(constellation);
    const auto packed = estimation::pack_gpu_association(constellation, collections);
    ASSERT_TRUE(packed) << packed.error();
    // Rows follow first appearance; the third collection shares the first one's row.
    EXPECT_EQ(packed->epoch_rows, (std::vector<std::size_t>{0, 1, 0}));
    EXPECT_TRUE(std::ranges::is_sorted(packed->satellite_ids));
    EXPECT_EQ(packed->state_valid.size(), 2 * constellation.satellites.size());
    // A member without a cached state fails the bare GPU scoring; the forced route leaves that member
    // out, as the CPU route does, and reports the others as it would without it.
    const auto without = estimation::association_reports_on(constellation, collections, DevicePreference::GPU);
    ASSERT_TRUE(without) << without.error();
    Satellite stale = constellation.satellites.begin()->second;
    stale.ephemeris.reset();
    constellation.add_satellite("A-stale", std::move(stale));
    const auto failed = estimation::gpu_association_scores(constellation, collections);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "satellite A-stale has no cached state at " + collections[0].epoch.to_iso());
    const auto with_stale = estimation::association_reports_on(constellation, collections, DevicePreference::GPU);
    ASSERT_TRUE(with_stale) << with_stale.error();
    expect_same_reports(*without, *with_stale);
    // Without members every observation is an orphan.
    const auto empty = estimation::gpu_association_scores(Constellation{}, collections);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->front().orphan_observations.size(), collections.front().observations.size());
}

TEST(AssociationGpu, AssignmentTakesTiersBeforeScoresAndTiesByIndex) {
    const Constellation constellation = cached_subset();
    const auto collections = collections_of(constellation);
    const auto packed = estimation::pack_gpu_association(constellation, collections);
    ASSERT_TRUE(packed) << packed.error();
    constexpr auto high = gpu::association_conf_high;
    const auto p0 = static_cast<std::uint32_t>(collections[0].observations.size());  // first of collection 1
    std::vector<gpu::AssociationCandidate> candidates{
        {0, 4, 0.1, gpu::association_conf_medium}, {0, 3, 3.0, high},  // the High tier first, whatever the score
        {1, 5, 2.0, high}, {1, 2, 2.0, high},                           // equal scores: the lower satellite index
        {2, 6, 1.0, high}, {3, 6, 0.5, high}, {2, 7, 4.0, high},        // 6 goes to the lower score; 2 takes 7
        {p0, 3, 1.0, gpu::association_conf_low},                        // a satellite again in another collection
    };
    const auto ids = [&](const bodies::CollectionAssociationReport& r) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& a : r.associations) out.emplace_back(a.observation_id, a.satellite_id);
        return out;
    };
    const auto& obs = collections[0].observations;
    const auto& sat = packed->satellite_ids;
    const std::vector<std::pair<std::string, std::string>> expected{
        {obs[3].id, sat[6]}, {obs[1].id, sat[2]}, {obs[0].id, sat[3]}, {obs[2].id, sat[7]}};
    for (int pass = 0; pass < 2; ++pass) {
        // The device writes candidates in any order.
        if (pass == 1) std::ranges::reverse(candidates);
        const auto reports = estimation::assign_gpu_association_candidates(candidates, *packed, collections);
        ASSERT_TRUE(reports) << reports.error();
        EXPECT_EQ(ids((*reports)[0]), expected);
        EXPECT_TRUE((*reports)[0].moving_satellite_ids.empty());
        EXPECT_EQ((*reports)[0].orphan_observations.size(), obs.size() - 4);
        EXPECT_EQ((*reports)[0].orphan_observations.front().id, obs[4].id);
        ASSERT_EQ((*reports)[1].associations.size(), 1U);
        EXPECT_EQ((*reports)[1].associations[0].confidence, bodies::AssociationConfidence::Low);
        EXPECT_EQ((*reports)[1].moving_satellite_ids, std::vector<std::string>{sat[3]});
        EXPECT_TRUE((*reports)[2].associations.empty());
        EXPECT_EQ((*reports)[2].orphan_observations.size(), collections[2].observations.size());
    }
}

// Right ascension alone constrains no position: every member in view grades High with a closure
// of 0, and the tie goes to the first member in id order. (The CPU route breaks this tie by the
// round-off of its closure, so it is left out of the comparison above.)
TEST(AssociationGpu, RightAscensionAloneGoesToTheFirstMemberInView) {
    const Constellation constellation = cached_subset();
    auto collections = collections_of(constellation);
    collections.resize(1);
    auto& collection = collections[0];
    collection.observations.resize(1);
    auto& e = collection.observations[0].topocentric_state.elements;
    e = elements::TopocentricElements{.right_ascension = e.right_ascension};
    ASSERT_TRUE(e.right_ascension);
    const auto gpu = estimation::gpu_association_scores(constellation, collections);
    ASSERT_TRUE(gpu) << gpu.error();
    ASSERT_EQ(gpu->front().associations.size(), 1U);
    const auto& a = gpu->front().associations[0];
    EXPECT_EQ(a.confidence, bodies::AssociationConfidence::High);
    std::string first_in_view;
    for (const auto& key : constellation.sorted_keys()) {
        const auto state = constellation.satellites.at(key).ephemeris->get_state_at_epoch(collection.epoch);
        if (collection.in_view(state->position)) {
            first_in_view = key;
            break;
        }
    }
    EXPECT_EQ(a.satellite_id, first_in_view);
}

TEST(AssociationGpu, InitialCapacity) {
    EXPECT_EQ(gpu::association_initial_capacity(10, 50), 50U);
    EXPECT_EQ(gpu::association_initial_capacity(100, 100'000), 25'600U);
    EXPECT_EQ(gpu::association_initial_capacity(1, 1'000'000), 4096U);
}

}  // namespace
}  // namespace tarvelo
