/*
 * Exercises Ephemeris as a time-ordered table of Cartesian knots. Tests cover building from
 * states, lookups that interpolate between knots and clamp past either end, and detection of a
 * uniform step. They also cover grid windows, Hermite packing, stitching of arcs that meet in
 * time, and one-by-one insertion. Helper knots lie on the line x = t in TEME with velocity 1 along
 * x, so an interpolated position can be checked against the query time itself. The sampled-storage
 * comparisons are run here as well, against a shared-buffer arc.
 */
#include "elements/ephemeris.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ephemeris_test {

using namespace tarvelo;
using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using elements::EphemerisStates;
using elements::SampleGrid;
using elements::StateSample;

// Seconds after MJD 60000 UTC, rounded to whole nanoseconds.
time::ModifiedJulianDate at(double seconds) {
    return time::ModifiedJulianDate::from_parts(60000, static_cast<std::int64_t>(std::llround(seconds * 1e9)),
                                                time::TimeSystem::UTC);
}

// The default velocity of 1 along x matches the slope of x = seconds used by line. Passing nullopt
// drops the velocity so that the linear path is taken.
CartesianState knot(double seconds, double x, std::optional<CartesianVector> v = CartesianVector{1, 0, 0}) {
    return {at(seconds), {x, 7000, 0}, v, std::nullopt, frames::ReferenceFrame::TEME};
}

Ephemeris line(std::initializer_list<double> seconds) {
    std::vector<CartesianState> knots;
    for (double s : seconds) knots.push_back(knot(s, s));
    return *Ephemeris::from_states("sat", knots);
}

TEST(Ephemeris, LookupsAndEnds) {
    // A default Ephemeris has no states, so every lookup comes back empty.
    EXPECT_FALSE(Ephemeris{}.get_state_at_epoch(at(0)));
    const Ephemeris e = line({0, 60, 120});
    ASSERT_TRUE(e.uniform_grid.is_uniform);
    EXPECT_DOUBLE_EQ(*e.uniform_grid.step_seconds, 60.0);
    // A straight line with matching velocity is reproduced exactly by the cubic.
    const auto mid = e.get_state_at_epoch(at(90));
    // Cubic interpolation through positions and matching velocities reproduces a line exactly: at
    // 90 s, between the knots at 60 and 120, x is 90.
    EXPECT_NEAR(mid->position.x, 90.0, 1e-9);
    EXPECT_NEAR(mid->velocity->x, 1.0, 1e-12);
    EXPECT_EQ(mid->epoch, at(90));
    EXPECT_FALSE(mid->acceleration);
    // Outside the table the answer is the end knot itself, epoch included, not an extrapolation.
    EXPECT_EQ(e.get_state_at_epoch(at(-5))->epoch, at(0));
    EXPECT_EQ(e.get_state_at_epoch(at(500))->epoch, at(120));
    EXPECT_NEAR(e.get_position_at_epoch(at(30))->x, 30.0, 1e-9);
    // Far beyond the table: the end knot, never an index overflow.
    Ephemeris stale = e;
    // A step of the smallest positive double makes elapsed time divided by the step enormous. The
    // lookup must still land on the last knot.
    stale.uniform_grid.step_seconds = std::numeric_limits<double>::min();
    EXPECT_EQ(stale.get_state_at_epoch(at(119.5))->epoch, at(120));
}

TEST(Ephemeris, NonUniformTablesAndLinearFallback) {
    // These knots have no velocity and uneven steps of 10 and 20 s. At 20 s the result is x = 20
    // with no velocity.
    std::vector<CartesianState> knots{knot(0, 0, std::nullopt), knot(10, 10, std::nullopt), knot(30, 30, std::nullopt)};
    const auto e = *Ephemeris::from_states("sat", knots);
    EXPECT_FALSE(e.uniform_grid.is_uniform);
    const auto s = e.get_state_at_epoch(at(20));
    EXPECT_NEAR(s->position.x, 20.0, 1e-12);
    EXPECT_FALSE(s->velocity);
    // A query exactly on a knot returns that knot's epoch.
    EXPECT_EQ(e.get_state_at_epoch(at(10))->epoch, at(10));
}

