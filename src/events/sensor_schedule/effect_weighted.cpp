/*
 * Optimizes the soft band by simulated annealing over candidate orders, scoring an order by the
 * weight its greedy placement achieves. A seed is hashed from the sensors, candidates and search
 * options, and chain k swaps positions at random from seed XOR k. Chains run in batches on the
 * worker pool, and the best chain replaces the input only with a strictly greater total.
 */
#include "events/sensor_schedule/effect_weighted.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "parallel/long_call.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::events {
namespace {

constexpr std::uint64_t GOLDEN = math::SplitMix64::gamma;
constexpr std::uint64_t SEED_START = 0x243f6a8885a308d3ULL;  // the first hexadecimal digits of pi

// The exact bit pattern, so the seed tells apart any two distinct doubles, 0.0 and -0.0 included.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

struct SeedState {
    std::uint64_t state = SEED_START;
    void absorb(std::uint64_t v) { state = math::SplitMix64::mix(state + GOLDEN + v); }
    void absorb_text(const std::string& text) {
        // The length goes in first, so the texts "ab" then "c" and "a" then "bc" feed different
        // sequences.
        absorb(text.size());
        for (const char c : text) absorb(static_cast<unsigned char>(c));
    }
};

// Each kind but GridSearch mixes in its own tag, so equal parameters of different kinds do not
// collide, and a Sample with a revisit interval differs from one without.
std::uint64_t task_type_value(const SensorTaskType& type) {
    const auto secs = [](const time::TimeSpan& s) { return bits(s.in_seconds()); };
    switch (type.kind()) {
        case SensorTaskKind::Sample: {
            const auto& revisit = std::get<TaskSample>(type.variant).revisit_interval;
            return revisit ? math::SplitMix64::mix(GOLDEN + secs(*revisit) + 1) : math::SplitMix64::mix(GOLDEN + 1);
        }
        case SensorTaskKind::Dwell: {
            const auto& dwell = std::get<TaskDwell>(type.variant);
            const std::uint64_t r = dwell.revisit_interval ? secs(*dwell.revisit_interval) : 0;
            return math::SplitMix64::mix(math::SplitMix64::mix(GOLDEN + secs(dwell.duration) + 2) + GOLDEN + r);
        }
        case SensorTaskKind::TimeSearch:
            return math::SplitMix64::mix(GOLDEN + secs(std::get<TaskTimeSearch>(type.variant).window) + 3);
        case SensorTaskKind::GridSearch: return 4;
        case SensorTaskKind::Resolve:
            return math::SplitMix64::mix(GOLDEN + bits(std::get<TaskResolve>(type.variant).minimum_separation) + 5);
    }
    return 0;
}

// The score of an order: the summed weights of the items placed, in placement order.
double score(const SoftBandContext& soft, const std::vector<std::size_t>& order) {
    double total = 0.0;
    for (const SoftPlacement& p : place_in_order(soft, order)) total += soft.candidates[p.candidate]->task.effect_weight;
    return total;
}

}  // namespace

std::uint64_t effect_weighted_seed(const SoftBandContext& soft, const SensorSchedulingOptions& options) {
    SeedState seed;
    for (const CollectingSensor& entry : soft.context->sensors) seed.absorb_text(entry.sensor->id);
    for (const DemandTask* d : soft.candidates) {
        seed.absorb_text(d->task.target->id);
        seed.absorb(d->task.priority);
        seed.absorb(bits(d->task.effect_weight));
        seed.absorb(task_type_value(d->task.task_type));
        // An absent occurrence index absorbs the largest uint64, so it differs from index 0.
        seed.absorb(d->task.occurrence_index ? *d->task.occurrence_index : std::numeric_limits<std::uint64_t>::max());
    }
    // The chain count is not absorbed: raising effect_weighted_chains keeps the seeds of chains
    // already run, since chain k uses seed XOR k.
    seed.absorb(options.hard_band_cutoff);
    seed.absorb(options.local_search_pass_cap);
    seed.absorb(static_cast<std::uint64_t>(options.slot_selection_heuristic));
    seed.absorb(static_cast<std::uint64_t>(SensorOptimizer::EffectWeighted));
    return seed.state;
}

