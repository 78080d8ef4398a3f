// The OEM token reader, shared by both encodings.
#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "elements/text_util.hpp"
#include "schemas/ccsds/ignored_keywords.hpp"
#include "schemas/ccsds/kvn_keyword_map.hpp"
#include "schemas/ccsds/ndm_covariance.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/ndm_units.hpp"
#include "schemas/ccsds/ndm_values.hpp"
#include "schemas/ccsds/oem.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

// Block name given to missing-field errors raised while metadata is read.
constexpr std::string_view META = "oem metadata";

// A covariance record while its keyword lines are read.
struct PendingCovarianceRecord {
    // Parsed from the record's EPOCH line in the segment's time system.
    time::ModifiedJulianDate epoch;
    // The 21 lower-triangle elements of a 6x6 matrix, row by row: slot row*(row+1)/2+column. A
    // slot stays empty until a bare row or a keyword line fills it, and the two forms may mix
    // within one record.
    std::array<std::optional<double>, 21> values;
    // Set only by COV_REF_FRAME; when empty, finish falls back to the segment's frame.
    std::optional<elements::CovarianceType> frame;
    std::string frame_name;
    int rows_read = 0;  // lower-triangle rows given as bare lines, the standard KVN form

    // COV_REF_FRAME is optional in the standard: a record without it lies in the
    // segment's frame, `metadata_frame` (the REF_FRAME text).
    [[nodiscard]] std::expected<OEMCovarianceRecord, NdmError> finish(std::string_view metadata_frame) const {
        constexpr std::string_view block = "oem covariance record";
        // An explicit COV_REF_FRAME wins; otherwise the segment's REF_FRAME text is parsed as a
        // covariance frame, which may fail.
        auto type = frame ? std::expected<elements::CovarianceType, NdmError>(*frame)
                          : read_ndm_covariance_frame(metadata_frame);
        if (!type) return failure(type);
        const std::string name = frame ? frame_name : kept_covariance_frame_name(metadata_frame, *type);
        std::array<double, 21> elements{};
        // All 21 slots must be filled. A single missing element fails the record with a generic
        // C*_* field name.
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (!values[k]) return std::unexpected(NdmError::missing_field("C*_*", block));
            elements[k] = *values[k];
        }
        auto covariance = ndm_covariance_from_lower_triangle(elements, *type);
        if (!covariance) return failure(covariance);
        return OEMCovarianceRecord{epoch, std::move(*covariance), name};
    }
};

NdmError covariance_before_epoch_error(std::size_t line) {
    return NdmError::kvn_syntax("COVARIANCE", "covariance value before its record EPOCH", line);
}

// One row of the lower triangle as a bare line of numbers: row i holds i + 1 values.
std::expected<void, NdmError> read_covariance_row(const KvnToken& token, PendingCovarianceRecord& pending) {
    const auto unexpected_line = [&] {
        return std::unexpected(NdmError::kvn_syntax(token.text(), "unexpected line in COVARIANCE block", token.line()));
    };
    // Rows are taken in order, so the n-th bare line read is always row n - 1; the rows cannot be
    // given out of sequence.
    const int row = pending.rows_read;
    std::string_view rest = token.text();
    std::vector<double> values;
    // Every whitespace-separated field must parse as a number; any other text makes the whole line
    // unexpected.
    for (auto field = elements::detail::next_token(rest); !field.empty(); field = elements::detail::next_token(rest)) {
        const auto value = parse_kvn_f64("covariance row", field);
        if (!value) return unexpected_line();
        values.push_back(*value);
    }
    // A seventh row, or a row with the wrong count, is rejected: row 2 must hold exactly 3 values.
    if (row >= 6 || values.size() != static_cast<std::size_t>(row + 1)) return unexpected_line();
    for (int column = 0; column <= row; ++column)
        pending.values[static_cast<std::size_t>(row * (row + 1) / 2 + column)] = values[column];
    ++pending.rows_read;
    return {};
}

// The keyword's position in COVARIANCE_KEYWORDS is used directly as the element's slot in the
// pending record; nullopt means the keyword is not an element.
std::optional<std::size_t> covariance_keyword_index(std::string_view keyword) {
    const auto found = std::ranges::find(COVARIANCE_KEYWORDS, keyword);
    if (found == COVARIANCE_KEYWORDS.end()) return std::nullopt;
    return static_cast<std::size_t>(found - COVARIANCE_KEYWORDS.begin());
}

