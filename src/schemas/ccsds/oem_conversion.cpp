// OEMs to and from ephemerides. Long state lists convert on the pool; the first
// state always converts on the calling thread so its failure returns at once.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "eop/finals.hpp"
#include "eop/time_conversion.hpp"
#include "parallel/pool.hpp"
#include "schemas/ccsds/ndm_text.hpp"
#include "schemas/ccsds/oem.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

using elements::CartesianState;

// Converts every state with `convert` and keeps input order. Short lists run serially and stop at
// the first failure. Longer ones run on the pool, and any failure discards the whole result. When
// several states fail on the pool, the error returned is whichever task reached `call_once` first,
// not necessarily the lowest index.
template <typename Convert>
std::expected<std::vector<CartesianState>, NdmError> convert_states(elements::KnotSpan states, Convert&& convert) {
    std::vector<CartesianState> out;
    out.reserve(states.size());
    // Below the threshold the pool is not used: a plain loop with push_back, returning the first
    // error it meets.
    if (states.size() < OEM_PARALLEL_STATES) {
        for (const CartesianState& state : states) {
            auto converted = convert(state);
            if (!converted) return std::unexpected(std::move(converted.error()));
            out.push_back(std::move(*converted));
        }
        return out;
    }
    auto first = convert(states.front());
    if (!first) return std::unexpected(std::move(first.error()));
    // Sizing the vector up front lets each task write only its own slot `i + 1`, so no two tasks
    // touch the same element and nothing is appended concurrently.
    out.resize(states.size());
    out.front() = std::move(*first);
    std::atomic<bool> failed{false};
    std::once_flag recorded;
    std::optional<NdmError> error;
    parallel::parallel_for(
        states.size() - 1,
        [&](std::size_t i) {
            // The flag only lets later tasks skip useless work, so relaxed ordering is enough; the
            // error itself is read after parallel_for has returned.
            if (failed.load(std::memory_order_relaxed)) return;
            // Task index i maps to state i + 1, because state 0 was already converted above.
            auto converted = convert(states[i + 1]);
            if (converted) {
                out[i + 1] = std::move(*converted);
                return;
            }
            // call_once stores only the first error; other failing tasks still raise the flag but
            // cannot overwrite it.
            std::call_once(recorded, [&] { error = std::move(converted.error()); });
            failed.store(true, std::memory_order_relaxed);
        },
        64);
    // On failure the partly filled vector is dropped and only the recorded error is returned.
    if (error) return std::unexpected(std::move(*error));
    return out;
}

// The epoch in the segment's time system. An instant inside a UTC leap second, which a UTC epoch
// cannot hold (every instant of it would read 23:59:59.999999999, so the lines would repeat one
// epoch), stays in TAI and is written 23:59:60.f.
std::expected<time::ModifiedJulianDate, NdmError> segment_epoch(const time::ModifiedJulianDate& epoch,
                                                                time::TimeSystem system) {
    const auto converted = epoch.to_system(system);
    if (!converted) return std::unexpected(NdmError::time(converted.error()));
    // The leap-second case is examined only when the target is UTC, the epoch is in another
    // system, and the conversion landed on the day's last nanosecond (86'400'000'000'000 - 1 ns).
    // Any other result is returned unchanged.
    if (system != time::TimeSystem::UTC || epoch.time_system == system ||
        converted->nanoseconds != time::NANOSECONDS_PER_DAY - 1)
        return *converted;
    // The calendar of the original epoch tells a real 23:59:60 instant from a genuine
    // 23:59:59.999999999, which also ends on that nanosecond.
    const auto fields = eop::utc_calendar(epoch);
    if (!fields) return std::unexpected(NdmError::time(fields.error()));
    // A true last nanosecond of an ordinary second keeps its UTC value.
    if (fields->second != 60) return *converted;
    const auto tai = epoch.to_system(time::TimeSystem::TAI);
    if (!tai) return std::unexpected(NdmError::time(tai.error()));
    return *tai;
}

