#pragma once
// The failure of data-file management, with its display texts.
#include <string>
#include <string_view>

namespace tarvelo::data {

struct DataFileError {
    enum class Kind { Io, Download, RequiredMissing, Preload, InvalidName };
    Kind kind;
    std::string text;  // the complete display text
    [[nodiscard]] const std::string& message() const noexcept { return text; }

    // "I/O error while managing data files: {detail}"
    [[nodiscard]] static DataFileError io(std::string_view detail);
    // Why a download failed, which decides the advice its text gives.
    enum class DownloadFailure {
        NoAnswer,   // no usable answer: connection, proxy, TLS, time-out, cut transfer
        BadAnswer,  // the service answered, but not with a valid copy of the file
        Claim,      // another process held the download claim too long
    };
    // "Failed to download {file} from {url}: {reason}. {advice}", the advice
    // naming the file's URL variable `url_variable` where a mirror would help.
    [[nodiscard]] static DataFileError download(std::string_view file, std::string_view url, std::string_view reason,
                                                DownloadFailure failure, std::string_view url_variable);
    // "Required data file {file} is not available at {path}. Configure ... or URL env vars and retry."
    [[nodiscard]] static DataFileError required_missing(std::string_view file, std::string_view path);
    // "Failed to preload {component} data into memory: {detail}"
    [[nodiscard]] static DataFileError preload(std::string_view component, std::string_view detail);
    // A file name that would reach outside the data directory.
    [[nodiscard]] static DataFileError invalid_name(std::string_view filename);
};

// What the error of a managed file that is present but cannot be read adds after the reader's
// own text: ": {file} at {path} is not a valid copy. Fix: delete it and run
// tarvelo.data.load_data_files() to download a fresh one." (a copy in place is only revalidated).
[[nodiscard]] std::string unusable_file_advice(std::string_view file, std::string_view path);

}  // namespace tarvelo::data