// Reads the block after COVARIANCE_START at `index`; returns the index of its
// COVARIANCE_STOP (or the end).
std::expected<std::size_t, NdmError> read_covariance_block(const std::vector<KvnToken>& tokens, std::size_t index,
                                                           const OEMMetadata& metadata,
                                                           std::vector<OEMCovarianceRecord>& records) {
    const time::TimeSystem system = metadata.time_system;
    auto metadata_frame = ndm_reference_frame_text(metadata.reference_frame, metadata.ref_frame_name);
    if (!metadata_frame) return failure(metadata_frame);
    std::vector<OEMCovarianceRecord> block;
    std::optional<PendingCovarianceRecord> pending;
    // Closes the current record, if any, and appends it to the block's list; it is called at each
    // new EPOCH and at the end of the block.
    const auto finish_pending = [&]() -> std::expected<void, NdmError> {
        if (!pending) return {};
        auto record = pending->finish(*metadata_frame);
        if (!record) return failure(record);
        block.push_back(std::move(*record));
        return {};
    };
    // Tokens are walked from the first one after COVARIANCE_START.
    for (; index < tokens.size(); ++index) {
        const KvnToken& token = tokens[index];
        if (token.kind() == KvnToken::Kind::Comment) continue;
        if (token.kind() == KvnToken::Kind::Line) {
            // The loop stops on COVARIANCE_STOP and returns its index; the caller's loop increment
            // then steps past it.
            if (token.is_line("COVARIANCE_STOP")) break;
            // A bare line before any EPOCH has no record to fill, so it is an error.
            if (!pending)
                return std::unexpected(NdmError::kvn_syntax(token.text(), "unexpected line in COVARIANCE block",
                                                            token.line()));
            if (auto row = read_covariance_row(token, *pending); !row) return failure(row);
            continue;
        }
        const std::string_view keyword = token.keyword();
        if (keyword == "EPOCH") {
            // A new EPOCH first closes the previous record, so an incomplete earlier record fails
            // here.
            if (auto finished = finish_pending(); !finished) return failure(finished);
            auto epoch = parse_ndm_epoch(token.value(), system);
            if (!epoch) return failure(epoch);
            pending = PendingCovarianceRecord{*epoch, {}, std::nullopt, {}, 0};
        } else if (keyword == "COV_REF_FRAME") {
            if (!pending) return std::unexpected(covariance_before_epoch_error(token.line()));
            auto frame = read_ndm_covariance_frame(token.value());
            if (!frame) return failure(frame);
            pending->frame = *frame;
            pending->frame_name = kept_covariance_frame_name(token.value(), *frame);
        } else if (const auto element = covariance_keyword_index(keyword)) {
            if (!pending) return std::unexpected(covariance_before_epoch_error(token.line()));
            const auto conversion = conversion_to_standard(
                keyword, token.units(), covariance_element_units(static_cast<int>(*element), false),
                token.source_line());
            if (!conversion) return std::unexpected(conversion.error());
            auto value = parse_kvn_f64(keyword, token.value());
            if (!value) return failure(value);
            pending->values[*element] = conversion->apply(*value);
        }
    }
    // The last record is closed at COVARIANCE_STOP or at the end of the tokens. A block without a
    // STOP returns tokens.size(), which ends the caller's data loop.
    if (auto finished = finish_pending(); !finished) return failure(finished);
    // The output list is assigned only after the whole block has read without error.
    records = std::move(block);
    return index;
}

