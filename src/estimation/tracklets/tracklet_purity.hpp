#pragma once
// Keeps each of one sensor's segments to one object's detections, judged by their lines of sight
// on the sky, or, where every detection carries a range, by their positions in space (two objects
// a few kilometres apart lie within the angle noise of each other, their ranges hundreds of range
// sigma apart). A detection of another object is hundreds of sigma off the segment's own track,
// though a tracker's gate, which must allow for the unmodelled bending of a fast arc one frame
// ahead, may take it (two objects crossing in one frame, or flying a few kilometres apart and
// swapping between two tracks). Between its neighbours on both sides, where the curve through
// them is known to far better than a frame's bending, such a detection stands out; so does one at
// a segment's end, beyond the curve through the four before it, by more than that curve bends in
// one step.
#include <cstddef>
#include <vector>

#include "estimation/tracklets/great_circle_motion_model.hpp"

namespace tarvelo::estimation {

// Segments (detection indices into the context, time order, one per instant) in which some
// detection lies more than k sigma, beyond the curve's own bending, off the curve through its
// neighbours are dissolved, and their detections grown into tracks afresh: each from the most
// consistent core of five detections in successive instants that no other detection of those
// instants would make as well (in space, unless at an end of the core the curve through its
// others clearly prefers its own), then one instant at a time in both directions, taking the
// detection that the curve through the track's nearest four admits clearly before every other
// detection of the instant. An instant with no such detection (none admitted, or two objects
// within the curve's allowance of each other there) is passed over, and three in a row end the
// track; a grown track then gives up members its neighbours on both sides do not admit and takes,
// at the instants it passed over, the detection they clearly admit. The pure segments come back
// as they were, followed by the grown tracks. The detections no track takes are left out: tracked
// again among themselves, the passed-over instants of two objects would join across them.
//
// Where every detection carries its position in space, the curves are fitted by least squares
// through up to a dozen nodes; a core spans nine instants (all of a pool of fewer, five at
// least), each member judged by the curve through the others, and in a crowd, where more than a
// few hundred combinations of the instants' detections hold together, none is sought; a track
// grows again at each end as long as it grows at the other; the grown tracks then settle the instants they share as an assignment (a detection goes to the
// track whose curve clearly admits it best) and join across a crossing where one pairing of the
// tracks that end and begin there clearly fits best (weighed against every pairing that fits,
// whatever gap it would bridge). The `unplaced` detections (in no segment)
// are grown into tracks with the dissolved ones, even when no segment is dissolved, and when some
// are, the segments too short to judge join them: a tracker on the sky that mixed two objects also
// left some of their detections out or in short pieces; such a piece that no grown track takes a
// detection of comes back as it was. The `twins` (detections set aside as duplicates of another of
// their instant) are never taken, but where one lies elsewhere than its kept twin, it stands at its
// instant as a rival to every detection there, no core holds that instant, and a short piece
// holding it comes back only within a grown track: two objects whose ranges cross lie within the
// duplicate test of each other, and a track carried over the crossing on the one detection left
// would go on along the other object.
[[nodiscard]] std::vector<std::vector<std::size_t>> keep_segments_pure(const MotionContext& context,
                                                                       std::vector<std::vector<std::size_t>> segments,
                                                                       double k,
                                                                       const std::vector<std::size_t>& unplaced = {},
                                                                       const std::vector<std::size_t>& twins = {});

}  // namespace tarvelo::estimation
