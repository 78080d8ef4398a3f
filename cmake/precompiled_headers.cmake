# The headers that most translation units parse, precompiled once per target: the standard library,
# Eigen and fmt take longer to parse than most of our files take to compile.
set(TARVELO_PRECOMPILED_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <expected> <filesystem> <functional>
  <limits> <memory> <optional> <span> <sstream> <string> <string_view> <tuple> <unordered_map> <utility>
  <variant> <vector>
  <Eigen/Core> <fmt/format.h>)