std::expected<elements::CartesianState, NdmError> read_state_row(const KvnToken& token, const OEMMetadata& metadata) {
    // Only ten fields are kept, but the count keeps rising, so an over-long row is reported with
    // its true number of fields.
    std::array<std::string_view, 10> fields;
    std::size_t count = 0;
    std::string_view rest = token.text();
    for (auto field = elements::detail::next_token(rest); !field.empty(); field = elements::detail::next_token(rest)) {
        if (count < fields.size()) fields[count] = field;
        ++count;
    }
    // Seven fields are the epoch, position and velocity; ten add the acceleration.
    if (count != 7 && count != 10) {
        return std::unexpected(NdmError::kvn_syntax(
            token.text(), fmt::format("state row must have 7 or 10 fields, got {}", count), token.line()));
    }
    auto epoch = parse_ndm_epoch(fields[0], metadata.time_system);
    if (!epoch) return failure(epoch);
    std::array<double, 9> values{};
    // Field i, after the epoch, goes to values[i - 1].
    for (std::size_t i = 1; i < count; ++i) {
        auto value = parse_kvn_f64("state row component", fields[i]);
        if (!value) return failure(value);
        values[i - 1] = *value;
    }
    elements::CartesianState state;
    state.epoch = *epoch;
    state.position = {values[0], values[1], values[2]};
    state.velocity = elements::CartesianVector{values[3], values[4], values[5]};
    if (count == 10) state.acceleration = elements::CartesianVector{values[6], values[7], values[8]};
    // A frame that has no model gets the placeholder frame rather than leaving the state unset.
    state.reference_frame = metadata.reference_frame.value_or(UNMODELLED_STATE_FRAME);
    return state;
}

std::vector<std::string> comments_of(std::span<const KvnToken> tokens) {
    std::vector<std::string> comments;
    for (const KvnToken& token : tokens)
        if (token.kind() == KvnToken::Kind::Comment) comments.emplace_back(token.text());
    return comments;
}

std::expected<time::ModifiedJulianDate, NdmError> required_epoch(const KvnKeywordMap& map, std::string_view keyword,
                                                                 time::TimeSystem system) {
    // The outer expected carries a parse error and the inner optional an absent keyword; only
    // absence becomes a missing-field error.
    auto epoch = map.optional_epoch_in(keyword, system);
    if (!epoch) return failure(epoch);
    if (!*epoch) return std::unexpected(NdmError::missing_field(keyword, META));
    return **epoch;
}

std::expected<OEMMetadata, NdmError> read_metadata(std::span<const KvnToken> tokens, IgnoredKeywords& ignored) {
    auto built = KvnKeywordMap::build(tokens);
    if (!built) return failure(built);
    const KvnKeywordMap& map = *built;
    OEMMetadata metadata;
    metadata.comments = comments_of(tokens);
    // TIME_SYSTEM is read before any epoch, because every metadata epoch is parsed in it.
    auto system_text = map.required_text("TIME_SYSTEM", META);
    if (!system_text) return failure(system_text);
    auto system = parse_ndm_time_system(*system_text);
    if (!system) return failure(system);
    metadata.time_system = *system;
    // INTERPOLATION_DEGREE is read only when INTERPOLATION is present; a missing degree becomes 0.
    if (const auto* interpolation = map.find("INTERPOLATION")) {
        auto degree = map.optional_u32("INTERPOLATION_DEGREE");
        if (!degree) return failure(degree);
        auto method = parse_interpolation_method(interpolation->value);
        if (!method) return failure(method);
        metadata.interpolation = std::pair{*method, degree->value_or(0)};
    }
    // The three identity keywords are each required text.
    for (auto [keyword, field] : {std::pair{"OBJECT_NAME", &metadata.object_name},
                                  std::pair{"OBJECT_ID", &metadata.object_id},
                                  std::pair{"CENTER_NAME", &metadata.center_name}}) {
        auto text = map.required_text(keyword, META);
        if (!text) return failure(text);
        *field = std::move(*text);
    }
    auto frame_text = map.required_text("REF_FRAME", META);
    if (!frame_text) return failure(frame_text);
    auto frame = read_ndm_reference_frame(*frame_text);
    if (!frame) return failure(frame);
    metadata.reference_frame = *frame;
    metadata.ref_frame_name = kept_reference_frame_name(*frame_text, *frame);
    // Stores the parsed epoch, which is empty when the keyword is absent, and passes a parse error
    // through.
    const auto optional_epoch = [&](std::string_view keyword, std::optional<time::ModifiedJulianDate>& field) {
        auto epoch = map.optional_epoch_in(keyword, metadata.time_system);
        if (epoch) field = *epoch;
        return epoch.has_value() ? std::expected<void, NdmError>{} : failure(epoch);
    };
    if (auto read = optional_epoch("REF_FRAME_EPOCH", metadata.ref_frame_epoch); !read) return failure(read);
    auto start = required_epoch(map, "START_TIME", metadata.time_system);
    if (!start) return failure(start);
    metadata.start_time = *start;
    if (auto read = optional_epoch("USEABLE_START_TIME", metadata.useable_start_time); !read) return failure(read);
    if (auto read = optional_epoch("USEABLE_STOP_TIME", metadata.useable_stop_time); !read) return failure(read);
    auto stop = required_epoch(map, "STOP_TIME", metadata.time_system);
    if (!stop) return failure(stop);
    metadata.stop_time = *stop;
    // The map is handed to `ignored` only after every keyword above has been read.
    ignored.collect(map);
    return metadata;
}

