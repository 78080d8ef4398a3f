#pragma once
// Which object is which when two fly together. Two objects a few km apart on one orbit fit one
// orbit whichever way their passes are paired: the force model drifts from the sky by a km or two
// between passes hours apart, as much as the two lie apart. That drift is common to both (two
// orbits a few km apart drift alike over hours), so their geometry relative to each other tells
// them apart where their absolute geometry cannot.
//
// Notes: orbit A holds one object's earlier passes and B the other's; K1 and K2 are two tracklets
// of one sensor over the same time, one per object. With r(X, K) the residual of K's detections
// against X's prediction (observed less predicted, per channel: the angles as distances across
// the line of sight, along and across the track), the pairing A-K1, B-K2 leaves
// D = r(A, K1) - r(B, K2) at the noise (the drift cancels), while the swapped one leaves
// r(A, K2) - r(B, K1), some twice the pair's separation. Each series is fitted with a low-order
// polynomial in time over the time both cover, at the instants both hold where they share them
// (one sensor's frames), so that the two need not share instants. The comparison allows for both
// fitted polynomials' noise, for A's and B's own orbit uncertainty (their covariances flown to
// K1's instants) and for the drift that is not common (the common drift times the separation over
// the orbit radius).
#include <optional>
#include <span>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"

namespace tarvelo::estimation {

// Chi-squares of the differences of two pairings over the same channels.
struct PairingChiSquares {
    double direct = 0.0;   // A with K1, B with K2
    double swapped = 0.0;  // A with K2, B with K1
    int degrees = 0;
};

// The two pairings' chi-squares over the detections of `k1` inside the time `k2` covers (both
// of one sensor, in any order); nothing when fewer than two detections of either are there, or a
// prediction, residual or solve cannot be formed.
[[nodiscard]] std::optional<PairingChiSquares> pairing_chi_squares(const bodies::Satellite& a,
                                                                   const bodies::Satellite& b,
                                                                   std::span<const bodies::Observation> k1,
                                                                   std::span<const bodies::Observation> k2);

// Whether summed chi-squares show the direct pairing: its difference lies within the noise
// (stated up to twice too small, at the 99.9 % point) and the swapped one's lies beyond it by
// more than that limit again.
[[nodiscard]] bool pairs_directly(const PairingChiSquares& chi_squares);

}  // namespace tarvelo::estimation
