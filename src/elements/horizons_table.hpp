#pragma once
// The state-vector table of a Horizons-format text: the records between the "$$SOE" and
// "$$EOE" markers, each an epoch line (Julian Date in TDB first) and two vector lines.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

namespace tarvelo::elements {

// The raw records in file order: geocentric J2000 axes, km and km per day.
struct HorizonsTable {
    std::vector<double> julian_dates;  // TDB
    std::vector<Eigen::Vector3d> positions;
    std::vector<Eigen::Vector3d> velocities;
    std::vector<std::size_t> lines;  // the 1-based line of each record's epoch

    [[nodiscard]] std::size_t size() const noexcept { return julian_dates.size(); }
};

struct HorizonsParseError {
    enum class Kind { MissingSection, InvalidRecord };
    Kind kind;
    std::size_t line = 0;  // the offending 1-based line; 0 when no section was found
    std::string reason;

    // "line 7: a record line needs three numbers", or the reason alone without a line.
    [[nodiscard]] std::string describe() const;
};

// Reads a table line by line, so that a file can be fed without holding it whole.
// Lines before "$$SOE" are ignored; a line reading "$$EOE" (surrounding white space
// ignored) where a record or marker is expected ends the table; blank lines between
// records are skipped; the two vector lines are taken as they come, their first three
// tokens read as numbers and the rest ignored.
class HorizonsTableReader {
public:
    explicit HorizonsTableReader(std::size_t capacity);

    // Takes the next line, its line end removed. False once "$$EOE" has ended the table:
    // no further line may be fed.
    [[nodiscard]] std::expected<bool, HorizonsParseError> take(std::string_view line);

    // The table at the end of the input: at least two records are required, and the
    // input may not end inside a record.
    [[nodiscard]] std::expected<HorizonsTable, HorizonsParseError> finish() &&;

private:
    enum class Expect { Section, Epoch, Position, Velocity, Done };
    [[nodiscard]] std::expected<Eigen::Vector3d, HorizonsParseError> vector_line(std::string_view line) const;

    HorizonsTable table_;
    Expect expect_ = Expect::Section;
    std::size_t line_ = 0;
};

// The table of a whole text; lines end at '\n' with an optional '\r' before it.
[[nodiscard]] std::expected<HorizonsTable, HorizonsParseError> parse_horizons_table(std::string_view text);

}  // namespace tarvelo::elements
