#pragma once
// The knots of an ephemeris, held in one of two forms:
// - records: one CartesianState per knot, as built by hand, read from files or integrated;
// - samples: a batch propagator's own output, position and velocity per knot (48 bytes,
//   shared with the buffer the propagator wrote) over an epoch grid and frame shared by every
//   arc of the run. A day of 20,000 arcs at one minute is then 1.4 GB, not 1.4 GB of samples
//   plus 3.5 GB of records copied from them.
// Reads answer the same CartesianState values in both forms (a sample has no acceleration).
// Any write (the non-const element access, iteration or the vector operations) first turns
// samples into records, so that a caller holding a writable table sees a plain vector.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "elements/cartesian_state.hpp"

namespace tarvelo::elements {

// One knot as a batch propagator writes it.
struct StateSample {
    std::array<double, 3> position;  // km
    std::array<double, 3> velocity;  // km/s
};

// The epochs and frame that the sampled arcs of one run share.
struct SampleGrid {
    std::vector<time::ModifiedJulianDate> epochs;
    frames::ReferenceFrame frame = frames::ReferenceFrame::TEME;
};

// Where knots are read from: records, or samples with their epochs and frame.
struct KnotSource {
    const CartesianState* records = nullptr;
    const StateSample* samples = nullptr;
    const time::ModifiedJulianDate* epochs = nullptr;
    frames::ReferenceFrame frame = frames::ReferenceFrame::TEME;

    [[nodiscard]] CartesianState at(std::size_t i) const {
        if (records) return records[i];
        const StateSample& s = samples[i];
        return {epochs[i], {s.position[0], s.position[1], s.position[2]},
                CartesianVector{s.velocity[0], s.velocity[1], s.velocity[2]}, std::nullopt, frame};
    }
    [[nodiscard]] const time::ModifiedJulianDate& epoch(std::size_t i) const {
        return records ? records[i].epoch : epochs[i];
    }
    [[nodiscard]] CartesianVector position(std::size_t i) const {
        if (records) return records[i].position;
        const auto& p = samples[i].position;
        return {p[0], p[1], p[2]};
    }
    [[nodiscard]] KnotSource advanced(std::size_t n) const {
        if (records) return {records + n};
        return {nullptr, samples + n, epochs + n, frame};
    }
};

// Reads knot by knot, each a CartesianState value.
class KnotIterator {
public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = CartesianState;
    using difference_type = std::ptrdiff_t;
    using reference = CartesianState;

    KnotIterator() = default;
    KnotIterator(KnotSource source, std::ptrdiff_t index) : source_(source), index_(index) {}

    [[nodiscard]] CartesianState operator*() const { return source_.at(static_cast<std::size_t>(index_)); }
    [[nodiscard]] CartesianState operator[](difference_type n) const { return *(*this + n); }
    KnotIterator& operator++() { return ++index_, *this; }
    KnotIterator operator++(int) { return {source_, index_++}; }
    KnotIterator& operator--() { return --index_, *this; }
    KnotIterator operator--(int) { return {source_, index_--}; }
    KnotIterator& operator+=(difference_type n) { return index_ += n, *this; }
    KnotIterator& operator-=(difference_type n) { return index_ -= n, *this; }
    friend KnotIterator operator+(KnotIterator it, difference_type n) { return it += n; }
    friend KnotIterator operator+(difference_type n, KnotIterator it) { return it += n; }
    friend KnotIterator operator-(KnotIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const KnotIterator& a, const KnotIterator& b) { return a.index_ - b.index_; }
    friend bool operator==(const KnotIterator& a, const KnotIterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const KnotIterator& a, const KnotIterator& b) { return a.index_ <=> b.index_; }

private:
    KnotSource source_;
    std::ptrdiff_t index_ = 0;
};

// A run of consecutive knots read in place, from a table in either form or from records.
class KnotSpan {
public:
    KnotSpan() = default;
    KnotSpan(KnotSource source, std::size_t count) : source_(source), count_(count) {}
    KnotSpan(std::span<const CartesianState> records) : source_{records.data()}, count_(records.size()) {}  // NOLINT
    KnotSpan(const std::vector<CartesianState>& records) : KnotSpan(std::span(records)) {}  // NOLINT

    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
    [[nodiscard]] CartesianState operator[](std::size_t i) const { return source_.at(i); }
    [[nodiscard]] CartesianState front() const { return source_.at(0); }
    [[nodiscard]] CartesianState back() const { return source_.at(count_ - 1); }
    [[nodiscard]] const time::ModifiedJulianDate& epoch(std::size_t i) const { return source_.epoch(i); }
    [[nodiscard]] CartesianVector position(std::size_t i) const { return source_.position(i); }
    [[nodiscard]] KnotIterator begin() const noexcept { return {source_, 0}; }
    [[nodiscard]] KnotIterator end() const noexcept { return {source_, static_cast<std::ptrdiff_t>(count_)}; }
    // Knots [offset, offset + count).
    [[nodiscard]] KnotSpan subspan(std::size_t offset, std::size_t count) const {
        return {source_.advanced(offset), count};
    }

private:
    KnotSource source_;
    std::size_t count_ = 0;
};

class EphemerisStates {
public:
    using const_iterator = KnotIterator;
    using value_type = CartesianState;
    using size_type = std::size_t;