// Knots of one segment in one time system: a UTC segment with a leap-second epoch (held in TAI)
// is read wholly in TAI, so that the knots order as their instants do.
std::expected<void, NdmError> one_time_system(std::vector<CartesianState>& states) {
    // Requires a non-empty list. Callers reject empty segments before conversion, and
    // convert_states returns as many states as it gets.
    const time::TimeSystem first = states.front().epoch.time_system;
    // When every knot already shares one system, nothing is converted.
    if (std::ranges::all_of(states, [&](const CartesianState& s) { return s.epoch.time_system == first; })) return {};
    // With mixed systems every knot moves to TAI, not only the leap-second ones, so that all
    // epochs compare in a single scale.
    for (CartesianState& state : states) {
        const auto tai = state.epoch.to_system(time::TimeSystem::TAI);
        if (!tai) return std::unexpected(NdmError::time(tai.error()));
        state.epoch = *tai;
    }
    return {};
}

}  // namespace

// Checks that the EOP table can give values at the epoch's UTC day before an ITRF transform is
// tried. The looked-up values are discarded; only success or the table's error message matters.
std::expected<void, NdmError> itrf_eop_guard(const time::ModifiedJulianDate& epoch) {
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return std::unexpected(NdmError::time(utc.error()));
    const auto table = eop::Finals1980::get_or_load();
    if (!table) return std::unexpected(NdmError::frame_transform(table.error().message()));
    // The fractional MJD is days plus nanoseconds over a day's nanoseconds; e.g.
    // 43'200'000'000'000 ns adds 0.5.
    const double day = static_cast<double>(utc->days) + static_cast<double>(utc->nanoseconds) / 86'400'000'000'000.0;
    if (const auto values = (*table)->at_mjd(false, day); !values)
        return std::unexpected(NdmError::frame_transform(values.error().message()));
    return {};
}

// Takes one ephemeris state into the OEM's frame and time system. For a TEME target the position
// and velocity are kept as given, and only the epoch is changed.
std::expected<CartesianState, NdmError> ephemeris_state_to_oem(const CartesianState& state,
                                                               frames::ReferenceFrame frame, time::TimeSystem system) {
    CartesianState out = state;
    if (frame != frames::ReferenceFrame::TEME) {
        // The EOP check runs before the transform, so an ITRF state outside the table's span fails
        // with the table's own message.
        if (frame == frames::ReferenceFrame::ITRF)
            if (auto guard = itrf_eop_guard(state.epoch); !guard) return std::unexpected(std::move(guard.error()));
        auto transformed = state.to_reference_frame(frame);
        if (!transformed) return std::unexpected(NdmError::frame_transform(transformed.error().text));
        out = std::move(*transformed);
    }
    // The epoch is converted after the frame transform, on the transformed state's epoch.
    auto epoch = segment_epoch(out.epoch, system);
    if (!epoch) return std::unexpected(std::move(epoch.error()));
    out.epoch = *epoch;
    return out;
}

// The ITRF EOP check comes first, so an ITRF segment's state still needs table coverage even
// though it is then transformed like any other non-TEME frame.
std::expected<CartesianState, NdmError> oem_state_to_teme(const CartesianState& state,
                                                          frames::ReferenceFrame segment_frame) {
    if (segment_frame == frames::ReferenceFrame::ITRF)
        if (auto guard = itrf_eop_guard(state.epoch); !guard) return std::unexpected(std::move(guard.error()));
    // A TEME segment's state is returned unchanged.
    if (segment_frame == frames::ReferenceFrame::TEME) return state;
    auto transformed = state.to_reference_frame(frames::ReferenceFrame::TEME);
    if (!transformed) return std::unexpected(NdmError::frame_transform(transformed.error().text));
    return std::move(*transformed);
}

