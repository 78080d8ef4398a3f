#pragma once
// One identity per satellite in a list whose results are kept or keyed by id: two different
// satellites under one id would silently become one (names repeat thousands of times in a
// public catalogue). The same satellite given twice is still one satellite.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bodies/satellite/satellite.hpp"

namespace tarvelo::bodies {

// What tells satellites apart beneath their id: catalogue number, element set, initial state.
struct SatelliteIdentity {
    std::string_view id;
    std::optional<std::uint32_t> catalogue_number;
    const elements::TLE* tle = nullptr;
    const CartesianState* state = nullptr;

    [[nodiscard]] static SatelliteIdentity of(const Satellite& satellite) {
        return {satellite.id, satellite.catalogue_number(), satellite.tle ? &*satellite.tle : nullptr,
                satellite.cartesian_state ? &*satellite.cartesian_state : nullptr};
    }
};

// Fails when two entries share an id but differ in catalogue number, element set or initial
// Cartesian state; the text names the id and what tells the two apart (catalogue numbers,
// designators, epochs).
[[nodiscard]] std::expected<void, std::string> check_distinct_identities(std::span<const SatelliteIdentity> entries);

// The catalogue number that names an object: none for a placeholder, 0 or the 99999 that element
// sets and ephemerides carry when no number was given.
[[nodiscard]] std::optional<std::uint32_t> identifying_catalogue_number(const Satellite& satellite);

// How two satellites under one id stand: one object when they carry one catalogue number (element
// sets of other epochs included) or, without two catalogue numbers to compare, the same element set
// and initial state; two objects when their catalogue numbers differ; undecided otherwise.
// Placeholder numbers tell nothing.
enum class SharedIdStanding : std::uint8_t { OneObject, TwoObjects, Undecided };
[[nodiscard]] SharedIdStanding shared_id_standing(const Satellite& a, const Satellite& b);

// Whether two satellites are one object whatever their ids: one catalogue number (a burned
// satellite and its old element set, a catalogue member and the same object under its name), or
// one id and the same element set and state.
[[nodiscard]] bool same_object(const Satellite& a, const Satellite& b);

// The same over any list; `project` takes an element to its satellite or straight to its identity.
template <typename Range, typename Project = std::identity>
[[nodiscard]] std::expected<void, std::string> check_distinct_satellites(const Range& satellites, Project project = {}) {
    std::vector<SatelliteIdentity> entries;
    for (const auto& element : satellites) {
        const auto& projected = std::invoke(project, element);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(projected)>, SatelliteIdentity>)
            entries.push_back(projected);
        else
            entries.push_back(SatelliteIdentity::of(projected));
    }
    return check_distinct_identities(entries);
}

// The projection for a keyed collection such as a constellation's members.
inline constexpr auto member_satellite = [](const auto& keyed) -> const Satellite& { return keyed.second; };

}  // namespace tarvelo::bodies