TEST(Ephemeris, GridMetadata) {
    // A drift of 9 microseconds on the third or fourth knot still counts as uniform, while 20
    // microseconds breaks it. The broken table still reports a step of 60 s.
    EXPECT_TRUE(line({0, 60, 120.000009}).uniform_grid.is_uniform);
    EXPECT_TRUE(line({0, 60, 120.000009, 180.000018}).uniform_grid.is_uniform);
    const auto broken = line({0, 60, 120.00002});
    EXPECT_FALSE(broken.uniform_grid.is_uniform);
    EXPECT_DOUBLE_EQ(*broken.uniform_grid.step_seconds, 60.0);
    // With no id given, with_first_state sets norad_id to 99999 and seeds the radius bounds from
    // the knot: position (0, 7000, 0) gives a radius of 7000.
    const auto first = Ephemeris::with_first_state("s", std::nullopt, knot(0, 0), 10);
    EXPECT_EQ(first.norad_id, 99999);
    EXPECT_EQ(first.cached_radius_bounds->first, 7000.0);
    EXPECT_EQ(Ephemeris::from_states("s", {}).error().message(), "cannot build an ephemeris from an empty state list");
}

TEST(Ephemeris, KnotsOutOfTimeOrderAreRefused) {
    // Each table names its first knot that is not after the one before it.
    const std::pair<std::vector<double>, std::size_t> cases[] = {
        {{120, 0, 180, 60}, 1}, {{0, 60, 60, 120}, 2}, {{0, 60, 180, 120}, 3}};
    for (const auto& [seconds, bad] : cases) {
        std::vector<CartesianState> knots;
        for (double s : seconds) knots.push_back(knot(s, s));
        const auto e = Ephemeris::from_states("sat", knots);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().kind, elements::EphemerisError::Kind::InvalidRecord);
        // The message gives both indices and both epochs in ISO form.
        EXPECT_EQ(e.error().message(),
                  "Ephemeris states must be in strictly increasing time order: state " + std::to_string(bad) + " at " +
                      knots[bad].epoch.to_iso() + " is not after state " + std::to_string(bad - 1) + " at " +
                      knots[bad - 1].epoch.to_iso());
    }
}

TEST(Ephemeris, WindowsAndPacking) {
    const Ephemeris e = line({0, 60, 120, 180});
    // The window from 70 to 100 s on a 60 s grid holds 2 knots. An empty interval, or one starting
    // before the table, gives nothing.
    const auto w = e.uniform_grid_window(at(70), at(100));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->first.size(), 2u);
    EXPECT_FALSE(e.uniform_grid_window(at(60), at(60)));
    EXPECT_FALSE(e.uniform_grid_window(at(-1), at(100)));
    const auto packed = e.pack_hermite_knots(at(0), at(180));
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->knot_count, 4u);
    // Four knots pack into 24 values, six per knot.
    EXPECT_EQ(packed->samples.size(), 24u);
}

TEST(Ephemeris, Stitching) {
    const Ephemeris a = line({0, 60, 120});
    Ephemeris b = line({120, 180});
    b.satellite_id = "other";
    // a ends at 120 and b starts there, so the shared knot appears once: 3 + 2 - 1 = 4 states. The
    // id is "sat" whichever side calls.
    const auto joined = a.stitch_states(b);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->states.size(), 4u);
    EXPECT_EQ(joined->satellite_id, "sat");
    EXPECT_EQ(b.stitch_states(a)->satellite_id, "sat");
    // Arcs that do not meet in time are refused. Stitching an arc with itself gives back its three
    // knots.
    EXPECT_EQ(a.stitch_states(line({200, 260})).error().text,
              "Cannot stitch ephemerides: arcs are empty or do not overlap in time");
    const auto same = a.stitch_states(a);
    EXPECT_EQ(same->states.size(), 3u);
}

// A circular orbit of 7000 km sampled on `seconds`, in J2000 so that a lost frame shows.
struct Arc {
    // The shared epoch grid, whose frame is set to J2000 so that a state reporting any other frame
    // shows up.
    std::shared_ptr<const SampleGrid> grid;
    std::shared_ptr<const StateSample> samples;
    // Raised by the deleter; it must outlive every handle to the buffer.
    bool* released;

