// The XP batch: both CPU strategies against single queries, the whole-call
// failures and the satellite context of errors.
#include <fstream>
#include <gtest/gtest.h>

#include "parallel/pool.hpp"
#include "propagation/xp/luni_solar_table.hpp"
#include "propagation/xp_batch/batch_xp.hpp"
#include "../support/data_dir.hpp"
#include "xp_elsets.hpp"

using namespace tarvelo;
using propagation::BatchXP;
using propagation::PropagationError;
using propagation::PropagationErrorKind;
using propagation::SGP4;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

// Owns the propagators and the id-to-propagator pairs that BatchXP::create takes. Each pair points
// into propagators, so that vector must be filled completely before any pair is built, because a
// later push_back could move its elements.
struct Roster {
    std::vector<SGP4> propagators;
    std::vector<std::pair<std::string, const SGP4*>> pairs;
};

Roster roster() {
    Roster r;
    // One propagator per test element set, in the order xp_elsets gives them.
    for (const auto& set : test::xp_elsets()) r.propagators.push_back(*SGP4::create(test::parse_xp(set)));
    int k = 0;
    // Ids are sat0, sat1 and so on by index; expect_matches_single_queries relies on this when it
    // compares outcome s with pairs[s].
    for (const auto& p : r.propagators) r.pairs.emplace_back("sat" + std::to_string(k++), &p);
    return r;
}

// Grid from 6 hours before the LEO epoch over 2 days by 3 hours.
std::vector<ModifiedJulianDate> grid_of(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                        const TimeSpan& step) {
    std::vector<ModifiedJulianDate> grid;
    // Steps from start while strictly before end, then appends end, so end is always the last
    // epoch and a final short interval is kept. With start at epoch − 6 h, end at epoch + 48 h and
    // a 3 h step, this gives −6, −3, …, 45 h and then 48 h, which is 19 epochs. With start not
    // before end it gives just [end].
    for (auto e = start; e < end; e = e.add_span(step)) grid.push_back(e);
    grid.push_back(end);
    return grid;
}

void expect_matches_single_queries(const std::vector<propagation::XpSatelliteOutcome>& outcomes, const Roster& r,
                                   const std::vector<ModifiedJulianDate>& grid) {
    // The batch must return one outcome per propagator, in roster order.
    ASSERT_EQ(outcomes.size(), r.propagators.size());
    for (std::size_t s = 0; s < outcomes.size(); ++s) {
        ASSERT_TRUE(outcomes[s].outcome.has_value()) << s;
        const auto& eph = (*outcomes[s].outcome);
        EXPECT_EQ(outcomes[s].satellite_id, r.pairs[s].first);
        EXPECT_EQ(eph.norad_id, 99999);
        // Every grid epoch must yield a state, with none dropped or merged.
        ASSERT_EQ(eph.states.size(), grid.size());
        // A copy of the roster's propagator, so the single queries start from it without touching
        // the roster's own value.
        SGP4 single = r.propagators[s];
        for (std::size_t k = 0; k < grid.size(); ++k) {
            const auto state = single.get_state_at_epoch(grid[k]);
            ASSERT_TRUE(state);
            // Exact equality: the batch must reproduce the single-query states bit for bit, not
            // just within a tolerance.
            EXPECT_EQ(eph.states[k].position, state->position) << s << " " << k;
            EXPECT_EQ(eph.states[k].velocity, state->velocity) << s << " " << k;
            EXPECT_EQ(eph.states[k].epoch, grid[k]);
        }
    }
}

}  // namespace

