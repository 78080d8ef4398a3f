/*
 * Keeps, per propagator, two tables of integration rows (states and accumulators) for each time
 * direction, extends them by Mode 1 integration steps and evaluates an offset by Mode 2
 * interpolation between the rows that bracket it. Installed tables are shared const caches; an
 * advance copies them into thread-local working tables, steps until the last row's |time| reaches
 * the target, then installs fresh windowed copies. state_at_offset tries the installed rows first,
 * then windowed advances, then a plain advance. The row cap derives from a byte budget read once
 * from the environment, configuration or physical memory.
 */
#include "propagation/xp/xp_state.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "common/environment.hpp"
#include "config/config.hpp"
#include "parallel/long_call.hpp"
#include "propagation/xp/construction.hpp"

namespace tarvelo::propagation {

using xp::require;

namespace {

// The per-row price when the byte budget becomes a row cap; e.g. a 1 GiB budget gives 818,400
// rows.
constexpr std::uint64_t BYTES_PER_ROW = 1312;  // 4 tables x 41 values x 8 bytes
// Bounds advance_windowed's passes, so hops that never reach the target still end.
constexpr long WINDOWED_PASS_CAP = 10'000'001;

PropagationError xp_error(std::string text) {
    return PropagationError::with_text(PropagationErrorKind::InvalidXPState, std::move(text));
}

// Falls back to 1 GiB when sysconf cannot report memory; e.g. 8 GiB of RAM gives a 1 GiB budget.
std::uint64_t machine_budget() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return std::uint64_t{1} << 30;
    // An eighth: a table may hold twice its rows while it grows.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 8;
}

// A table holding exactly one row numbered 1: the first 41 values, zeros after (the one-row window
// of a freshly seeded cache, built without the seeded cache's spare rows).
std::shared_ptr<const xp::XpRowCache> one_row_cache(std::span<const double> values) {
    // Row numbered 1 lands in slot 0 because row_offset is -1 and row_in_place reads slot row +
    // offset.
    auto view = std::make_shared<xp::XpRowCache>();
    view->storage.assign(xp::XP_ROW_LEN, 0.0);
    std::copy_n(values.begin(), std::min(values.size(), xp::XP_ROW_LEN), view->storage.begin());
    view->first_row = 1;
    view->last_row = 1;
    view->rows_allocated = 1;
    view->row_offset = -1;
    return view;
}

std::int64_t installed_count(const xp::XpRowCache& cache) {
    // An empty window counts 0; otherwise the inclusive span, e.g. rows 1 to 5 give 5.
    return cache.empty_window() ? 0 : cache.last_row - cache.first_row + 1;
}

xp::XpRow row_at(const xp::XpRowCache& cache, std::int64_t row) {
    // A row outside the window stops the process instead of yielding an empty row.
    auto r = xp::retrieveintegdata(row, cache);
    require(r.has_value(), "row_at: a counted row lies inside its cache");
    return *r;
}

// A counted row, read in place.
std::span<const double> row_in_place(const xp::XpRowCache& cache, std::int64_t row) {
    // Row r sits at slot r + row_offset with stride values each; the check rejects a slot outside
    // storage before the span is made.
    const std::int64_t slot = row + cache.row_offset;
    require(cache.stride == xp::XP_ROW_LEN && slot >= 0 &&
                static_cast<std::size_t>(slot + 1) * cache.stride <= cache.storage.size(),
            "row_in_place: a counted row lies inside its cache");
    return std::span<const double>(cache.storage).subspan(static_cast<std::size_t>(slot) * cache.stride, cache.stride);
}

// The time (value 12) of a counted row.
double row_time(const xp::XpRowCache& cache, std::int64_t row) {
    return row_in_place(cache, row)[12];
}

// The working copies of one advance. They live per thread and keep their storage between advances, so
// that an advance appends to spare rows instead of growing a fresh copy of the window.
struct WorkingTables {
    // After an advance, working storage above 4096 rows is dropped, so one long run does not keep
    // its memory in every thread.
    static constexpr std::size_t KEPT_VALUES = 4096 * xp::XP_ROW_LEN;  // storage kept for the next advance
    xp::XpRowCache states, accums;

