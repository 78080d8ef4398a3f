// Batch SGP4 on the CPU: against the published rows, against the single
// evaluation, and its construction, device choice and per-epoch failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "propagation/sgp4_batch/batch_sgp4.hpp"
#include "verification_set.hpp"

namespace tarvelo::propagation {
namespace {

// 86,400 s per day times 1e9 ns per second.
constexpr std::int64_t ns_per_day = 86'400'000'000'000;

UtcTime plus_minutes(UtcTime epoch, double minutes) {
    // Minutes are rounded to whole nanoseconds before the carry, so a fractional step such as 17.5
    // minutes maps to an exact nanosecond count.
    const std::int64_t ns = epoch.nanoseconds + std::llround(minutes * 60e9);
    // This is floor division: C++ integer division truncates toward zero, so negative totals are
    // shifted to keep the remainder in [0, ns_per_day). For example, 12345 ns plus -1 minute gives
    // days = -1 and 86,340e9 + 12345 ns.
    const std::int64_t days = ns >= 0 ? ns / ns_per_day : -((-ns + ns_per_day - 1) / ns_per_day);
    return {epoch.days + days, ns - days * ns_per_day};
}

struct Fixture {
    // satnums[i] and records[i] describe the same satellite, and the two vectors always grow
    // together.
    std::vector<int> satnums;
    std::vector<gp::GpRecord> records;
};

// Every verification case whose initialisation succeeds, optionally at one common epoch.
Fixture records(std::optional<double> common_epoch = std::nullopt) {
    Fixture f;
    // Only the first case for each catalogue number is kept; later cases of the same satellite are
    // skipped.
    std::set<int> seen;
    for (auto c : test::read_cases()) {
        if (!seen.insert(c.satnum).second) continue;
        // The epoch is overwritten before initialisation, so the record is built at the common
        // epoch.
        if (common_epoch) c.elements.epoch = *common_epoch;
        // Cases whose initialisation fails are dropped, so an index into f need not match a case's
        // position in the verification list.
        if (auto r = gp::initialize(c.elements)) {
            f.satnums.push_back(c.satnum);
            f.records.push_back(*r);
        }
    }
    return f;
}

// std::get throws if the outcome holds an error, which fails the test at the call site.
const BatchStateList& states_of(const BatchSGP4Result& r) { return std::get<BatchStateList>(r.outcome); }

TEST(BatchSGP4, MatchesThePublishedRows) {
    const Fixture f = records();
    const auto rows = test::read_reference_rows();
    // The nonzero nanosecond part exercises the carry in plus_minutes.
    const UtcTime epoch{53000, 12345};
    for (std::size_t s = 0; s < f.records.size(); ++s) {
        std::vector<UtcTime> grid;
        // Each grid time is the epoch plus the row's tsince, so the batch must recover tsince from
        // the difference of the two times.
        for (const auto& row : rows.at(f.satnums[s])) grid.push_back(plus_minutes(epoch, row.tsince));
        const BatchSGP4Input input{std::to_string(f.satnums[s]), &f.records[s], epoch};
        // A batch of one satellite, built from a span over a single input.
        const BatchSGP4 batch(std::span(&input, 1));
        const auto result = batch.propagate_grid(grid, parallel::DevicePreference::CPU);
        ASSERT_EQ(result.size(), 1u);
        const auto& states = states_of(result[0]);
        ASSERT_EQ(states.size(), grid.size()) << f.satnums[s];
        for (std::size_t k = 0; k < grid.size(); ++k) {
            const auto& row = rows.at(f.satnums[s])[k];
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(states[k].position[i], row.position[i], 1e-6) << f.satnums[s] << " at " << row.tsince;
                EXPECT_NEAR(states[k].velocity[i], row.velocity[i], 2e-9) << f.satnums[s] << " at " << row.tsince;
            }
        }
    }
}

TEST(BatchSGP4, FailuresAtTheExpectedMinutes) {
    const Fixture f = records();
    const UtcTime epoch{53000, 0};
    for (const auto& expected : test::read_expected_errors()) {
        const auto it = std::find(f.satnums.begin(), f.satnums.end(), expected.satnum);
        if (it == f.satnums.end()) continue;  // its initialisation fails
        const auto s = static_cast<std::size_t>(it - f.satnums.begin());
        const BatchSGP4Input input{"x", &f.records[s], epoch};
        const BatchSGP4 batch(std::span(&input, 1));
        // Only the minute before the failure and the failure minute are propagated; the failure at
        // the second epoch is enough to fail the whole satellite.
        const std::vector<UtcTime> grid{plus_minutes(epoch, expected.tsince - 1.0), plus_minutes(epoch, expected.tsince)};
        const auto result = batch.propagate_grid(grid, parallel::DevicePreference::CPU);
        // A radius below one Earth radius fails the satellite as it fails the single evaluation;
        // any other code fails it with what the single evaluation says of that code.
        const auto& error = std::get<PropagationError>(result[0].outcome);
        // For code 6 the batch reports a decay with its own message instead of the single
        // evaluation's text.
        if (expected.code == 6) {
            EXPECT_EQ(error.kind(), PropagationErrorKind::SatelliteDecayed) << expected.satnum;
            EXPECT_EQ(error.message(), "produced a decayed state with radius below one Earth radius");
        } else {
            // The record is copied because gp::propagate writes its error code into the record it
            // is given, so f stays untouched for later cases.
            gp::GpRecord single = f.records[s];
            const auto state = gp::propagate(single, expected.tsince);
            ASSERT_FALSE(state) << expected.satnum;
            EXPECT_EQ(single.error, expected.code) << expected.satnum;
            EXPECT_EQ(error.kind(), PropagationErrorKind::InvalidSGP4State) << expected.satnum;
            EXPECT_EQ(error.message(), state.error().message()) << expected.satnum;
        }
    }
}

// All cases at one common epoch, so that one grid spans every regime: negative times
// (resonance restarts), Lyddane's branch, decays and model failures.
struct CommonEpochRun {
    // f is declared before inputs, so it is built first and inputs can point into its records.
    Fixture f = records(20000.3);
    // 25,920e9 ns is 0.3 of a day.
    UtcTime epoch{53281, 25'920'000'000'000};
    std::vector<BatchSGP4Input> inputs;
    std::vector<UtcTime> grid;

