/*
 * Turns one row of an Arrow column, received through the C data interface, into a Cell that holds
 * a kind, a display text and, for numbers and times, a double. ArrowColumn::cell binary-searches
 * for the chunk that holds the row and hands that chunk's array to decode. decode dispatches on
 * the schema's format string and recurses through dictionaries, list children and struct fields.
 * Structural damage found on the way, such as bad offsets or views, comes back as an error string.
 * A format it does not decode becomes an Other cell showing "<arrow format>".
 */
#include "schemas/arrow/arrow_column.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/float_text.hpp"
#include "time/calendar.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::schemas::arrow {
namespace {

// Modified Julian Date of 1970-01-01; it is added to day counts since the Unix epoch before
// calendar_date.
constexpr std::int64_t UNIX_EPOCH_MJD = 40587;
constexpr std::int64_t MILLISECONDS_PER_DAY = 86'400'000;

using Decoded = std::expected<Cell, std::string>;

// The bitmap is least-significant-bit first: j = 10 reads byte 1, bit 2. With no nulls recorded,
// no buffers or no bitmap pointer, every row counts as present.
bool valid(const ArrowArray& a, std::int64_t j) {
    if (a.null_count == 0 || a.n_buffers == 0 || !a.buffers[0]) return true;
    const auto* bits = static_cast<const std::uint8_t*>(a.buffers[0]);
    return (bits[j >> 3] >> (j & 7)) & 1;
}

template <typename T>
T at(const ArrowArray& a, int buffer, std::int64_t j) {
    // memcpy reads element j without assuming the buffer is aligned for T; callers pass indexes
    // that already include the array offset.
    T value;
    std::memcpy(&value, static_cast<const char*>(a.buffers[buffer]) + j * static_cast<std::int64_t>(sizeof(T)),
                sizeof(T));
    return value;
}

std::unexpected<std::string> malformed(std::string_view format, std::string_view what) {
    return std::unexpected(fmt::format("malformed Arrow data ({}): {}", format, what));
}

// The positive count after `prefix` in a format such as "w:16", or nothing.
std::optional<std::int64_t> format_count(std::string_view f, std::string_view prefix) {
    // Callers check the prefix first: "w:16" gives 16, while "w:0" or "w:16x" give nothing.
    std::int64_t n = 0;
    const char* end = f.data() + f.size();
    const auto parsed = std::from_chars(f.data() + prefix.size(), end, n);
    if (parsed.ec != std::errc{} || parsed.ptr != end || n <= 0) return std::nullopt;
    return n;
}

// The integer of a fixed-width integer format ("c" ... "L"), or nothing for another format.
std::optional<std::int64_t> signed_integer(std::string_view f, const ArrowArray& a, std::int64_t j) {
    // Unsigned types up to 32 bits fit in int64 and are read here too; "L" is left to the callers.
    if (f == "c") return at<std::int8_t>(a, 1, j);
    if (f == "C") return at<std::uint8_t>(a, 1, j);
    if (f == "s") return at<std::int16_t>(a, 1, j);
    if (f == "S") return at<std::uint16_t>(a, 1, j);
    if (f == "i") return at<std::int32_t>(a, 1, j);
    if (f == "I") return at<std::uint32_t>(a, 1, j);
    if (f == "l") return at<std::int64_t>(a, 1, j);
    return std::nullopt;
}

// The last two fields are 0 and 1 here, while timestamp cells put their raw count and nanoseconds
// per unit there.
Cell number(double value, std::string display) {
    return Cell{Cell::Kind::Number, std::move(display), value, 0, 1};
}
Cell other(std::string display) { return Cell{Cell::Kind::Other, std::move(display), 0.0, 0, 1}; }
Cell text_cell(std::string_view text) { return Cell{Cell::Kind::Text, std::string(text), 0.0, 0, 1}; }

// IEEE 754 binary16 to double.
double half_to_double(std::uint16_t h) {
    // Example: 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^(15 - 25) = 1.0. Exponent 0
    // scales by 2^-24 without the implicit 1024, and exponent 31 gives infinity, or NaN with its
    // sign dropped.
    const int exponent = (h >> 10) & 0x1F;
    const double mantissa = h & 0x3FF;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    if (exponent == 31) return mantissa == 0 ? sign * std::numeric_limits<double>::infinity()
                                             : std::numeric_limits<double>::quiet_NaN();
    return sign * std::ldexp(mantissa + 1024.0, exponent - 25);
}

std::string date_text(std::int64_t days_since_1970) {
    const auto d = time::calendar_date(days_since_1970 + UNIX_EPOCH_MJD);
    return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string time_of_day_text(std::int64_t nanoseconds) {
    // Example: 3 723 500 000 000 ns is 3723 s, shown 01:02:03; the fraction 500000000 loses its
    // trailing zeros to give .5, and whole seconds get no fraction.
    const std::int64_t s = nanoseconds / 1'000'000'000;
    std::string out = fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    if (const std::int64_t fraction = nanoseconds % 1'000'000'000; fraction != 0) {
        std::string digits = fmt::format("{:09}", fraction);
        digits.erase(digits.find_last_not_of('0') + 1);
        out += "." + digits;
    }
    return out;
}

std::string hex_text(const char* data, std::int64_t size) {
    std::string out;
    for (std::int64_t k = 0; k < size; ++k) out += fmt::format("{:02x}", static_cast<unsigned char>(data[k]));
    return out;
}

// The [begin, end) range of value j in an offsets buffer, checked against the array's last
// offset, which bounds the buffer the offsets point into.
template <typename Offset>
std::expected<std::pair<std::int64_t, std::int64_t>, std::string> offset_range(std::string_view f,
                                                                             const ArrowArray& a, std::int64_t j) {
    // The bound is read at offset + length, the end of the visible rows. Example: offsets 0, 3, 3,
    // 7 give row 1 the empty range [3, 3).
    const std::int64_t begin = at<Offset>(a, 1, j);
    const std::int64_t end = at<Offset>(a, 1, j + 1);
    const std::int64_t last = at<Offset>(a, 1, a.offset + a.length);
    if (begin < 0 || begin > end || end > last) return malformed(f, "offsets out of order or past the last offset");
    return std::pair{begin, end};
}

// The variable-size binary or text value of row j ("z", "Z", "u", "U", "vz", "vu").
std::expected<std::string_view, std::string> bytes_of(std::string_view f, const ArrowArray& a, std::int64_t j) {
    if (f == "vz" || f == "vu") {
        // Views are 16 bytes: a 32-bit length, then up to 12 inline bytes, or else a buffer index
        // at byte 8 and an offset at byte 12, with bytes 4 to 7 left unread.
        const char* view = static_cast<const char*>(a.buffers[1]) + j * 16;
        std::int32_t size;
        std::memcpy(&size, view, 4);
        if (size < 0) return malformed(f, "negative view length");
        if (size <= 12) return std::string_view{view + 4, static_cast<std::size_t>(size)};
        std::int32_t buffer, offset;
        std::memcpy(&buffer, view + 8, 4);
        std::memcpy(&offset, view + 12, 4);
        // The last buffer holds the sizes of the data buffers between it and the views.
        const std::int64_t data_buffers = a.n_buffers - 3;
        if (buffer < 0 || buffer >= data_buffers || offset < 0 ||
            std::int64_t{offset} + size > at<std::int64_t>(a, static_cast<int>(a.n_buffers - 1), buffer))
            return malformed(f, "view outside its data buffer");
        return std::string_view{static_cast<const char*>(a.buffers[2 + buffer]) + offset,
                                static_cast<std::size_t>(size)};
    }
    // Z and U have 64-bit offsets, z and u 32-bit; the bytes sit in buffers[2] either way.
    const bool large = f == "Z" || f == "U";
    const auto range = large ? offset_range<std::int64_t>(f, a, j) : offset_range<std::int32_t>(f, a, j);
    if (!range) return std::unexpected(range.error());
    return std::string_view{static_cast<const char*>(a.buffers[2]) + range->first,
                            static_cast<std::size_t>(range->second - range->first)};
}

// "d:precision,scale[,width]" of 32, 64 or 128 bits: the exact decimal text, or nothing for a
// width or a format this reader does not take.
std::optional<std::string> decimal_text(std::string_view f, const ArrowArray& a, std::int64_t j) {
    int precision = 0, scale = 0, width = 128;
    // Needs at least precision and scale; width stays 128 when omitted. A precision outside 1 to
    // 38, or a scale above the precision or below -38, gives nothing.
    if (std::sscanf(std::string(f).c_str(), "d:%d,%d,%d", &precision, &scale, &width) < 2 || precision < 1 ||
        precision > 38 || scale > precision || scale < -38)
        return std::nullopt;
    __int128 value = 0;
    if (width == 32) {
        value = at<std::int32_t>(a, 1, j);
    } else if (width == 64) {
        value = at<std::int64_t>(a, 1, j);
    } else if (width == 128) {
        // 128-bit values take two words per row, low word first, so row j starts at word 2 * j.
        const auto low = at<std::uint64_t>(a, 1, 2 * j);
        const auto high = at<std::uint64_t>(a, 1, 2 * j + 1);
        value = static_cast<__int128>((static_cast<unsigned __int128>(high) << 64) | low);
    } else {
        return std::nullopt;
    }
    // Negating in the unsigned type keeps the most negative value representable.
    unsigned __int128 magnitude = value < 0 ? -static_cast<unsigned __int128>(value) : value;
    std::string digits;  // least significant first
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    const auto places = static_cast<std::size_t>(std::max(scale, 0));
    // Padding to places + 1 digits leaves a zero before the point. Example: -5 at scale 3 gives
    // 5000, reversed 0005, then 0.005 and -0.005.
    if (places > 0 && digits.size() <= places) digits.resize(places + 1, '0');
    std::reverse(digits.begin(), digits.end());
    // A negative scale appends zeros: 12 at scale -2 shows 1200, while zero stays 0.
    if (scale < 0 && digits != "0") digits.append(static_cast<std::size_t>(-scale), '0');
    if (places > 0) digits = digits.substr(0, digits.size() - places) + "." + digits.substr(digits.size() - places);
    return (value < 0 ? "-" : "") + digits;
}

// A decimal (PostgreSQL's numeric arrives as one) is a number: its exact value rounded to the
// nearest 64-bit float, shown as its exact text.
Cell decimal_cell(std::string_view f, const ArrowArray& a, std::int64_t j) {
    auto shown = decimal_text(f, a, j);
    if (!shown) return other(fmt::format("<arrow {}>", f));
    double value = 0.0;
    const bool negative = shown->front() == '-';
    // from_chars sees only the unsigned digits and the point, and the sign is reapplied
    // afterwards; a parse failure keeps the text as an Other cell.
    const auto parsed = std::from_chars(shown->data() + (negative ? 1 : 0), shown->data() + shown->size(), value);
    // At most 38 digits and a scale within +-38: always inside the range of a double.
    if (parsed.ec != std::errc{}) return other(std::move(*shown));
    return number(negative ? -value : value, std::move(*shown));
}

// The letters are s, m and u; 'n' and any other letter count as 1.
std::int64_t nanoseconds_per(char unit) {
    switch (unit) {
        case 's': return 1'000'000'000;
        case 'm': return 1'000'000;
        case 'u': return 1'000;
        default: return 1;
    }
}

Decoded decode(const ArrowSchema& schema, const ArrowArray& array, std::int64_t i);

// Values inside lists and structures show texts in quotes.
std::expected<std::string, std::string> nested_text(const ArrowSchema& schema, const ArrowArray& array,
                                                    std::int64_t i) {
    const auto c = decode(schema, array, i);
    if (!c) return std::unexpected(c.error());
    if (c->kind == Cell::Kind::Null) return "null";
    return c->kind == Cell::Kind::Text ? fmt::format("\"{}\"", c->text) : c->text;
}

Decoded list_text(const ArrowSchema& schema, const ArrowArray& array, std::int64_t begin, std::int64_t end) {
    // Rows begin to end of child 0 are joined with commas: 1 and "a" show as [1, "a"].
    if (schema.n_children < 1 || array.n_children < 1) return malformed(schema.format, "list without values");
    std::string out = "[";
    for (std::int64_t k = begin; k < end; ++k) {
        const auto value = nested_text(*schema.children[0], *array.children[0], k);
        if (!value) return std::unexpected(value.error());
        out += (k == begin ? "" : ", ") + *value;
    }
    return other(out + "]");
}

// Row i of `array` (before its offset).
Decoded decode(const ArrowSchema& schema, const ArrowArray& array, std::int64_t i) {
    const std::string_view f = schema.format;
    // i is relative to the array, and j adds its offset to index the buffers; out-of-range rows
    // are errors, not nulls.
    if (i < 0 || i >= array.length || array.offset < 0)
        return malformed(f, fmt::format("value {} outside an array of {}", i, array.length));
    const std::int64_t j = array.offset + i;
    // Format "n" and rows cleared in the validity bitmap both give a default Cell.
    if (f == "n" || !valid(array, j)) return Cell{};
    if (schema.dictionary) {
        if (!array.dictionary) return malformed(f, "dictionary missing");
        // Categorical values are not numbers, whatever their values hold.
        const auto index = f == "L" ? static_cast<std::int64_t>(at<std::uint64_t>(array, 1, j))
                                    : signed_integer(f, array, j).value_or(0);
        // The index is read as uint64 for "L", otherwise through signed_integer, with 0 for any
        // other index format. A null or an error from the dictionary passes through; any other
        // value becomes an Other cell keeping its text.
        auto value = decode(*schema.dictionary, *array.dictionary, index);
        if (!value || value->kind == Cell::Kind::Null) return value;
        return other(std::move(value->text));
    }
    if (f == "b") {
        // Bit-packed like the validity bitmap; shown as true or false, with the value 1 or 0.
        const bool b = (static_cast<const std::uint8_t*>(array.buffers[1])[j >> 3] >> (j & 7)) & 1;
        return number(b ? 1.0 : 0.0, b ? "true" : "false");
    }
    if (const auto v = signed_integer(f, array, j)) return number(static_cast<double>(*v), fmt::format("{}", *v));
    if (f == "L") {
        const auto v = at<std::uint64_t>(array, 1, j);
        return number(static_cast<double>(v), fmt::format("{}", v));
    }
    if (f == "f") {
        // Shown with the digits a 32-bit float needs (0.1f as 0.1, not 0.10000000149011612).
        const float v = at<float>(array, 1, j);
        std::array<char, 64> digits{};
        // Shortest fixed text that reads back as the same float; NaN, infinities or a to_chars
        // failure fall back to text::plain.
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed);
        const bool shown = std::isfinite(v) && written.ec == std::errc{};
        return number(v, shown ? std::string(digits.data(), written.ptr) : text::plain(v));
    }
    if (f == "g") {
        const double v = at<double>(array, 1, j);
        return number(v, text::plain(v));
    }
    // Half floats become Other cells, not numbers, although the text shows the converted value.
    if (f == "e") return other(text::plain(half_to_double(at<std::uint16_t>(array, 1, j))));
    if (f == "u" || f == "U" || f == "vu" || f == "z" || f == "Z" || f == "vz") {
        const auto bytes = bytes_of(f, array, j);
        if (!bytes) return std::unexpected(bytes.error());
        // u, vu and U become text cells; z, Z and vz are binary and show as hex.
        if (f.back() == 'u' || f == "U") return text_cell(*bytes);
        return other(hex_text(bytes->data(), static_cast<std::int64_t>(bytes->size())));
    }
    if (f.starts_with("w:")) {
        const auto width = format_count(f, "w:");
        if (!width) return other(fmt::format("<arrow {}>", f));
        // Fixed-size binary takes width bytes per row, starting at j * width in buffers[1].
        return other(hex_text(static_cast<const char*>(array.buffers[1]) + j * *width, *width));
    }
    if (f.starts_with("d:")) return decimal_cell(f, array, j);
    if (f == "tdD") {
        const std::int64_t days = at<std::int32_t>(array, 1, j);
        return number(static_cast<double>(days), date_text(days));
    }
    if (f == "tdm") {
        const auto ms = at<std::int64_t>(array, 1, j);
        // Floors the division for dates before 1970: -1 ms gives day -1, 1969-12-31. The value
        // stays in milliseconds, while tdD holds days.
        const std::int64_t days = ms / MILLISECONDS_PER_DAY - (ms % MILLISECONDS_PER_DAY < 0 ? 1 : 0);
        return number(static_cast<double>(ms), date_text(days));
    }
    if (f.size() == 3 && f.starts_with("tt")) {
        // s and m counts are 32-bit, u and n counts 64-bit; if scaling to nanoseconds overflows,
        // the raw count is shown.
        const std::int64_t count = f[2] == 's' || f[2] == 'm' ? at<std::int32_t>(array, 1, j)
                                                                : at<std::int64_t>(array, 1, j);
        std::int64_t ns = 0;
        const bool fits = !__builtin_mul_overflow(count, nanoseconds_per(f[2]), &ns);
        return number(static_cast<double>(count), fits ? time_of_day_text(ns) : fmt::format("{}", count));
    }
    if (f.size() == 3 && f.starts_with("tD")) {
        const auto count = at<std::int64_t>(array, 1, j);
        // The value is the unconverted count, shown with its unit suffix.
        const char* unit = f[2] == 's' ? "s" : f[2] == 'm' ? "ms" : f[2] == 'u' ? "us" : "ns";
        return number(static_cast<double>(count), fmt::format("{}{}", count, unit));
    }
    // Text after the colon is not read. Example: tsm: with count 1500 is 1 500 000 000 ns, shown
    // as ISO text; an overflowing count is shown as the raw number.
    if (f.size() >= 4 && f.starts_with("ts") && f[3] == ':') {
        const auto count = at<std::int64_t>(array, 1, j);
        const std::int64_t scale = nanoseconds_per(f[2]);
        std::int64_t ns = 0;
        std::string display = fmt::format("{}", count);
        if (!__builtin_mul_overflow(count, scale, &ns))
            display = time::ModifiedJulianDate::from_unix_nanoseconds(ns).to_iso();
        return Cell{Cell::Kind::DateTime, std::move(display), static_cast<double>(count), count, scale};
    }
    if (f == "+l" || f == "+L" || f == "+m") {
        // +L has 64-bit offsets, while +l and +m have 32-bit ones; a map shows as the list of its
        // child's entries.
        const auto range = f == "+L" ? offset_range<std::int64_t>(f, array, j) : offset_range<std::int32_t>(f, array, j);
        if (!range) return std::unexpected(range.error());
        return list_text(schema, array, range->first, range->second);
    }
    if (f.starts_with("+w:")) {
        const auto size = format_count(f, "+w:");
        // Reads child rows j * n to (j + 1) * n; the bound keeps (j + 1) * n within int64, and
        // past it the placeholder is shown.
        if (!size || j >= std::numeric_limits<std::int64_t>::max() / *size - 1)
            return other(fmt::format("<arrow {}>", f));
        return list_text(schema, array, j * *size, (j + 1) * *size);
    }
    if (f == "+s") {
        // Each field is read at the same j in its child array and shown as name: value, with an
        // empty name when none is given.
        if (array.n_children < schema.n_children) return malformed(f, "fewer value arrays than fields");
        std::string out = "{";
        for (std::int64_t k = 0; k < schema.n_children; ++k) {
            const auto value = nested_text(*schema.children[k], *array.children[k], j);
            if (!value) return std::unexpected(value.error());
            out += fmt::format("{}{}: {}", k ? ", " : "", schema.children[k]->name ? schema.children[k]->name : "",
                               *value);
        }
        return other(out + "}");
    }
    // Unmatched formats become placeholder Other cells, not errors.
    return other(fmt::format("<arrow {}>", f));
}

}  // namespace

std::expected<Cell, std::string> ArrowColumn::cell(std::int64_t row) const {
    if (row < 0 || row >= height_)
        return std::unexpected(fmt::format("row index {} is out of bounds for a column of {} rows", row, height_));
    // upper_bound finds the first chunk that starts after row, and std::prev steps back to the
    // chunk holding it; this needs chunks sorted by first_row, with the first starting at row 0.
    // Example: chunks at 0 and 100, row 130 reads index offset + 30 of the second chunk.
    const auto next = std::upper_bound(chunks_.begin(), chunks_.end(), row,
                                       [](std::int64_t r, const ColumnChunk& c) { return r < c.first_row; });
    const ColumnChunk& chunk = *std::prev(next);
    return decode(*schema_, *chunk.array, chunk.offset + row - chunk.first_row);
}

}  // namespace tarvelo::schemas::arrow
