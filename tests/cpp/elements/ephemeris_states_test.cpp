/*
 * Checks that an Ephemeris whose states read from a shared sample buffer and a shared epoch grid
 * behaves exactly like one built from ordinary state records. Arc builds that buffer with a
 * deleter that sets a flag, so the tests can see when the last reader lets go. Indexing,
 * iteration, interpolation, grid windows, Hermite packing and stitching are compared field by
 * field. A write turns only the written copy into records, while the original keeps reading the
 * samples.
 */
#include "elements/ephemeris_states.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "elements/ephemeris.hpp"

namespace {

using namespace tarvelo;
using elements::CartesianState;
using elements::Ephemeris;
using elements::EphemerisStates;
using elements::SampleGrid;
using elements::StateSample;

// Gives an offset in seconds from MJD 60000 UTC, rounded to whole nanoseconds, so equal seconds
// give equal epochs.
time::ModifiedJulianDate at(double seconds) {
    return time::ModifiedJulianDate::from_parts(60000, static_cast<std::int64_t>(std::llround(seconds * 1e9)),
                                                time::TimeSystem::UTC);
}

// A circular orbit of 7000 km sampled on `seconds`, in J2000 so that a lost frame shows.
struct Arc {
    std::shared_ptr<const SampleGrid> grid;
    std::shared_ptr<const StateSample> samples;
    // Set to true by the buffer's deleter. The flag must outlive every copy of samples.
    bool* released;

    static Arc circular(const std::vector<double>& seconds, bool* released) {
        constexpr double r = 7000.0, w = 0.001;
        auto grid = std::make_shared<SampleGrid>();
        grid->frame = frames::ReferenceFrame::J2000;
        // A raw array handed to a shared_ptr with a custom deleter, so that its release can be
        // observed.
        auto* buffer = new StateSample[seconds.size()];
        for (std::size_t k = 0; k < seconds.size(); ++k) {
            const double t = seconds[k];
            grid->epochs.push_back(at(t));
            // z = 10 + k makes every sample distinct, so a shifted index shows up in the
            // comparisons.
            buffer[k] = {{r * std::cos(w * t), r * std::sin(w * t), 10.0 + k},
                         {-r * w * std::sin(w * t), r * w * std::cos(w * t), 0.0}};
        }
        return {grid, std::shared_ptr<const StateSample>(buffer, [released](const StateSample* p) {
                          *released = true;
                          delete[] p;
                      }),
                released};
    }

    [[nodiscard]] Ephemeris sampled() const {
        // Radius bounds are computed from the sampled view itself and passed to on_grid together
        // with the grid metadata from uniform_grid_of.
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
    // Both grids have six epochs; the second ends on a 30 s step.
    const std::vector<std::vector<double>> grids{{0, 60, 120, 180, 240, 300}, {0, 60, 120, 180, 240, 270}};
    for (const auto& seconds : grids) {
        bool released = false;
        const auto arc = Arc::circular(seconds, &released);
        const Ephemeris sampled = arc.sampled();
        // to_vector copies the samples out as records, so the two tables hold identical values in
        // the two storage forms.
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

        // The query times include points before the start and after the end, exact knots and
        // points between knots, so clamping and interpolation are both compared.
        for (double t : {-30.0, 0.0, 45.0, 60.0, 200.0, 255.0, seconds.back(), seconds.back() + 1}) {
            expect_same(*sampled.get_state_at_epoch(at(t)), *records->get_state_at_epoch(at(t)));
            EXPECT_EQ(*sampled.get_position_at_epoch(at(t)), *records->get_position_at_epoch(at(t))) << t;
        }
        const auto a = sampled.uniform_grid_window(at(70), at(200));
        const auto b = records->uniform_grid_window(at(70), at(200));
        ASSERT_EQ(a.has_value(), b.has_value());
        // Packing is compared only when both tables produce the window.
        if (a) {
            ASSERT_EQ(a->first.size(), b->first.size());
            for (std::size_t i = 0; i < a->first.size(); ++i) expect_same(a->first[i], b->first[i]);
            EXPECT_EQ(sampled.pack_hermite_knots(at(0), at(240))->samples,
                      records->pack_hermite_knots(at(0), at(240))->samples);
        }
        // later repeats knots 3 and 4 of the arc, so both stitches overlap it.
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
        // Dropping the Arc's own handle must not free the buffer while original still reads it.
        arc.samples.reset();
        EXPECT_FALSE(released);
        const CartesianState first = original.states[0];

        Ephemeris copy = original;
        // Writing through copy's indexer makes copy hold records; original and its saved first
        // state are unchanged.
        copy.states[0].position.x = 1.0;
        EXPECT_FALSE(copy.states.holds_samples());
        EXPECT_EQ(copy.states[0].position.x, 1.0);
        expect_same(copy.states[1], original.states[1]);
        expect_same(original.states[0], first);
        EXPECT_TRUE(original.states.holds_samples());

        // Inserting into a sampled table: in epoch order, the uniform grid broken by the odd step.
        Ephemeris grown = original;
        // 90 s falls between 60 and 120, so it lands at index 2 and the old third knot moves to
        // index 3.
        grown.add_state({at(90), {7000, 0, 0}, std::nullopt, std::nullopt, frames::ReferenceFrame::J2000});
        ASSERT_EQ(grown.states.size(), 4u);
        EXPECT_EQ(grown.states[2].epoch, at(90));
        expect_same(grown.states[3], original.states[2]);
        EXPECT_FALSE(grown.uniform_grid.is_uniform);
        EXPECT_FALSE(released);
    }
    // The buffer is freed only after every table built from the arc has gone.
    EXPECT_TRUE(released);
}

}  // namespace