    void trim() {
        for (auto* cache : {&states, &accums})
            if (cache->storage.size() > KEPT_VALUES) *cache = xp::XpRowCache{};
    }
};

WorkingTables& working_tables() {
    // One set per thread, so advances running on different threads never share working storage.
    thread_local WorkingTables tables;
    return tables;
}

// Loads a working copy of an installed table (rows numbered from 1) into `work` and returns its row count.
// Rows past the copied ones hold stale values; the advance stores each before it reads it.
std::int64_t load_working(xp::XpRowCache& work, const xp::XpRowCache& table, std::span<const double> reset_row) {
    // The fast copy needs a non-empty table numbered from 1 in the standard layout and a working
    // buffer already large enough; otherwise the working copy becomes the cache xp_cache_seed_row
    // builds from the table and reset_row, with that call's count.
    const std::int64_t count = installed_count(table);
    const auto values = static_cast<std::size_t>(count) * table.stride;
    if (count == 0 || table.first_row != 1 || table.row_offset != -1 || table.stride != xp::XP_ROW_LEN ||
        work.stride != table.stride || work.storage.size() < values) {
        auto seeded = xp::xp_cache_seed_row(table, reset_row);
        require(seeded.has_value(), "load_working: seeding a fresh cache cannot fail");
        work = std::move(seeded->first);
        return seeded->second;
    }
    std::copy_n(table.storage.begin(), values, work.storage.begin());
    work.first_row = 1;
    work.row_offset = -1;
    // The whole allocated storage becomes the window, so later saves can use the spare slots past
    // count.
    work.rows_allocated = static_cast<std::int64_t>(work.storage.size() / work.stride);
    work.last_row = work.rows_allocated;
    return count;
}

// The rows around offset t among rows 1 to count: the first row whose |time| reaches
// |t| and the row before it (row 1 twice at offset 0).
std::pair<std::int64_t, std::int64_t> bracket(const xp::XpRowCache& cache, std::int64_t count, double t) {
    if (xp::zero_exponent(t)) return {1, 1};
    const double target = std::fabs(t);
    std::int64_t lo = 1, hi = count;
    // Binary search on |time|, which relies on |time| growing with the row number; lo ends at the
    // first row reaching |t|, or at count if none does. E.g. times 0, 95, 190 and t = 100 give (2,
    // 3).
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (std::fabs(row_time(cache, mid)) >= target) hi = mid;
        else lo = mid + 1;
    }
    // max keeps the left row at 1 when row 1 already reaches |t|.
    return {std::max<std::int64_t>(lo - 1, 1), lo};
}

}  // namespace

std::uint64_t xp_cache_budget_bytes() {
    // Computed once per process: a well-formed environment value wins, then the configuration
    // value, then an eighth of physical memory.
    static const std::uint64_t budget = [] {
        if (const auto text = env::get("TARVELO_XP_CACHE_BUDGET_BYTES")) {
            std::uint64_t value = 0;
            const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
            // The end check rejects trailing text such as "1GB", which then falls through to the
            // configuration.
            if (ec == std::errc() && ptr == text->data() + text->size()) return value;
        }
        if (const auto* config = config::Config::get(); config && config->xp_cache_budget_bytes)
            return *config->xp_cache_budget_bytes;
        return machine_budget();
    }();
    return budget;
}

std::expected<XpState, PropagationError> XpState::create(const elements::TLE& tle) {
    auto built = xp::xp_construct(tle);
    if (!built) return std::unexpected(std::move(built.error()));
    XpState s;
    s.epoch_ = *tle.epoch.to_system(time::TimeSystem::UTC);  // construction converted it already
    s.initial_state_ = built->state;
    s.seed_ = built->seed;
    s.ls_mode_ = built->context.ls_mode;
    s.predictor_.epoch_ds50 = built->context.epoch_ds50;
    s.predictor_.rp_coeff = built->context.rp_coeff;
    s.bundle_.context_value = std::move(built->context);
    s.bundle_.callbacks.context = &s.bundle_.context_value;
    // Both directions start as one-row tables holding the initial state and the seed.
    s.forward_ = s.fresh_tables();
    s.backward_ = s.fresh_tables();
    return s;
}

XpState::Tables XpState::fresh_tables() const {
    return {one_row_cache(initial_state_), one_row_cache(seed_)};
}

// Drops one direction's grown rows; the other direction keeps its tables.
void XpState::reset_cache(bool forward) {
    (forward ? forward_ : backward_) = fresh_tables();
}

std::int64_t XpState::row_count(bool forward) const noexcept {
    return installed_count(*(forward ? forward_ : backward_).state_rows);
}