    static Arc circular(const std::vector<double>& seconds, bool* released) {
        constexpr double r = 7000.0, w = 0.001;
        auto grid = std::make_shared<SampleGrid>();
        grid->frame = frames::ReferenceFrame::J2000;
        // Allocated as a raw array so that the shared_ptr below owns it through a deleter that
        // records its release.
        auto* buffer = new StateSample[seconds.size()];
        for (std::size_t k = 0; k < seconds.size(); ++k) {
            const double t = seconds[k];
            grid->epochs.push_back(at(t));
            // Positions follow a circle of radius 7000 km at 0.001 rad/s, with z rising by 1 per
            // index so that neighbouring samples never match.
            buffer[k] = {{r * std::cos(w * t), r * std::sin(w * t), 10.0 + k},
                         {-r * w * std::sin(w * t), r * w * std::cos(w * t), 0.0}};
        }
        return {grid, std::shared_ptr<const StateSample>(buffer, [released](const StateSample* p) {
                          *released = true;
                          delete[] p;
                      }),
                released};
    }

    // Wraps the buffer and grid in EphemerisStates and builds the table with on_grid, using bounds
    // and grid metadata derived from the same samples.
    [[nodiscard]] Ephemeris sampled() const {
        EphemerisStates states(samples, grid);
        const auto bounds = elements::radius_bounds(states);
        return Ephemeris::on_grid("sat", std::move(states), Ephemeris::uniform_grid_of(grid->epochs), bounds);
    }
};

void expect_same(const CartesianState& a, const CartesianState& b) {
    EXPECT_EQ(a.epoch, b.epoch);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.velocity, b.velocity);
    EXPECT_EQ(a.acceleration, b.acceleration);
    EXPECT_EQ(a.reference_frame, b.reference_frame);
}

// The same arc held as samples and as records answers every read alike, on a uniform grid and on
// one whose last step is short.
TEST(EphemerisStates, SampledArcReadsAsItsRecords) {
    // One grid steps evenly by 60 s; the other ends 30 s after 240.
    const std::vector<std::vector<double>> grids{{0, 60, 120, 180, 240, 300}, {0, 60, 120, 180, 240, 270}};
    for (const auto& seconds : grids) {
        bool released = false;
        const auto arc = Arc::circular(seconds, &released);
        const Ephemeris sampled = arc.sampled();
        // The records table is built from a copy of the sampled states, so any difference in the
        // reads comes from the storage path.
        const auto records = Ephemeris::from_states("sat", sampled.states.to_vector());
        ASSERT_TRUE(records);
        ASSERT_TRUE(sampled.states.holds_samples());
        ASSERT_FALSE(records->states.holds_samples());

        ASSERT_EQ(sampled.states.size(), records->states.size());
        std::size_t k = 0;
        for (const CartesianState& knot : sampled.states) expect_same(knot, records->states[k++]);
        EXPECT_EQ(k, seconds.size());
        EXPECT_EQ(sampled.states[2].reference_frame, frames::ReferenceFrame::J2000);
        EXPECT_FALSE(sampled.states[2].acceleration);
        expect_same(sampled.states.back(), records->states.back());
        EXPECT_EQ(sampled.uniform_grid.is_uniform, records->uniform_grid.is_uniform);
        EXPECT_EQ(sampled.uniform_grid.step_seconds, records->uniform_grid.step_seconds);
        EXPECT_EQ(sampled.cached_radius_bounds, records->cached_radius_bounds);

        // The queries cover times before the start, exact knots, points between knots, the last
        // epoch and one second past it.
        for (double t : {-30.0, 0.0, 45.0, 60.0, 200.0, 255.0, seconds.back(), seconds.back() + 1}) {
            expect_same(*sampled.get_state_at_epoch(at(t)), *records->get_state_at_epoch(at(t)));
            EXPECT_EQ(*sampled.get_position_at_epoch(at(t)), *records->get_position_at_epoch(at(t))) << t;
        }
        const auto a = sampled.uniform_grid_window(at(70), at(200));
        const auto b = records->uniform_grid_window(at(70), at(200));
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
            ASSERT_EQ(a->first.size(), b->first.size());
            for (std::size_t i = 0; i < a->first.size(); ++i) expect_same(a->first[i], b->first[i]);
            EXPECT_EQ(sampled.pack_hermite_knots(at(0), at(240))->samples,
                      records->pack_hermite_knots(at(0), at(240))->samples);
        }
        // Knots 3 and 4 give an arc that overlaps the end of both tables.
        const Ephemeris later = *Ephemeris::from_states("other", {records->states[3], records->states[4]});
        const auto x = sampled.stitch_states(later);
        const auto y = records->stitch_states(later);
        ASSERT_TRUE(x && y);
        ASSERT_EQ(x->states.size(), y->states.size());
        for (std::size_t i = 0; i < x->states.size(); ++i) expect_same(x->states[i], y->states[i]);
    }
}