TEST(BatchXP, BothStrategiesEqualSingleQueries) {
    const Roster r = roster();
    // The first satellite's epoch anchors the window for every satellite.
    const auto epoch = r.propagators[0].tle().epoch;
    const auto start = epoch.sub_span(TimeSpan::from_seconds(6 * 3600.0));
    const auto end = epoch.add_span(TimeSpan::from_seconds(2 * 86400.0));
    const auto step = TimeSpan::from_seconds(3 * 3600.0);
    const auto grid = grid_of(start, end, step);

    // Kept in a variable so its entries can be inspected after the call.
    auto per_satellite = BatchXP::create(r.pairs);
    expect_matches_single_queries(per_satellite.propagate_per_satellite(grid, frames::ReferenceFrame::TEME, std::nullopt),
                                  r, grid);
    // The walked caches are released.
    for (const auto& entry : per_satellite.entries()) EXPECT_EQ(entry.propagator.xp()->row_count(true), 1);

    // The split strategy returns a whole-call result that can itself fail, so it is checked before
    // its outcomes are compared.
    const auto split = BatchXP::create(r.pairs).propagate_split_by_epoch(grid, frames::ReferenceFrame::TEME, std::nullopt);
    ASSERT_TRUE(split);
    expect_matches_single_queries(*split, r, grid);

    // The driver builds its own grid from start, end and step. Matching grid_of here checks that
    // construction, as well as the results under the Auto device preference.
    auto driver = BatchXP::create(r.pairs);
    expect_matches_single_queries(
        driver.propagate(start, end, step, frames::ReferenceFrame::TEME, parallel::DevicePreference::Auto), r, grid);
}

TEST(BatchXP, SharedLuniSolarDataKeepsSingleQueryStates) {
    // Enough satellites for the batch to share one luni-solar table, their epochs apart by
    // fractions of a second so that their DS50 sums round differently around the instants.
    Roster r;
    const auto sets = test::xp_elsets();
    // MIN_SHARERS propagators, cycling through the test element sets.
    for (std::size_t k = 0; k < propagation::xp::LuniSolarTable::MIN_SHARERS; ++k) {
        auto tle = test::parse_xp(sets[k % sets.size()]);
        // Integer division makes the offset grow once per full pass. With four sets, k = 0–3 get 0
        // s, k = 4–7 get 0.37 s and k = 8–11 get 0.74 s, so copies of one set differ by fractions
        // of a second.
        tle.epoch = tle.epoch.add_span(TimeSpan::from_seconds(0.37 * static_cast<double>(k / sets.size())));
        r.propagators.push_back(*SGP4::create(tle));
    }
    // Pairs are built only after every push_back, so their pointers stay valid; the id is the pair
    // count so far.
    for (const auto& p : r.propagators) r.pairs.emplace_back("sat" + std::to_string(r.pairs.size()), &p);
    const auto epoch = r.propagators[0].tle().epoch;
    const auto start = epoch.sub_span(TimeSpan::from_seconds(6 * 3600.0));
    const auto end = epoch.add_span(TimeSpan::from_seconds(86400.0));
    const auto step = TimeSpan::from_seconds(3000.0);
    // The results are compared against grid_of from the same start, end and step, since propagate
    // builds its own grid.
    auto batch = BatchXP::create(r.pairs);
    expect_matches_single_queries(
        batch.propagate(start, end, step, frames::ReferenceFrame::TEME, parallel::DevicePreference::CPU), r,
        grid_of(start, end, step));
}