xp::XpRow XpState::state_row(bool forward, std::int64_t row) const {
    return row_at(*(forward ? forward_ : backward_).state_rows, row);
}

void XpState::adopt_backward_tables(const XpState& other) {
    // Shares the other state's backward tables; installed caches are const and an advance installs
    // new ones, so neither state changes rows the other reads.
    backward_ = other.backward_;
}

std::uint64_t XpState::row_cap() const {
    // An override of 0, or a budget below one row, still gives a cap of 1.
    if (row_cap_override) return std::max<std::uint64_t>(*row_cap_override, 1);
    return std::max<std::uint64_t>(xp_cache_budget_bytes() / BYTES_PER_ROW, 1);
}

// The left state row stays in its table; the others are copies that the predictor may write.
struct XpState::Bracket {
    std::int64_t left = 0;
    std::span<const double> left_state;
    xp::XpRow right_state{}, left_accum{}, right_accum{};
};

XpState::Bracket XpState::bracket_rows(const xp::XpRowCache& states, const xp::XpRowCache& accums,
                                       std::int64_t count, double t) {
    const auto [left, right] = bracket(states, count, t);
    Bracket rows{left, row_in_place(states, left)};
    std::ranges::copy(row_in_place(states, right), rows.right_state.begin());
    std::ranges::copy(row_in_place(accums, left), rows.left_accum.begin());
    std::ranges::copy(row_in_place(accums, right), rows.right_accum.begin());
    return rows;
}

xp::SandpredResult XpState::predict(Bracket& rows, double t, double h) {
    // Interpolation writes only values 20 to 26 of the right state row (at its node), which it never reads
    // back: the copies keep the installed tables untouched and serve a retry as they are.
    xp::SandpredArgs args;
    args.left_accum = rows.left_accum;
    args.right_accum = rows.right_accum;
    args.blend_first = blend_first_;
    args.blend_second = blend_second_;
    args.left_state = rows.left_state;
    args.right_state = rows.right_state;
    args.t_minutes = t;
    args.h = h;
    // Mode 2 interpolates between the two bracket rows instead of integrating a step.
    args.mode = 2;
    args.bundle = &bundle_.callbacks;
    args.context = &predictor_;
    args.ls_mode = ls_mode_;
    args.accumulate = true;
    // Only the Mode 2 call passes the luni-solar table; the Mode 1 step leaves that argument
    // unset.
    args.ls_table = luni_solar_table.get();
    return xp::sandpred(args);
}

std::optional<xp::SandpredResult> XpState::mode2_state(double t) {
    // Offset 0 uses the forward tables; negative offsets use the backward ones, whose times
    // decrease from the first row.
    const Tables& dir = t >= 0.0 ? forward_ : backward_;
    const std::int64_t count = installed_count(*dir.state_rows);
    if (count == 0) return std::nullopt;
    const double first_time = std::fabs(row_time(*dir.state_rows, 1));
    const double last_time = std::fabs(row_time(*dir.state_rows, count));
    const double target = std::fabs(t);
    // Only offsets within the stored |time| range are answered, so this never extrapolates; the
    // caller advances otherwise.
    if (target > last_time || target < first_time) return std::nullopt;
    Bracket rows = bracket_rows(*dir.state_rows, *dir.accum_rows, count, t);
    const double h = rows.right_state[12] - rows.left_state[12];
    auto result = predict(rows, t, h);
    // low_perigee 2 over an interval longer than 30 minutes: the same rows are interpolated again
    // with a 30-minute h of t's sign, kept only if that succeeds.
    if (result.status == 0 && result.low_perigee == 2 && std::fabs(h) > 30.0) {
        const auto retry = predict(rows, t, std::copysign(30.0, t));
        if (retry.status == 0) result = retry;
    }
    if (result.status != 0) return std::nullopt;
    return result;
}

namespace {

// Positions from Earth radii to km and velocities by the canonical unit; e.g. 1.1 ER becomes about
// 7015.95 km. The status carries low_perigee.
XpOutput scaled(const xp::SandpredResult& r) {
    XpOutput out;
    for (std::size_t k = 0; k < 3; ++k) {
        out.position[k] = r.position[k] * xp::EGM96_RE;
        out.velocity[k] = r.velocity[k] * xp::VELOCITY_UNIT_KM_S;
    }
    out.status = r.low_perigee;
    return out;
}

}  // namespace

