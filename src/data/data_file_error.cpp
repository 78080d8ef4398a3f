#include "data/data_file_error.hpp"

#include <fmt/format.h>

namespace tarvelo::data {

namespace {
constexpr std::string_view directory_variable = "TARVELO_ASSET_DIRECTORY";
}  // namespace

DataFileError DataFileError::io(std::string_view detail) {
    return {Kind::Io, fmt::format("I/O error while managing data files: {}", detail)};
}

DataFileError DataFileError::download(std::string_view file, std::string_view url, std::string_view reason) {
    return {Kind::Download, fmt::format("Failed to download {} from {}: {}. Configure {} or file-specific URL env vars.",
                                        file, url, reason, directory_variable)};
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
            fmt::format("filename '{}' must name a file inside the data directory (no '/', '.' or '..')", filename)};
}

}  // namespace tarvelo::data