// For example, 5 items give 120, raised to 256; 50 give 1200; 100 give 2400, capped at 2048. Below
// two items no swap of distinct positions exists.
std::size_t annealing_iterations(std::size_t n) {
    if (n < 2) return 0;
    return std::clamp<std::size_t>(24 * n, 256, 2048);
}

GreedySchedule effect_weighted_chain(const SoftBandContext& soft, std::uint64_t seed, const GreedySchedule& input,
                                     std::uint64_t k) {
    const std::size_t n = soft.candidates.size();
    math::SplitMix64 rng{seed ^ k};
    std::vector<std::size_t> current(n);
    for (std::size_t i = 0; i < n; ++i) current[i] = i;
    double current_score = score(soft, current);
    // `best` starts at the candidates' own order and only rises, so a chain never returns an order
    // scoring below it.
    std::vector<std::size_t> best = current;
    double best_score = current_score;
    const std::size_t iterations = annealing_iterations(n);
    if (iterations > 0) {
        double t0 = 1.0;
        // t0 is at least 1 and at least the heaviest weight. At the first iteration, losing the
        // heaviest weight w = t0 is accepted with probability e^-1, about 0.37.
        for (const DemandTask* d : soft.candidates) t0 = std::fmax(t0, d->task.effect_weight);
        for (std::size_t i = 0; i < iterations; ++i) {
            parallel::checkpoint(static_cast<double>(i) / static_cast<double>(iterations));
            const std::size_t a = rng.next() % n;
            const std::size_t b = rng.next() % n;
            // When both draws agree the next position is used, so every swap moves two items; n is
            // at least 2 here.
            const std::size_t j = a != b ? b : (b + 1) % n;
            std::vector<std::size_t> candidate = current;
            std::swap(candidate[a], candidate[j]);
            const double s = score(soft, candidate);
            const double delta = s - current_score;
            bool accept = delta >= 0.0;
            if (!accept) {
                // Falls linearly from t0 to t0 / iterations at the last step and never reaches
                // zero, so the division stays finite.
                const double temperature = t0 * (1.0 - static_cast<double>(i) / static_cast<double>(iterations));
                accept = std::exp(delta / temperature) > rng.uniform();
            }
            if (!accept) continue;
            current = std::move(candidate);
            current_score = s;
            // `current` may worsen, so the best order seen is kept apart.
            if (s > best_score) {
                best = current;
                best_score = s;
            }
        }
    }
    return rebuild_soft_band(soft, input, place_in_order(soft, best));
}

GreedySchedule effect_weighted(GreedySchedule input, const SoftBandContext& soft) {
    const std::uint64_t seed = effect_weighted_seed(soft, soft.context->options);
    const std::uint64_t chains = std::max<std::uint64_t>(soft.context->options.effect_weighted_chains, 1);
    // Batches of one chain per worker, each reduced in chain order before the next starts: the
    // result is that of the sequential reduction, and only one batch is held at a time.
    const std::uint64_t batch = std::max<std::uint64_t>(parallel::get_thread_count(), 1);
    std::optional<GreedySchedule> best;
    double best_total = 0.0;
    // For example, 10 chains on 4 workers run as batches of chains 0-3, 4-7 and 8-9.
    for (std::uint64_t first = 0; first < chains; first += batch) {
        const std::uint64_t count = std::min(batch, chains - first);
        auto results = parallel::parallel_map<GreedySchedule>(static_cast<std::size_t>(count), [&](std::size_t i) {
            return effect_weighted_chain(soft, seed, input, first + i);
        });
        for (GreedySchedule& result : results) {
            const double total = total_effect_weight(result.looks);
            // Strict `>`: on a tie the chain met first in the reduction stays.
            if (!best || total > best_total) {
                best = std::move(result);
                best_total = total;
            }
        }
    }
    if (!best)
        throw std::logic_error(
            "internal error: entered unreachable code: effect_weighted_chains clamps to >= 1, so at least one chain runs");
    if (best_total > total_effect_weight(input.looks)) return std::move(*best);
    return input;
}

}  // namespace tarvelo::events