// Samples live as long as a table reads them; a write turns only the written table into records.
TEST(EphemerisStates, WritesMakeRecordsOfTheWrittenTableOnly) {
    bool released = false;
    {
        auto arc = Arc::circular({0, 60, 120}, &released);
        const Ephemeris original = arc.sampled();
        // Only original's reference keeps the buffer alive after this reset.
        arc.samples.reset();
        EXPECT_FALSE(released);
        const CartesianState first = original.states[0];

        Ephemeris copy = original;
        // Only copy is turned into records; reads of original, including its first state, are
        // unchanged.
        copy.states[0].position.x = 1.0;
        EXPECT_FALSE(copy.states.holds_samples());
        EXPECT_EQ(copy.states[0].position.x, 1.0);
        expect_same(copy.states[1], original.states[1]);
        expect_same(original.states[0], first);
        EXPECT_TRUE(original.states.holds_samples());

        // Inserting into a sampled table: in epoch order, the uniform grid broken by the odd step.
        Ephemeris grown = original;
        // Added at 90 s, between the knots at 60 and 120, so it sorts to index 2.
        grown.add_state({at(90), {7000, 0, 0}, std::nullopt, std::nullopt, frames::ReferenceFrame::J2000});
        ASSERT_EQ(grown.states.size(), 4u);
        EXPECT_EQ(grown.states[2].epoch, at(90));
        expect_same(grown.states[3], original.states[2]);
        EXPECT_FALSE(grown.uniform_grid.is_uniform);
        EXPECT_FALSE(released);
    }
    // Leaving the scope drops the last tables that read the buffer, and the deleter runs.
    EXPECT_TRUE(released);
}

TEST(Ephemeris, AddStateKeepsOrderGridAndBounds) {
    Ephemeris e = Ephemeris::with_first_state("S", std::nullopt, knot(0, 7000), 1);
    e.add_state(knot(120, 7000));  // the first two knots fix the step at 120 s ...
    e.add_state(knot(60, 7100));   // ... so a knot between them leaves the grid
    ASSERT_EQ(e.states.size(), 3u);
    EXPECT_EQ(e.states[1].position.x, 7100.0);
    EXPECT_FALSE(e.uniform_grid.is_uniform);
    // finalize_uniform_grid recomputes from all the knots: 0, 60 and 120 are evenly spaced at 60
    // s.
    e.finalize_uniform_grid();
    EXPECT_TRUE(e.uniform_grid.is_uniform);
    EXPECT_DOUBLE_EQ(e.uniform_grid.step_seconds.value(), 60.0);
    e.add_state(knot(60, 6900));  // same epoch: replaced, the old radius stays counted
    EXPECT_EQ(e.states.size(), 3u);
    // The lower bound comes from the replacement, hypot(6900, 7000), and the upper bound from the
    // replaced knot, hypot(7100, 7000), since replacing a knot does not shrink the bounds.
    EXPECT_EQ(e.cached_radius_bounds, (std::pair{std::hypot(6900.0, 7000.0), std::hypot(7100.0, 7000.0)}));
    // 150 s lies 30 s after 120, off the 60 s step.
    e.add_state(knot(150, 7000));
    EXPECT_FALSE(e.uniform_grid.is_uniform);
    e.add_state(knot(210, 7000));
    EXPECT_FALSE(e.uniform_grid.is_uniform);  // only a full recomputation restores it
}

}  // namespace ephemeris_test