std::expected<XpOutput, PropagationError> XpState::advance(double t) {
    const bool forward = t >= 0.0;
    // d is the sign applied to every step length, so backward tables step to earlier times.
    const double d = forward ? 1.0 : -1.0;
    Tables& dir = forward ? forward_ : backward_;
    const std::uint64_t cap = row_cap();
    WorkingTables& work = working_tables();
    xp::XpRowCache& states = work.states;
    xp::XpRowCache& accums = work.accums;
    std::int64_t count = load_working(states, *dir.state_rows, initial_state_);
    // The accumulator count is discarded; each step saves both tables at the same row number,
    // keeping the two counts equal.
    load_working(accums, *dir.accum_rows, seed_);
    const double target = std::fabs(t);
    const auto reached = [&] { return std::fabs(row_time(states, count)) >= target; };

    // One Mode 1 step of length d * s from the last row; 0 or an error code.
    const auto step = [&](double s) -> std::uint32_t {
        // 200 stops at the row cap and 201 rejects a step size that is not positive, normal and
        // finite, both before any integration.
        if (static_cast<std::uint64_t>(count) >= cap) return 200;
        if (!(s > 0.0 && std::isnormal(s) && std::isfinite(s))) return 201;
        const double h = d * s;
        xp::XpRow ls = row_at(states, count), la = row_at(accums, count);
        // The new rows start as copies of the last ones, so values the step does not write carry
        // over.
        xp::XpRow rs = ls, ra = la;
        xp::SandpredArgs args;
        args.left_accum = la;
        args.right_accum = ra;
        args.blend_first = blend_first_;
        args.blend_second = blend_second_;
        args.left_state = ls;
        args.right_state = rs;
        args.t_minutes = ls[12] + h;
        args.h = h;
        args.mode = 1;
        args.bundle = &bundle_.callbacks;
        args.context = &predictor_;
        args.ls_mode = ls_mode_;
        args.accumulate = true;
        const auto result = xp::sandpred(args);
        if (result.status != 0) return result.status;
        // The result fills the state row from value 0, then the radiation-pressure and drag values
        // held in the callbacks after the call go at 20 and 34 of both rows.
        std::copy(result.eqnx.begin(), result.eqnx.end(), rs.begin());
        const auto& cb = bundle_.callbacks;
        std::copy(cb.rp.begin(), cb.rp.end(), rs.begin() + 20);
        std::copy(cb.drag.begin(), cb.drag.end(), rs.begin() + 34);
        std::copy(cb.rp.begin(), cb.rp.end(), ra.begin() + 20);
        std::copy(cb.drag.begin(), cb.drag.end(), ra.begin() + 34);
        if (!std::isfinite(rs[12])) return 201;
        // A failed save into either table ends with 96; count grows only when both rows are
        // stored.
        if (!xp::saveintegdata(rs, count + 1, states) || !xp::saveintegdata(ra, count + 1, accums)) return 96;
        ++count;
        return 0;
    };
    const auto default_step = [&] {
        // Luni-solar mode 3 (periods of at least 1100 minutes) steps 95 minutes; otherwise two
        // periods, 4*pi/n, e.g. n = 0.0628 rad/min gives about 200 minutes.
        if (ls_mode_ == 3) return 95.0;
        return 4.0 * xp::PI / row_at(states, count)[0];
    };

    std::uint32_t code = 0;
    std::optional<XpOutput> output;
    while (code == 0 && !reached()) code = step(default_step());
    while (code == 0) {
        // The rows around t: the last two after stepping; inside a table that already
        // reached t, the bracketing pair, never an extrapolation from the last rows.
        Bracket rows = bracket_rows(states, accums, count, t);
        const double h = rows.right_state[12] - rows.left_state[12];
        const auto result = predict(rows, t, h);
        if (result.status != 0) {
            code = result.status;
            break;
        }
        if (result.low_perigee == 2 && std::fabs(h) > 30.0) {
            // Too coarse near a perigee inside the Earth: redo the last interval in 30-minute steps.
            count = rows.left;
            while (code == 0 && !reached()) code = step(30.0);
            continue;
        }
        output = scaled(result);
        break;
    }

    // Tables are installed before the error checks, so rows stepped before a failure stay in this
    // direction's tables for the next call.
    const auto install = [&](const xp::XpRowCache& cache) {
        auto view = std::make_shared<xp::XpRowCache>();
        xp::window_rows(*view, cache, count, window_rows);
        return std::shared_ptr<const xp::XpRowCache>(std::move(view));
    };
    dir = {install(states), install(accums)};
    // Trimming after install, since installing copies from the working tables.
    work.trim();

    // 200 is the row cap from step, reported with the budget and the cap in rows.
    if (code == 200)
        return std::unexpected(xp_error(fmt::format(
            "integration cache hit the {}-byte memory budget (~{} rows) reaching {:.0f} min from epoch; the epoch gap "
            "is too large for the budget. Use a fresher elset, or raise TARVELO_XP_CACHE_BUDGET_BYTES / configs.toml "
            "`xp_cache_budget_bytes`",
            xp_cache_budget_bytes(), cap, t)));
    // 201 is the non-finite or non-positive step size, or a non-finite row time.
    if (code == 201)
        return std::unexpected(
            xp_error("integration produced a non-finite step (degenerate mean motion); orbit may be decayed"));
    if (code != 0) return std::unexpected(xp_error(fmt::format("integration failed with error code {}", code)));
    if (!output) return std::unexpected(xp_error("integration did not produce a Mode 2 state"));
    return *output;
}

