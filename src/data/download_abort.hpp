#pragma once
// The process-wide switch that ends downloads at exit: a transfer in progress
// and a wait for another process's claim give up within about a second, so
// that exit is never held by a slow server or a long download elsewhere.
namespace tarvelo::data {

// Every download in progress, and every later one, fails from now on.
void abort_all_downloads() noexcept;

[[nodiscard]] bool downloads_aborted() noexcept;

}  // namespace tarvelo::data
