#pragma once
// How late a data-service record arrived: its creation time minus its measurement epoch.
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::schemas {

// Creation minus measurement epoch [s], negative when the record was stored before its own
// epoch; the measurement epoch is first brought into the creation time's system. Nothing when
// `creation_epoch` is absent or either text does not parse, or when the conversion between two
// time systems fails; an unparsable creation time and a failed conversion leave a warn record.
[[nodiscard]] std::optional<double> ingest_delay_seconds(const std::optional<std::string>& creation_epoch,
                                                         std::string_view epoch);

}  // namespace tarvelo::schemas