std::expected<std::optional<XpOutput>, PropagationError> XpState::advance_windowed(double t) {
    const bool forward = t >= 0.0;
    const double target = std::fabs(t);
    {
        const Tables& dir = forward ? forward_ : backward_;
        // An offset earlier than the first installed row cannot be reached by stepping onward from
        // it, so this direction restarts from the one-row tables.
        if (installed_count(*dir.state_rows) >= 1 && target < std::fabs(row_time(*dir.state_rows, 1)))
            reset_cache(forward);
    }
    double previous = -std::numeric_limits<double>::infinity();
    for (long pass = 0; pass < WINDOWED_PASS_CAP; ++pass) {
        const Tables& dir = forward ? forward_ : backward_;
        const xp::XpRow last = row_at(*dir.state_rows, installed_count(*dir.state_rows));
        const double reached = std::fabs(last[12]);
        // An empty optional tells the caller the rows now cover t and Mode 2 should read them.
        if (reached >= target) return std::optional<XpOutput>{};
        // Between passes the installed tables are whole: a long advance may stop here.
        parallel::checkpoint(reached / target);
        // Each pass must raise the reached |time|; a pass that does not, or a NaN, ends with the
        // stall error.
        if (!(reached > previous))
            return std::unexpected(xp_error(fmt::format(
                "XP integration stalled at {:.3f} min while advancing toward {:.3f} min (degenerate step size; orbit "
                "may be decayed)",
                reached, target)));
        previous = reached;
        const double n = last[0];
        // Hop per pass: 24320 minutes in mode 3 or with an unusable mean motion, else 256 double
        // periods, e.g. n = 0.0628 rad/min gives about 51,226 minutes.
        const double hop = (ls_mode_ == 3 || !(n > 0.0) || !std::isfinite(n))
                               ? 24320.0
                               : 256.0 * std::max(std::fabs(4.0 * xp::PI / n), 1e-9);
        double pass_target = reached + hop;
        // The last pass stops at t itself; a NaN sum uses t directly.
        pass_target = std::isnan(pass_target) ? target : std::min(target, pass_target);
        auto out = advance(std::copysign(pass_target, t));
        if (!out) return std::unexpected(std::move(out.error()));
        // Intermediate passes only grow and window the tables. A final pass with a nonzero status
        // falls through, and the next pass finds the target reached and returns empty.
        if (pass_target == target && out->status == 0) return std::optional<XpOutput>{*out};
    }
    return std::unexpected(xp_error("windowed cache advance exceeded the iteration cap"));
}

std::expected<XpOutput, PropagationError> XpState::state_at_offset(double t) {
    if (const auto hit = mode2_state(t)) return scaled(*hit);
    // Without a window, one advance keeps every row it steps.
    if (window_rows == NO_WINDOW) return advance(t);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second attempt restarts this direction from the one-row tables, since windowed rows
        // may not bracket t.
        if (attempt == 1) reset_cache(t >= 0.0);
        auto windowed = advance_windowed(t);
        if (!windowed) return std::unexpected(std::move(windowed.error()));
        if (*windowed) return **windowed;
        if (const auto hit = mode2_state(t)) return scaled(*hit);
    }
    // When neither attempt yields a state, a plain advance from the installed tables produces it
    // or its error.
    return advance(t);
}

}  // namespace tarvelo::propagation