TEST(BatchXP, WholeCallFailuresReachEverySatellite) {
    const Roster r = roster();
    const auto epoch = r.propagators[0].tle().epoch;
    // One day past the first epoch; every case uses this window and varies only step, frame and
    // device.
    const auto end = epoch.add_span(TimeSpan::from_seconds(86400.0));
    struct Case {
        TimeSpan step;
        frames::ReferenceFrame frame;
        parallel::DevicePreference device;
        std::string message;
    };
    // Steps are given as days and nanoseconds, so {0, 3'600'000'000'000} is one hour. Both the
    // zero step and the 1 ns step are refused with the step-size message.
    const Case cases[] = {
        {TimeSpan{0, 0}, frames::ReferenceFrame::TEME, parallel::DevicePreference::CPU,
         "Integrator step size 0 is not valid"},
        // A grid too long to hold is refused before it is allocated.
        {TimeSpan{0, 1}, frames::ReferenceFrame::TEME, parallel::DevicePreference::CPU,
         "Integrator step size 0.000000001 is not valid"},
        {TimeSpan{0, 3'600'000'000'000}, frames::ReferenceFrame::RIC, parallel::DevicePreference::CPU,
         "State conversion failed because TEMEFrameTransform does not support target frame RIC"},
        {TimeSpan{0, 3'600'000'000'000}, frames::ReferenceFrame::RIC, parallel::DevicePreference::GPU,
         "GPU propagation does not support XP GPU output frame RIC; only TEME is supported"},
        // No adapter serves this process: the text goes on with the reason.
        {TimeSpan{0, 3'600'000'000'000}, frames::ReferenceFrame::TEME, parallel::DevicePreference::GPU,
         "No GPU is available for propagation: "},
    };
    for (const auto& c : cases) {
        // A fresh batch per case, so no state from one case carries into the next.
        auto batch = BatchXP::create(r.pairs);
        const auto out = batch.propagate(epoch, end, c.step, c.frame, c.device);
        // Even a failure of the whole call yields one outcome per satellite, each holding the same
        // error.
        ASSERT_EQ(out.size(), r.pairs.size());
        for (const auto& o : out) {
            ASSERT_TRUE(!o.outcome.has_value()) << c.message;
            const std::string text = o.outcome.error().message();
            // A message ending in ": " is only a prefix. The device reason that follows depends on
            // the machine, so the text must start with the prefix and be longer than it.
            if (c.message.ends_with(": "))
                EXPECT_TRUE(text.starts_with(c.message) && text.size() > c.message.size()) << text;
            else
                EXPECT_EQ(text, c.message);
        }
    }
    // On the GPU path a satellite that is not XP fails by itself; alone, it needs no device.
    std::vector<SGP4> gp = {*SGP4::create(*elements::TLE::parse(
        "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
        "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"))};
    // A lone ordinary element set with id gp, which is not initialised for XP.
    const std::vector<std::pair<std::string, const SGP4*>> gp_pairs = {{"gp", &gp[0]}};
    auto gp_batch = BatchXP::create(gp_pairs);
    const auto gp_out = gp_batch.propagate(epoch, end, TimeSpan{0, 3'600'000'000'000}, frames::ReferenceFrame::TEME,
                                           parallel::DevicePreference::GPU);
    // The error names the satellite by the id from its pair.
    EXPECT_EQ(gp_out[0].outcome.error().message(), "satellite gp is not initialized for XP");

    // start after end: the one-epoch grid [end].
    auto batch = BatchXP::create(r.pairs);
    // Arguments swapped: start is a day after end, so the grid holds only the later argument,
    // epoch, and one state comes back.
    const auto one = batch.propagate(end, epoch, TimeSpan{0, 3'600'000'000'000}, frames::ReferenceFrame::TEME,
                                     parallel::DevicePreference::CPU);
    ASSERT_TRUE(one[0].outcome.has_value());
    EXPECT_EQ((*one[0].outcome).states.size(), 1u);
    EXPECT_EQ((*one[0].outcome).states[0].epoch, epoch);
    // An empty roster returns an empty result, not an error outcome.
    EXPECT_TRUE(BatchXP::create({}).propagate(epoch, end, TimeSpan{0, 3'600'000'000'000},
                                              frames::ReferenceFrame::TEME, parallel::DevicePreference::CPU)
                    .empty());
}