std::expected<OEM, NdmError> OEM::from_ephemeris(const elements::Ephemeris& ephemeris, frames::ReferenceFrame frame,
                                                 time::TimeSystem system, NDMHeader header, std::string object_id,
                                                 std::optional<std::string> object_name) {
    if (ephemeris.states.empty())
        return std::unexpected(NdmError::invalid_value("states", ephemeris.satellite_id, "ephemeris has no states"));
    // PEF and RIC are refused before any state is converted.
    if (frame == frames::ReferenceFrame::PEF || frame == frames::ReferenceFrame::RIC)
        return std::unexpected(NdmError::unsupported_frame(frames::to_string(frame)));
    auto states = convert_states(ephemeris.states.view(),
                                 [&](const CartesianState& state) { return ephemeris_state_to_oem(state, frame, system); });
    if (!states) return std::unexpected(std::move(states.error()));
    // START_TIME and STOP_TIME come from the input's first and last epochs through the same
    // segment_epoch rule the rows use, so a leap-second bound stays in TAI like its row.
    auto start = segment_epoch(ephemeris.states.front().epoch, system);
    if (!start) return std::unexpected(std::move(start.error()));
    auto stop = segment_epoch(ephemeris.states.back().epoch, system);
    if (!stop) return std::unexpected(std::move(stop.error()));
    // Accelerations count only when every converted state has one, as in writes_accelerations, so
    // the degree matches what the rows will carry.
    const bool accelerations = std::ranges::all_of(*states, [](const auto& s) { return s.acceleration.has_value(); });
    OEMMetadata metadata;
    metadata.object_name = object_name ? std::move(*object_name) : ephemeris.satellite_id;
    // OBJECT_NAME is mandatory: an unnamed satellite is named by the id the caller gives.
    if (metadata.object_name.empty()) metadata.object_name = object_id;
    metadata.object_id = std::move(object_id);
    metadata.center_name = "EARTH";
    metadata.reference_frame = frame;
    metadata.time_system = system;
    metadata.start_time = *start;
    metadata.stop_time = *stop;
    // The Hermite degree is 5 when accelerations are written and 3 otherwise.
    metadata.interpolation = std::pair{InterpolationMethod::Hermite, accelerations ? 5u : 3u};
    OEM oem{std::move(header), {}};
    oem.segments.push_back(OEMSegment{std::move(metadata), std::move(*states), {}});
    return oem;
}

// Each segment becomes one ephemeris named by OBJECT_NAME. The first segment that fails aborts the
// whole call and returns no partial list.
std::expected<std::vector<elements::Ephemeris>, NdmError> OEM::to_ephemerides() const {
    std::vector<elements::Ephemeris> ephemerides;
    for (const OEMSegment& segment : segments) {
        const OEMMetadata& metadata = segment.metadata;
        // The center is compared case-insensitively, so "earth" also passes.
        if (!equals_ignoring_ascii_case(metadata.center_name, "EARTH"))
            return std::unexpected(NdmError::unsupported_center(metadata.center_name));
        if (segment.states.empty()) {
            return std::unexpected(
                NdmError::invalid_value("META_START", metadata.object_name, "OEM segment has no states"));
        }
        // States in a frame without a model cannot be taken to TEME.
        if (!metadata.reference_frame) return std::unexpected(NdmError::unsupported_frame(metadata.ref_frame_name));
        auto states = convert_states(segment.states, [&](const CartesianState& state) {
            return oem_state_to_teme(state, *metadata.reference_frame);
        });
        if (!states) return std::unexpected(std::move(states.error()));
        // Time systems are unified after the TEME conversion, so the knots reach from_states in
        // one scale.
        if (auto one = one_time_system(*states); !one) return std::unexpected(std::move(one.error()));
        auto ephemeris = elements::Ephemeris::from_states(metadata.object_name, std::move(*states));
        // Errors from building the ephemeris are reported against the DATA section with the
        // segment's object name.
        if (!ephemeris)
            return std::unexpected(NdmError::invalid_value("DATA", metadata.object_name, ephemeris.error().message()));
        ephemerides.push_back(std::move(*ephemeris));
    }
    return ephemerides;
}

}  // namespace tarvelo::schemas::ccsds