    EphemerisStates() = default;
    EphemerisStates(std::vector<CartesianState> records) : records_(std::move(records)) {}  // NOLINT: a vector is a table
    EphemerisStates(std::initializer_list<CartesianState> records) : records_(records) {}
    // One sample per grid epoch, starting at `samples`, which the table keeps alive.
    EphemerisStates(std::shared_ptr<const StateSample> samples, std::shared_ptr<const SampleGrid> grid);

    // Reading, in either form.
    [[nodiscard]] bool holds_samples() const noexcept { return grid_ != nullptr; }
    [[nodiscard]] std::size_t size() const noexcept { return grid_ ? grid_->epochs.size() : records_.size(); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] KnotSpan view() const noexcept { return {source(), size()}; }
    [[nodiscard]] CartesianState operator[](std::size_t i) const { return source().at(i); }
    [[nodiscard]] CartesianState front() const { return source().at(0); }
    [[nodiscard]] CartesianState back() const { return source().at(size() - 1); }
    [[nodiscard]] const_iterator begin() const noexcept { return view().begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return view().end(); }
    [[nodiscard]] const_iterator cbegin() const noexcept { return begin(); }
    [[nodiscard]] const_iterator cend() const noexcept { return end(); }
    // Parts of knot i, without building the whole state.
    [[nodiscard]] const time::ModifiedJulianDate& epoch(std::size_t i) const { return source().epoch(i); }
    [[nodiscard]] CartesianVector position(std::size_t i) const { return source().position(i); }
    // The knots as records: the table's own when it holds records, else built from the samples.
    [[nodiscard]] std::vector<CartesianState> to_vector() const;
    operator std::vector<CartesianState>() const& { return to_vector(); }      // NOLINT: reads as a vector
    operator std::vector<CartesianState>() && { return std::move(records()); }  // NOLINT: reads as a vector

    // Writing: the knots become records first.
    [[nodiscard]] std::vector<CartesianState>& records();
    [[nodiscard]] CartesianState& operator[](std::size_t i) { return records()[i]; }
    [[nodiscard]] CartesianState& back() { return records().back(); }
    [[nodiscard]] std::vector<CartesianState>::iterator begin() { return records().begin(); }
    [[nodiscard]] std::vector<CartesianState>::iterator end() { return records().end(); }
    void push_back(CartesianState state) { records().push_back(std::move(state)); }
    void reserve(std::size_t n) { records().reserve(n); }
    void clear() noexcept;

private:
    [[nodiscard]] KnotSource source() const noexcept {
        if (!grid_) return {records_.data()};
        return {nullptr, samples_.get(), grid_->epochs.data(), grid_->frame};
    }

    std::vector<CartesianState> records_;
    std::shared_ptr<const StateSample> samples_;
    std::shared_ptr<const SampleGrid> grid_;  // set exactly when the table holds samples
};

}  // namespace tarvelo::elements