// The states that lie outside START_TIME..STOP_TIME, by source line. They are
// kept as written, but named: a reader that takes the stated span as the
// segment's would not use them.
class StatesOutsideSpan {
public:
    // Compares one state with the segment's stated span, and records its line in the list for
    // after or before.
    void check(const elements::CartesianState& state, const OEMMetadata& metadata, std::size_t line) {
        // A leap-second epoch is held in TAI; in UTC it reads as the last nanosecond of its day.
        const auto in_segment = [&](const time::ModifiedJulianDate& epoch) {
            if (epoch.time_system == metadata.time_system) return epoch;
            // A failed conversion falls back to the epoch as held, so the check never fails a
            // read.
            return epoch.to_system(metadata.time_system).value_or(epoch);
        };
        const time::ModifiedJulianDate epoch = in_segment(state.epoch);
        // The comparisons are strict, so a state exactly at START_TIME or STOP_TIME counts as
        // inside.
        if (epoch > in_segment(metadata.stop_time)) after_.add(line);
        else if (epoch < in_segment(metadata.start_time)) before_.add(line);
    }
    // Adds at most two notes per segment, one for each side of the span.
    void note(const OEMMetadata& metadata, IgnoredKeywords& notes) const {
        if (after_.count > 0)
            notes.note(fmt::format("segment {}: {} after STOP_TIME {}", metadata.object_name, after_.listed(),
                                   format_ndm_epoch(metadata.stop_time, metadata.time_system)));
        if (before_.count > 0)
            notes.note(fmt::format("segment {}: {} before START_TIME {}", metadata.object_name, before_.listed(),
                                   format_ndm_epoch(metadata.start_time, metadata.time_system)));
    }

private:
    // A count and the first lines, so that a long ephemeris costs no more to name.
    struct Lines {
        static constexpr std::size_t NAMED = 10;
        std::size_t count = 0;
        std::vector<std::size_t> first;

        // The count always rises, but only the first NAMED lines are kept.
        void add(std::size_t line) {
            if (count++ < NAMED) first.push_back(line);
        }
        // "state on line 20" or "3 states on lines 20, 21, 22"
        [[nodiscard]] std::string listed() const {
            if (count == 1) return fmt::format("state on line {}", first.front());
            // With 12 states the text lists ten lines and ends with ", ..."; with 2 or 3 it lists
            // them all.
            return fmt::format("{} states on lines {}{}", count, fmt::join(first, ", "), count > NAMED ? ", ..." : "");
        }
    };
    Lines before_;
    Lines after_;
};

}  // namespace

