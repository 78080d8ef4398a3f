/*
 * Implements the satellite's state sources and their upkeep. Builders install either an element
 * set with its SGP4 or PPT3 propagator or a Cartesian state for numerical integration, and they
 * drop whatever sources and caches the new source makes stale. State queries ask the shared
 * ephemeris cache first, then SGP4, then PPT3, then the integrator, and they convert the answer
 * into the requested frame through state_in_frame. The mutating query keeps the last integrated
 * state so that later calls can start from the nearer state, while the shared query copies its
 * propagators and writes nothing. The clone helpers build on the copy constructor, which gives
 * each copy a fresh integrator.
 */
#include "bodies/satellite/satellite.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "elements/text_util.hpp"
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"
#include "propagation/tle_state.hpp"

namespace tarvelo::bodies {

using elements::KeplerianType;
using propagation::PropagationErrorKind;

propagation::IntegratorSettings default_satellite_integrator_settings() {
    return propagation::IntegratorSettings::preset(PerformancePriority::Balanced);
}

// Copies every member except the integrator, which is rebuilt through fresh_copy. The ephemeris
// shared_ptr is copied, so both satellites point at the same cache until one of them resets its
// own pointer.
Satellite::Satellite(const Satellite& other)
    : id(other.id),
      name(other.name),
      norad_id(other.norad_id),
      maneuver_limits(other.maneuver_limits),
      covariance(other.covariance),
      tle(other.tle),
      former_identity(other.former_identity),
      sgp4(other.sgp4),
      ppt3(other.ppt3),
      cartesian_state(other.cartesian_state),
      integrator(other.integrator.fresh_copy()),
      last_integrated_state(other.last_integrated_state),
      ephemeris(other.ephemeris),
      tanks(other.tanks),
      thrusters(other.thrusters),
      sensors(other.sensors),
      drag_area(other.drag_area),
      drag_coefficient(other.drag_coefficient),
      srp_area(other.srp_area),
      srp_coefficient(other.srp_coefficient),
      mass(other.mass),
      dry_mass(other.dry_mass) {}

Satellite& Satellite::operator=(const Satellite& other) {
    // Builds a full copy through the copy constructor and move-assigns it, so assignment also gets
    // a fresh integrator; the self check skips that copy.
    if (this != &other) *this = Satellite(other);
    return *this;
}

// Resets only this satellite's pointer to the cache; other copies that share the ephemeris keep
// it.
void Satellite::drop_caches() {
    ephemeris.reset();
    last_integrated_state.reset();
    // The nodes lie on the old orbit (under thrust, after a finite burn): a new state inside
    // their window would otherwise be stepped on from them.
    integrator.invalidate_gj8_cache();
}

void Satellite::drop_element_set() {
    // Keeps the catalogue number and designator of the set being dropped, so catalogue_number and
    // international_designator still answer. Without a set, an earlier former_identity stays.
    if (tle) former_identity = CatalogueIdentity{tle->satellite_number, tle->international_designator};
    tle.reset();
    sgp4.reset();
    ppt3.reset();
}

// Neither drop touches cartesian_state, so the new state set first survives both.
Satellite Satellite::with_cartesian_state(CartesianState state) && {
    cartesian_state = std::move(state);
    drop_element_set();
    drop_caches();
    return std::move(*this);
}

Satellite Satellite::with_tle(elements::TLE set) && {
    // The element theory chooses the source. PPT3 mean Kozai sets get PPT3, osculating sets become
    // a TEME Cartesian state for numerical integration, and every other type gets SGP4. Each case
    // clears the sources it does not use.
    switch (set.keplerian_type) {
        case KeplerianType::MeanKozaiPPT3: {
            auto built = propagation::PPT3::create(set);
            // A build failure leaves ppt3 empty instead of failing, so later state queries return
            // MissingSatelliteState.
            ppt3 = built ? std::optional(std::move(*built)) : std::nullopt;
            sgp4.reset();
            cartesian_state.reset();
            break;
        }
        case KeplerianType::Osculating: {
            const elements::KeplerianElements elements{set.semi_major_axis, set.eccentricity,
                                                       set.inclination,     set.raan,
                                                       set.argument_of_perigee, set.mean_anomaly};
            auto state = elements.to_cartesian(set.epoch, frames::ReferenceFrame::TEME,
                                               elements::earth_mu_for_element_theory(KeplerianType::Osculating));
            cartesian_state = state ? std::optional(std::move(*state)) : std::nullopt;
            // Unit mass and areas replace this satellite's values, so the properties passed to the
            // integrator carry the set's b_term and agom as coefficients over unit area and mass.
            mass = 1.0;
            drag_area = 1.0;
            srp_area = 1.0;
            // A non-positive b_term gives a zero drag coefficient.
            drag_coefficient = set.force_terms.b_term > 0.0 ? set.force_terms.b_term : 0.0;
            // value_or(0.0) > 0.0 holds only when agom is present, which makes the dereference
            // valid. An absent or non-positive agom gives zero.
            srp_coefficient = set.force_terms.agom.value_or(0.0) > 0.0 ? *set.force_terms.agom : 0.0;
            sgp4.reset();
            ppt3.reset();
            // Clears the remembered integration result, so the next query integrates from the
            // set's new state and not from a state on the old orbit.
            last_integrated_state.reset();
            break;
        }
        default: {
            auto built = propagation::SGP4::create(set);
            sgp4 = built ? std::optional(std::move(*built)) : std::nullopt;
            ppt3.reset();
            cartesian_state.reset();
            break;
        }
    }
    // The set is moved in only after the switch has read it. former_identity is cleared because
    // this set now identifies the satellite, and the cache is dropped because it followed the old
    // source.
    tle = std::move(set);
    former_identity.reset();
    ephemeris.reset();
    return std::move(*this);
}

Satellite Satellite::from_tle(elements::TLE set) {
    Satellite satellite;
    // A name made only of whitespace counts as absent: satellite number 12345 with a blank name
    // gives the id "12345".
    const bool named = set.name && !elements::detail::trim(*set.name).empty();
    satellite.id = named ? *set.name : std::to_string(set.satellite_number);
    satellite.name = set.name;
    return std::move(satellite).with_tle(std::move(set));
}

// Copies the state sources, the physical properties and the cache pointer. It leaves id, name,
// hardware lists, dry_mass, norad_id and former_identity alone.
void Satellite::assign_state_from(const Satellite& source) {
    cartesian_state = source.cartesian_state;
    tle = source.tle;
    sgp4 = source.sgp4;
    ppt3 = source.ppt3;
    last_integrated_state = source.last_integrated_state;
    drag_area = source.drag_area;
    drag_coefficient = source.drag_coefficient;
    srp_area = source.srp_area;
    srp_coefficient = source.srp_coefficient;
    mass = source.mass;
    ephemeris = source.ephemeris;
    // Tank masses are copied pairwise up to the shorter list, so extra tanks on either side keep
    // their own mass.
    for (std::size_t i = 0; i < std::min(tanks.size(), source.tanks.size()); ++i) tanks[i].mass = source.tanks[i].mass;
    // The Gauss-Jackson 8 history was built on this satellite's old orbit, so it cannot serve the
    // orbit just copied in.
    integrator.invalidate_gj8_cache();
}

Satellite Satellite::clone_without_caches() const {
    Satellite copy = *this;
    copy.drop_caches();
    return copy;
}

// Dropping the propagators while keeping tle leaves cartesian_state as the only source
// get_state_at_epoch can use once caches are gone.
Satellite Satellite::clone_numerical() const {
    Satellite copy = clone_without_caches();
    copy.sgp4.reset();
    copy.ppt3.reset();
    return copy;
}

Satellite Satellite::clone_cartesian_only() const {
    Satellite copy = clone_numerical();
    copy.drop_element_set();
    return copy;
}

Satellite Satellite::clone_for_window(const ModifiedJulianDate& start, const ModifiedJulianDate& end) const {
    // The && short-circuit means front() is read only after cache_covers has found at least one
    // state.
    const bool cached = cache_covers(start, end) && ephemeris->states.front().reference_frame == frames::ReferenceFrame::TEME;
    const bool dense_numerical = !sgp4 && cartesian_state &&
                                 integrator.settings().integrator_type == propagation::IntegratorType::GaussJackson8;
    // A Gauss-Jackson 8 numerical satellite whose cache does not already cover the window in TEME
    // is copied without caches, so the worker integrates afresh. Every other case keeps the shared
    // cache through a plain clone.
    return dense_numerical && !cached ? clone_without_caches() : clone();
}

bool ephemeris_covers(const elements::Ephemeris* ephemeris, const ModifiedJulianDate& start,
                      const ModifiedJulianDate& end) {
    // For example, a cache from 60000.0 to 60001.0 covers [60000.5, 60001.0] but not [59999.9,
    // 60000.5].
    return ephemeris && !ephemeris->states.empty() && ephemeris->states.front().epoch <= start &&
           ephemeris->states.back().epoch >= end;
}

bool Satellite::cache_covers(const ModifiedJulianDate& start, const ModifiedJulianDate& end) const {
    return ephemeris_covers(ephemeris.get(), start, end);
}

std::optional<std::uint32_t> Satellite::catalogue_number() const {
    if (norad_id) return norad_id;
    if (tle) return tle->satellite_number;
    if (former_identity) return former_identity->satellite_number;
    return std::nullopt;
}

std::optional<std::string> Satellite::international_designator() const {
    if (tle) return tle->international_designator;
    if (former_identity) return former_identity->international_designator;
    return std::nullopt;
}

double Satellite::wet_mass() const {
    if (tanks.empty()) return mass;
    double propellant = -0.0;
    for (const auto& tank : tanks) propellant += tank.mass;
    return dry_mass + propellant;
}

std::optional<double> Satellite::apoapsis_radius() const {
    if (!tle) return std::nullopt;
    // With a = 7000 km and e = 0.01 this gives 7070 km, and periapsis_radius gives 6930 km.
    return tle->semi_major_axis * (1.0 + tle->eccentricity);
}

std::optional<double> Satellite::periapsis_radius() const {
    if (!tle) return std::nullopt;
    return tle->semi_major_axis * (1.0 - tle->eccentricity);
}

std::expected<std::optional<elements::KeplerianState>, std::string> Satellite::keplerian_state() const {
    // Osculating sets carry both tle and cartesian_state, and the element set's state wins here.
    if (tle) return tle->keplerian_state();
    if (!cartesian_state) return std::nullopt;
    constexpr double mu = elements::EGM96_EARTH_MU;
    const auto k = elements::KeplerianElements::from_cartesian(*cartesian_state, mu);
    if (!k) return std::unexpected(k.error().message());
    return elements::KeplerianState{cartesian_state->epoch, *k, mu, elements::KeplerianType::Osculating};
}

std::expected<std::optional<elements::GeodeticPosition>, std::string> Satellite::geodetic_position() const {
    // The Cartesian state comes first here, the reverse of keplerian_state's order.
    std::optional<CartesianState> state = cartesian_state;
    if (!state && tle) {
        auto at_epoch = propagation::tle_cartesian_state(*tle);
        if (!at_epoch) return std::unexpected(at_epoch.error().message());
        state = std::move(*at_epoch);
    }
    if (!state) return std::nullopt;
    auto position = elements::GeodeticPosition::from_state(*state);
    if (!position) return std::unexpected(position.error().message());
    return std::move(*position);
}

void Satellite::clear_state_sources() {
    sgp4.reset();
    ppt3.reset();
    tle.reset();
    cartesian_state.reset();
    ephemeris.reset();
}

void Satellite::redefine_orbit(CartesianState state) {
    cartesian_state = std::move(state);
    drop_element_set();
    drop_caches();
    (void)integrator.run_context();  // taken out and dropped: the next run starts afresh
}

std::expected<CartesianState, PropagationError> state_in_frame(CartesianState state, frames::ReferenceFrame frame,
                                                               PerformancePriority priority) {
    // A state already in the target frame is returned unchanged, with no conversion at any
    // priority.
    if (state.reference_frame == frame) return state;
    auto converted = state.to_reference_frame(frame, priority);
    if (!converted)
        return std::unexpected(PropagationError::state_conversion(converted.error().message()));
    return std::move(*converted);
}

namespace {

// The cached state at `epoch` when the cache spans it; never extrapolated.
std::optional<CartesianState> cached_state(const elements::Ephemeris* ephemeris, const ModifiedJulianDate& epoch) {
    if (!ephemeris_covers(ephemeris, epoch, epoch)) return std::nullopt;
    return ephemeris->get_state_at_epoch(epoch);
}

std::expected<CartesianState, PropagationError> with_context(std::expected<CartesianState, PropagationError> result,
                                                             const std::string& id, const ModifiedJulianDate& epoch) {
    if (result) return result;
    return std::unexpected(PropagationError::with_satellite_context(std::move(result.error()), id, epoch));
}

PropagationError missing_state(const std::string& id) {
    return PropagationError::with_text(PropagationErrorKind::MissingSatelliteState, id);
}

// |epoch - from| in seconds; none when the epochs' time systems cannot be related.
std::optional<double> distance_seconds(const ModifiedJulianDate& epoch, const ModifiedJulianDate& from) {
    const auto span = epoch.sub(from);
    if (!span) return std::nullopt;
    return std::abs(span->in_seconds());
}

}  // namespace

std::expected<CartesianState, PropagationError> Satellite::get_state_at_epoch(const ModifiedJulianDate& epoch,
                                                                              frames::ReferenceFrame frame) {
    // MissingSatelliteState is the answer when no branch below finds a source.
    std::expected<CartesianState, PropagationError> state = std::unexpected(missing_state(id));
    // A cache hit answers before any source is asked, which is why builders that change the source
    // reset the cache.
    if (auto hit = cached_state(ephemeris.get(), epoch)) {
        state = std::move(*hit);
    } else if (sgp4) {
        state = with_context(sgp4->get_state_at_epoch(epoch), id, epoch);
    } else if (ppt3) {
        state = with_context(ppt3->get_state_at_epoch(epoch), id, epoch);
    } else if (cartesian_state) {
        const CartesianState* start = &*cartesian_state;
        if (last_integrated_state) {
            // Epochs whose time systems cannot be related keep the initial state.
            const auto from_last = distance_seconds(epoch, last_integrated_state->epoch);
            const auto from_initial = distance_seconds(epoch, cartesian_state->epoch);
            // For example, an epoch 600 s after the last integrated state and 3600 s after the
            // initial one starts from the last state. On a tie the initial state is used.
            if (from_last && from_initial && *from_last < *from_initial) start = &*last_integrated_state;
        }
        state = integrator.get_state_at_epoch(epoch, *start, properties());
        // Keeping the result lets a run of nearby epochs step from the previous answer instead of
        // from the start.
        if (state) last_integrated_state = *state;
    }
    if (!state) return state;
    // The conversion uses the integrator's performance priority for every branch, the cache and
    // SGP4 included.
    return state_in_frame(std::move(*state), frame, performance_priority());
}

// Checks a single knot: the first cached state at or after epoch, or the last one when epoch lies
// past the cache. The copy's own TEME state there is compared with the cached state, and a gap
// over 1 m rejects the copy. An empty cache returns the copy unchecked. A cached state that cannot
// be read or converted gives none, while a failure of the source itself is returned as an error.
std::expected<std::optional<Satellite>, PropagationError> Satellite::own_source_copy(
    const ModifiedJulianDate& epoch) const {
    // A cache built from the satellite's own source holds its states at the knots to rounding;
    // one further apart follows something else.
    constexpr double OWN_SOURCE_TOLERANCE_KM = 0.001;
    if (!ephemeris || !(sgp4 || ppt3 || cartesian_state)) return std::nullopt;
    Satellite copy = clone_without_caches();
    const auto knots = ephemeris->states.view();
    if (knots.empty()) return copy;
    // lower_bound relies on the knots being stored in epoch order.
    auto k = std::ranges::lower_bound(knots, epoch, {}, &CartesianState::epoch);
    if (k == knots.end()) --k;
    const ModifiedJulianDate knot = (*k).epoch;
    auto cached = cached_state(ephemeris.get(), knot);
    if (!cached) return std::nullopt;
    auto cached_teme = state_in_frame(std::move(*cached), frames::ReferenceFrame::TEME, performance_priority());
    if (!cached_teme) return std::nullopt;
    // The copy has no cache, so this call reaches the source instead of reading back the cached
    // state.
    auto own = copy.get_state_at_epoch(knot, frames::ReferenceFrame::TEME);
    if (!own) return std::unexpected(own.error());
    if ((own->position.to_eigen() - cached_teme->position.to_eigen()).norm() > OWN_SOURCE_TOLERANCE_KM)
        return std::nullopt;
    return copy;
}

// Gives the same priority of sources as get_state_at_epoch. SGP4 runs on a local copy, PPT3 runs
// in place, and integration uses a fresh integrator from the initial state, so no member is
// written.
std::expected<CartesianState, PropagationError> Satellite::get_state_at_epoch_shared(
    const ModifiedJulianDate& epoch, frames::ReferenceFrame frame) const {
    std::expected<CartesianState, PropagationError> state = std::unexpected(missing_state(id));
    if (auto hit = cached_state(ephemeris.get(), epoch)) {
        state = std::move(*hit);
    } else if (sgp4) {
        propagation::SGP4 copy = *sgp4;
        state = with_context(copy.get_state_at_epoch(epoch), id, epoch);
    } else if (ppt3) {
        state = with_context(ppt3->get_state_at_epoch(epoch), id, epoch);
    } else if (cartesian_state) {
        propagation::Integrator fresh = integrator.fresh_copy();
        state = fresh.get_state_at_epoch(epoch, *cartesian_state, properties());
    }
    if (!state) return state;
    return state_in_frame(std::move(*state), frame, performance_priority());
}

}  // namespace tarvelo::bodies