    CommonEpochRun() {
        for (std::size_t s = 0; s < f.records.size(); ++s) {
            inputs.push_back({std::to_string(f.satnums[s]), &f.records[s], epoch});
        }
        // From -1440 to 4317.5 minutes in steps of 17.5, this gives 330 epochs; 17.5 is exact in
        // binary, so the running sum does not drift.
        for (double m = -1440.0; m <= 4320.0; m += 17.5) grid.push_back(plus_minutes(epoch, m));
    }
    // A copy would leave its inputs pointing into the original object's f.
    CommonEpochRun(const CommonEpochRun&) = delete;  // inputs point into f
};

TEST(BatchSGP4, EqualsTheSingleEvaluation) {
    const CommonEpochRun run;
    // Binds f, epoch, inputs and grid in declaration order.
    const auto& [f, epoch, inputs, grid] = run;
    const BatchSGP4 batch(inputs);
    const auto results = batch.propagate_grid(grid, parallel::DevicePreference::CPU);
    double worst = 0.0;
    std::size_t compared = 0;
    for (std::size_t s = 0; s < f.records.size(); ++s) {
        gp::GpRecord single = f.records[s];
        // This pointer is null when the batch failed this satellite.
        const auto* states = std::get_if<BatchStateList>(&results[s].outcome);
        if (states) ASSERT_EQ(states->size(), grid.size());
        std::optional<PropagationError> first_failure;
        for (std::uint32_t k = 0; k < grid.size(); ++k) {
            const auto state = gp::propagate(single, minutes_between(epoch, grid[k]));
            if (state) {
                // States from before a failure are compared only when the batch returned states at
                // all.
                if (!states) continue;
                // 3e-10 km, or 20 units in the last place of the radius beyond 100,000 km (highly
                // eccentric orbits near apogee amplify rounding differences of the two orderings).
                const double radius = std::hypot(state->position[0], state->position[1], state->position[2]);
                // Below 100,000 km the position tolerance is 3e-10 km; at 300,000 km the scale is
                // 3, so differences up to 9e-10 km pass.
                const double scale = std::max(1.0, radius / 1e5);
                for (int i = 0; i < 3; ++i) {
                    const double d = std::fabs((*states)[k].position[i] - state->position[i]) / scale;
                    worst = std::max(worst, d);
                    EXPECT_NEAR((*states)[k].velocity[i], state->velocity[i], 1e-12);
                }
                ++compared;
            } else if (!first_failure) {
                first_failure = state.error();
            }
        }
        // Any failure, a decay included, fails the satellite with its first failure.
        EXPECT_EQ(first_failure.has_value(), states == nullptr) << f.satnums[s];
        if (first_failure) {
            const auto& error = std::get<PropagationError>(results[s].outcome);
            // The kind and message must be those of the earliest failing time, not of a later one.
            EXPECT_EQ(error.kind(), first_failure->kind()) << f.satnums[s];
            EXPECT_EQ(error.message(), first_failure->message()) << f.satnums[s];
        }
    }
    EXPECT_LT(worst, 3e-10);
    // This guards against a run that passes only because few states were compared.
    EXPECT_GT(compared, 5000u);
}

TEST(BatchSGP4, PartitionKeepsNonResonantRowsFirst) {
    const Fixture f = records();
    const auto pick = [&](int satnum) { return &f.records[std::find(f.satnums.begin(), f.satnums.end(), satnum) - f.satnums.begin()]; };
    // 9880 is resonant (12 h), 4632 non-resonant deep space, 5 near-earth... 5 is
    // deep space too (225 min+), so use 88888 for near earth.
    ASSERT_NE(pick(9880)->irez, 0);
    ASSERT_EQ(pick(4632)->method, 'd');
    ASSERT_EQ(pick(4632)->irez, 0);
    ASSERT_EQ(pick(88888)->method, 'n');
    const std::vector<BatchSGP4Input> inputs{
        {"r0", pick(9880), {}}, {"n1", pick(4632), {}}, {"r2", pick(8195), {}}, {"n3", pick(4632), {}}, {"ne", pick(88888), {}}};
    const BatchSGP4 batch(inputs);
    // The deep-space rows put the non-resonant inputs 1 and 3 first, then the resonant inputs 0
    // and 2, each group in input order; the near-earth input 4 goes to its own block.
    EXPECT_EQ(batch.deep_space_indices, (std::vector<std::size_t>{1, 3, 0, 2}));
    EXPECT_EQ(batch.near_earth_indices, (std::vector<std::size_t>{4}));
    // This equals the number of non-resonant rows at the front of the deep-space block.
    EXPECT_EQ(batch.non_resonant_count, 2u);
    EXPECT_EQ(batch.deep_space.rows, 4u);
    // Row 2 of the deep-space block is input 0, so it carries 9880's irez.
    EXPECT_EQ(batch.deep_space.irez[2], pick(9880)->irez);
    // Identifiers stay in input order, whatever the partition does.
    EXPECT_EQ(batch.satellite_ids, (std::vector<std::string>{"r0", "n1", "r2", "n3", "ne"}));
}

TEST(BatchSGP4, EmptyBatchAndMissingRecords) {
    const BatchSGP4 empty(std::span<const BatchSGP4Input>{});
    EXPECT_EQ(empty.near_earth.rows + empty.deep_space.rows, 0u);
    // An empty batch returns no results, even for a non-empty grid.
    EXPECT_TRUE(empty.propagate_grid(std::vector<UtcTime>{{53000, 0}}, parallel::DevicePreference::CPU).empty());

    const Fixture f = records();
    // A null record fails only its own satellite; the other one still yields one state per epoch.
    const std::vector<BatchSGP4Input> inputs{{"none", nullptr, {}}, {"ok", &f.records.back(), {53000, 0}}};
    const BatchSGP4 batch(inputs);
    const auto result = batch.propagate_grid(std::vector<UtcTime>{{53000, 0}}, parallel::DevicePreference::CPU);
    EXPECT_EQ(std::get<PropagationError>(result[0].outcome).message(),
              "Satellite none has neither a TLE nor a Cartesian state");
    EXPECT_EQ(states_of(result[1]).size(), 1u);
}

TEST(BatchSGP4, DeviceChoiceWithoutAGpu) {
    const Fixture f = records();
    const auto pick = [&](int satnum) { return &f.records[std::find(f.satnums.begin(), f.satnums.end(), satnum) - f.satnums.begin()]; };
    const std::vector<BatchSGP4Input> inputs{{"near", pick(88888), {53000, 0}}, {"deep", pick(9880), {53000, 0}}};
    const BatchSGP4 batch(inputs);
    const std::vector<UtcTime> grid{{53000, 0}, {53000, 60'000'000'000}};
    // With the GPU preference and no adapter, the run returns errors instead of CPU states.
    const auto gpu = batch.propagate_grid(grid, parallel::DevicePreference::GPU);
    // No adapter serves this process: the near-earth row's failure names why.
    const auto& near = std::get<PropagationError>(gpu[0].outcome);
    EXPECT_EQ(near.kind(), PropagationErrorKind::GpuUnavailable);
    EXPECT_TRUE(near.message().starts_with("No GPU is available for propagation: ")) << near.message();
    // The deep-space row fails with a different message from the near-earth row.
    EXPECT_EQ(std::get<PropagationError>(gpu[1].outcome).message(),
              "GPU propagation does not support SGP4 GPU did not handle this satellite subset");
    const auto cpu = batch.propagate_grid(grid, parallel::DevicePreference::CPU);
    const auto automatic = batch.propagate_grid(grid, parallel::DevicePreference::Auto);
    for (std::size_t s = 0; s < 2; ++s) {
        ASSERT_EQ(states_of(cpu[s]).size(), 2u);
        // Auto gives the same positions as CPU here, bit for bit.
        EXPECT_EQ(states_of(cpu[s])[1].position, states_of(automatic[s])[1].position);
    }
}

// How the rows are cut into work items depends on the worker count; a row's states must not
// depend on the rows it is evaluated with, so that results are identical on any number of workers.
TEST(BatchSGP4, RowStatesDoNotDependOnTheirNeighbours) {
    const CommonEpochRun run;
    const auto& grid = run.grid;
    const BatchSGP4 batch(run.inputs);
    // One empty optional per epoch means no epoch setup has failed.
    const std::vector<std::optional<std::string>> no_failures(grid.size());
    const BatchSGP4ChunkContext context{grid, no_failures, batch.epochs, batch.catalogue_numbers};
    for (const bool deep : {false, true}) {
        const SGP4Columns& block = deep ? batch.deep_space : batch.near_earth;
        const auto& indices = deep ? batch.deep_space_indices : batch.near_earth_indices;
        ASSERT_GT(block.rows, 2u);
        // The whole block runs as a single chunk, carrying each row's input index.
        const auto together = propagate_chunk({block.slice(0, block.rows), indices, deep}, context);
        for (std::size_t r = 0; r < block.rows; ++r) {
            // Each row runs again as a chunk of its own, keeping its original input index.
            const auto alone = propagate_chunk({block.slice(r, r + 1), {indices[r]}, deep}, context);
            const BatchSample* a = alone.states.share_row(0).get();
            const BatchSample* t = together.states.share_row(r).get();
            // memcmp compares bytes, so NaNs in failed samples count as equal where == would not,
            // and any rounding difference shows up.
            EXPECT_EQ(std::memcmp(a, t, grid.size() * sizeof(BatchSample)), 0) << "row " << r << (deep ? " deep" : "");
        }
    }
}

TEST(BatchSGP4, FailedEpochSetupFailsOnlyThatEpoch) {
    const Fixture f = records();
    std::vector<BatchSGP4Input> inputs;
    for (std::size_t s = 0; s < 3; ++s) inputs.push_back({std::to_string(s), &f.records[s], {53000, 0}});
    const BatchSGP4 batch(inputs);
    const std::vector<UtcTime> grid{{53000, 0}, {53000, 1}, {53000, 2}};
    const std::vector<std::optional<std::string>> failures{std::nullopt, std::string("failed to convert epoch to UTC"),
                                                           std::nullopt};
    // propagate_grid fails every satellite with the failed epoch's message, even though the other
    // epochs were fine.
    const auto result = batch.propagate_grid(grid, parallel::DevicePreference::CPU, failures);
    for (const auto& r : result) {
        EXPECT_EQ(std::get<PropagationError>(r.outcome).message(), "failed to convert epoch to UTC");
    }

    // The kernel itself keeps the other epochs' states and reports each row's first failure.
    BatchSGP4Chunk chunk{batch.near_earth.rows ? batch.near_earth.slice(0, batch.near_earth.rows)
                                               : batch.deep_space.slice(0, batch.deep_space.rows),
                         batch.near_earth.rows ? batch.near_earth_indices : batch.deep_space_indices,
                         batch.near_earth.rows == 0};
    // An engaged optional marks a failed epoch even when its text is empty: epochs 0 and 2 fail
    // and epoch 1 does not.
    const std::vector<std::optional<std::string>> unnamed{std::string(), std::nullopt, std::string()};
    // The context is given no catalogue numbers, so that member keeps its default.
    const auto out = propagate_chunk(std::move(chunk), {grid, unnamed, batch.epochs});
    ASSERT_EQ(out.errors.size(), out.positions.size());
    for (std::size_t r = 0; r < out.positions.size(); ++r) {
        // Empty failure text makes the kernel report a generic message.
        EXPECT_EQ(out.errors[r].message, "epoch setup failed");
        EXPECT_EQ(out.errors[r].position, out.positions[r]);
        const auto row = out.states.share_row(r);
        // Failed epochs leave NaN in the row, while the good epoch between them still holds a
        // finite state.
        EXPECT_TRUE(std::isnan(row.get()[0].position[0]));
        EXPECT_TRUE(std::isfinite(row.get()[1].position[0]));
        EXPECT_TRUE(std::isnan(row.get()[2].velocity[2]));
    }
}

TEST(BatchSGP4, RunThatCannotFitIsRefusedUpFront) {
    const Fixture f = records();
    const std::vector<BatchSGP4Input> inputs{{"a", &f.records[0], {53000, 0}}, {"b", &f.records[1], {53000, 0}}};
    const BatchSGP4 batch(inputs);
    // Each state as large as a petabyte: no machine holds two.
    const auto result = batch.propagate_grid(std::vector<UtcTime>{{53000, 0}}, parallel::DevicePreference::CPU, {}, {},
                                             std::size_t{1} << 50);
    for (const auto& r : result) {
        const auto& error = std::get<PropagationError>(r.outcome);
        EXPECT_EQ(error.kind(), PropagationErrorKind::Generic);
        // 2 satellites x 1 epoch x 2^50 bytes is 2^51 bytes, and 2^51 / 2^30 = 2,097,152 GiB.
        EXPECT_NE(error.message().find("BatchSGP4 run of 2 satellites x 1 epochs needs 2097152.00 GiB"),
                  std::string::npos)
            << error.message();
        EXPECT_NE(error.message().find("propagate fewer satellites or epochs at a time"), std::string::npos);
    }
}

// An ephemeris keeps its row's buffer alive: one kernel block of rows, never the whole item.
TEST(BatchSGP4, RowsShareTheirBufferWithinOneBlockOnly) {
    // This makes three kernel blocks, the last holding one row.
    const std::size_t rows = 2 * kernel_block_rows + 1;
    BatchStates states(rows, 5);
    const auto same_buffer = [&](std::size_t a, std::size_t b) {
        const auto x = states.share_row(a), y = states.share_row(b);
        // Neither pointer orders before the other only when both share one control block, that is,
        // when they own the same buffer.
        return !x.owner_before(y) && !y.owner_before(x);
    };
    EXPECT_TRUE(same_buffer(0, kernel_block_rows - 1));
    EXPECT_FALSE(same_buffer(kernel_block_rows - 1, kernel_block_rows));
    EXPECT_TRUE(same_buffer(2 * kernel_block_rows, rows - 1));
    // Rows do not overlap, and each starts on a cache line.
    for (std::size_t r = 0; r < rows; ++r) {
        // Each row's address must be a multiple of 64.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(states.row(r)) % 64, 0u) << r;
        // Within a block, consecutive rows are at least five samples apart, the row length; rows
        // on either side of a block boundary lie in different buffers and are not compared.
        if (r % kernel_block_rows != 0) EXPECT_GE(states.row(r) - states.row(r - 1), 5) << r;
    }
}

TEST(SGP4Columns, SliceCopiesRowsAndZeroesWorkingColumns) {
    const Fixture f = records();
    std::vector<const gp::GpRecord*> pointers;
    for (const auto& r : f.records) pointers.push_back(&r);
    SGP4Columns block = SGP4Columns::from_records(pointers);
    EXPECT_EQ(block.rows, f.records.size());
    EXPECT_EQ(block.mo[3], f.records[3].mo);
    EXPECT_EQ(block.xke[3], f.records[3].xke_);
    // These two columns get nonzero values to show that slice does not copy them.
    block.x.assign(block.rows, 5.0);
    block.error_code.assign(block.rows, 3);
    const SGP4Columns copy = block.slice(0, block.rows);
    EXPECT_EQ(copy.x, std::vector<double>(block.rows, 0.0));
    EXPECT_EQ(copy.error_code, std::vector<std::int32_t>(block.rows, 0));
    // Other columns, such as nodeo, are copied unchanged.
    EXPECT_EQ(copy.nodeo, block.nodeo);
    const SGP4Columns part = block.slice(2, 5);
    EXPECT_EQ(part.rows, 3u);
    // slice(2, 5) takes rows 2, 3 and 4, so row 0 of the part is row 2 of the block.
    EXPECT_EQ(part.ecco[0], block.ecco[2]);
    EXPECT_EQ(block.slice(4, 4).rows, 0u);
    // An empty slice has empty columns, not zero-filled ones.
    EXPECT_TRUE(block.slice(4, 4).mo.empty());
    // A begin after the end, or an end past rows, throws instead of being clamped.
    EXPECT_THROW((void)block.slice(5, 4), std::out_of_range);
    EXPECT_THROW((void)block.slice(0, block.rows + 1), std::out_of_range);
}

TEST(BatchSGP4, MinutesBetweenEpochs) {
    // Two times one day apart are exactly 1440 minutes apart.
    EXPECT_EQ(minutes_between({100, 0}, {101, 0}), 1440.0);
    EXPECT_LT(minutes_between({100, 0}, {99, ns_per_day - 1}), 0.0);
    // One nanosecond earlier is -1e-9 / 60 minutes, so the day and nanosecond parts are combined
    // with their signs.
    EXPECT_NEAR(minutes_between({100, 0}, {99, ns_per_day - 1}), -1e-9 / 60.0, 1e-12);
    EXPECT_EQ(minutes_between({0, 0}, {std::numeric_limits<std::int64_t>::max() / 2, 0}),
              static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 60.0);
}

}  // namespace
}  // namespace tarvelo::propagation