TEST(BatchXP, SatelliteContextOfErrors) {
    // MJD 60000 plus one hour in UTC, and MJD 60000 at midnight in TAI. The expected texts print
    // them as 01:00 with a Z suffix and 00:00 with a TAI suffix.
    const ModifiedJulianDate utc{60000, 3'600'000'000'000, time::TimeSystem::UTC};
    const ModifiedJulianDate tai{60000, 0, time::TimeSystem::TAI};
    struct Case {
        PropagationError error;
        std::string id;
        ModifiedJulianDate epoch;
        std::string message;
    };
    // The error kind picks the theory named in the text (XP, SGP4 or PPT3), and an empty id leaves
    // two spaces. Escaped and invalid-step errors come back with their own text and no satellite
    // context added.
    const Case cases[] = {
        {PropagationError::with_text(PropagationErrorKind::InvalidXPState, "failed"), "sat", utc,
         "Satellite sat XP propagation failed when propagated to 2023-02-25T01:00:00.000000000Z"},
        {PropagationError::with_text(PropagationErrorKind::SatelliteDecayed, "decayed"), "", tai,
         "Satellite  SGP4 propagation decayed when propagated to 2023-02-25T00:00:00.000000000 TAI"},
        {PropagationError::with_text(PropagationErrorKind::InvalidPPT3State, "x"), "s", utc,
         "Satellite s PPT3 propagation x when propagated to 2023-02-25T01:00:00.000000000Z"},
        {PropagationError::with_text(PropagationErrorKind::SatelliteEscaped, "escaped"), "s", utc, "escaped"},
        {PropagationError::invalid_step_size(2.5), "s", utc, "Integrator step size 2.5 is not valid"},
    };
    for (const auto& c : cases) {
        const auto out = PropagationError::with_satellite_context(c.error, c.id, c.epoch);
        // Adding context keeps the error kind in every case.
        EXPECT_EQ(out.kind(), c.error.kind());
        EXPECT_EQ(out.message(), c.message);
    }
}

namespace {
// No Earth-orientation table, and a leap-second table that does not parse: the built-in copy only
// stands in for a missing one.
const auto empty_data_dir = [] {
    // Runs once during static initialisation, before any test body. It starts from no fixture
    // files, then writes a leap-second file whose first line has no '=JD' field.
    const auto dir = test::use_fixture_data_dir({});
    std::ofstream(dir / "tai-utc.dat") << "not a leap-second table\n";
    return dir;
}();
}  // namespace

TEST(BatchXP, EpochsOfTwoTimeSystemsWithoutTablesAreErrors) {
    const Roster r = roster();
    const auto epoch = r.propagators[0].tle().epoch;
    // The same day and nanosecond count as the element epoch, but labelled TT, so reaching UTC
    // needs the leap-second table.
    const ModifiedJulianDate tt{epoch.days, epoch.nanoseconds, time::TimeSystem::TT};
    auto batch = BatchXP::create(r.pairs);
    // Start in TT and end in the epoch's own system. Mixing the two without tables makes every
    // satellite fail with EOPUnavailable.
    const auto out = batch.propagate(tt, epoch.add_span(TimeSpan{1, 0}), TimeSpan{0, 3'600'000'000'000},
                                     frames::ReferenceFrame::TEME, parallel::DevicePreference::CPU);
    for (const auto& o : out) {
        ASSERT_TRUE(!o.outcome.has_value());
        EXPECT_EQ(o.outcome.error().kind(), PropagationErrorKind::EOPUnavailable);
    }
    // A single query at the TT epoch fails differently: InvalidXPState, with the leap-second parse
    // failure and the file path in the text.
    SGP4 single = r.propagators[0];
    const auto state = single.get_state_at_epoch(tt);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind(), PropagationErrorKind::InvalidXPState);
    // The cause names the file, where it is and the fix.
    EXPECT_EQ(state.error().message(), "failed to convert the target epoch to UTC: Unable to parse tai-utc.dat line 1: "
                                       "no '=JD' field: tai-utc.dat at " + (empty_data_dir / "tai-utc.dat").string() +
                                       " is not a valid copy. Fix: delete it and run tarvelo.data.load_data_files() "
                                       "to download a fresh one.");
}