// `start` is the index of a META_START line. The result pairs the segment with the index where the
// next segment begins, or tokens.size() at the end.
std::expected<std::pair<OEMSegment, std::size_t>, NdmError> OEMSegment::from_tokens(const std::vector<KvnToken>& tokens,
                                                                                    std::size_t start,
                                                                                    IgnoredKeywords& ignored) {
    std::size_t stop = start + 1;
    while (stop < tokens.size() && !tokens[stop].is_line("META_STOP")) ++stop;
    if (stop >= tokens.size()) return std::unexpected(NdmError::missing_field("META_STOP", "oem segment"));
    // Only the tokens strictly between META_START and META_STOP form the metadata.
    auto metadata = read_metadata(std::span(tokens).subspan(start + 1, stop - start - 1), ignored);
    if (!metadata) return failure(metadata);
    OEMSegment segment{std::move(*metadata), {}, {}};
    StatesOutsideSpan outside;
    for (std::size_t index = stop + 1; index < tokens.size(); ++index) {
        const KvnToken& token = tokens[index];
        switch (token.kind()) {
            case KvnToken::Kind::Comment: break;
            // Keyword lines are not allowed among the data; states and covariance use bare lines.
            case KvnToken::Kind::KeyValue:
                return std::unexpected(NdmError::kvn_syntax(
                    token.keyword(), "unexpected keyword in OEM data section (expected a state row or COVARIANCE_START)",
                    token.line()));
            case KvnToken::Kind::Line:
                // The next META_START ends this segment. Its index is returned so the caller
                // resumes there, and the outside-span notes are written first.
                if (token.is_line("META_START")) {
                    outside.note(segment.metadata, ignored);
                    return std::pair{std::move(segment), index};
                }
                if (token.is_line("COVARIANCE_START")) {
                    auto end = read_covariance_block(tokens, index + 1, segment.metadata, segment.covariance_records);
                    if (!end) return failure(end);
                    // The index is moved to COVARIANCE_STOP, and the loop increment steps past it.
                    index = *end;
                    break;
                }
                auto state = read_state_row(token, segment.metadata);
                if (!state) return failure(state);
                // States outside the span are still kept; they are only noted by their source
                // line.
                outside.check(*state, segment.metadata, token.source_line());
                segment.states.push_back(*state);
                break;
        }
    }
    outside.note(segment.metadata, ignored);
    return std::pair{std::move(segment), tokens.size()};
}

std::expected<OEM, NdmError> OEM::from_kvn(std::string_view text) {
    auto tokens = tokenize_kvn(text);
    if (!tokens) return failure(tokens);
    return from_tokens(*tokens);
}

std::expected<OEM, NdmError> OEM::from_tokens(const std::vector<KvnToken>& tokens) {
    // Header keywords are everything before the first META_START.
    constexpr std::string_view HEADER = "oem header";
    const auto first_meta =
        std::ranges::find_if(tokens, [](const KvnToken& token) { return token.is_line("META_START"); });
    // With no META_START this covers every token, and the segment loop below never runs, so the
    // missing-META_START error is raised.
    const std::span<const KvnToken> header_tokens(tokens.begin(), first_meta);
    auto built = KvnKeywordMap::build(header_tokens);
    if (!built) return failure(built);
    const KvnKeywordMap& map = *built;
    OEM oem;
    oem.header.comments = comments_of(header_tokens);
    auto version = map.required_text("CCSDS_OEM_VERS", HEADER);
    if (!version) return failure(version);
    // Only message versions 1.0, 2.0 and 3.0 are accepted.
    if (*version != "1.0" && *version != "2.0" && *version != "3.0")
        return std::unexpected(NdmError::unsupported_version("OEM", *version));
    oem.header.message_version = std::move(*version);
    auto creation_text = map.required_text("CREATION_DATE", HEADER);
    if (!creation_text) return failure(creation_text);
    auto creation = parse_ndm_creation_date(*creation_text);
    if (!creation) return failure(creation);
    oem.header.creation_date = *creation;
    auto originator = map.required_text("ORIGINATOR", HEADER);
    if (!originator) return failure(originator);
    oem.header.originator = std::move(*originator);
    oem.header.message_id = map.text("MESSAGE_ID");
    oem.header.classification = map.text("CLASSIFICATION");
    IgnoredKeywords ignored;
    ignored.collect(map);
    // Each call returns where the next segment starts, so segments are read back to back until the
    // tokens run out.
    for (auto index = static_cast<std::size_t>(first_meta - tokens.begin()); index < tokens.size();) {
        auto segment = OEMSegment::from_tokens(tokens, index, ignored);
        if (!segment) return failure(segment);
        oem.segments.push_back(std::move(segment->first));
        index = segment->second;
    }
    if (oem.segments.empty()) return std::unexpected(NdmError::missing_field("META_START", "oem"));
    // Warnings are given once, after the header and all segments have been collected.
    ignored.warn("OEM");
    return oem;
}

}  // namespace tarvelo::schemas::ccsds
