/*
 * Builds each DataFileError with its kind and its complete display text by putting the details
 * into a fixed sentence. Download errors add advice that depends on why the download failed.
 */
#include "data/data_file_error.hpp"

#include <fmt/format.h>

namespace tarvelo::data {

namespace {
// The directory variable named in the advice of required_missing.
constexpr std::string_view directory_variable = "TARVELO_ASSET_DIRECTORY";
}  // namespace

DataFileError DataFileError::io(std::string_view detail) {
    return {Kind::Io, fmt::format("I/O error while managing data files: {}", detail)};
}

DataFileError DataFileError::download(std::string_view file, std::string_view url, std::string_view reason,
                                      DownloadFailure failure, std::string_view url_variable) {
    std::string advice;
    // Network trouble and bad answers point to a mirror URL variable, and a held claim points to
    // directory permissions or a retry. A value outside the enum leaves the advice empty.
    switch (failure) {
        case DownloadFailure::NoAnswer:
            advice = fmt::format(
                "Check the network and proxy settings, or set TARVELO_DATA_URL_BASE or {} to a reachable mirror.",
                url_variable);
            break;
        case DownloadFailure::BadAnswer:
            advice = fmt::format("Set TARVELO_DATA_URL_BASE or {} to a URL that serves this file.", url_variable);
            break;
        case DownloadFailure::Claim:
            advice = "Check that the data directory is writable, or retry once the other download ends.";
            break;
    }
    // With reason "HTTP 404" and BadAnswer this reads "Failed to download f from u: HTTP 404. Set
    // TARVELO_DATA_URL_BASE or …".
    return {Kind::Download, fmt::format("Failed to download {} from {}: {}. {}", file, url, reason, advice)};
}

DataFileError DataFileError::required_missing(std::string_view file, std::string_view path) {
    return {Kind::RequiredMissing,
            fmt::format("Required data file {} is not available at {}. Configure {} or URL env vars and retry.", file,
                        path, directory_variable)};
}

DataFileError DataFileError::preload(std::string_view component, std::string_view detail) {
    return {Kind::Preload, fmt::format("Failed to preload {} data into memory: {}", component, detail)};
}

DataFileError DataFileError::invalid_name(std::string_view filename) {
    return {Kind::InvalidName,
            fmt::format("filename '{}' must name a file inside the data directory (not empty, no '/', '.' or '..')", filename)};
}

// Starts with a colon and a space because it is appended directly after a reader's own message.
std::string unusable_file_advice(std::string_view file, std::string_view path) {
    return fmt::format(": {} at {} is not a valid copy. Fix: delete it and run tarvelo.data.load_data_files() to "
                       "download a fresh one.",
                       file, path);
}

}  // namespace tarvelo::data
