#pragma once

#include <filesystem>
#include <memory>

#include "support/engine_run.hpp"
#include "support/exchange_fakes.hpp"

namespace kelvaro::testing {

// The market engine on the exchange fakes' streams, watching what `watchlist_file` holds.
// Nothing answers its REST requests: Jupiter and Gate's listing checks fail at once, which the
// view shows as nothing more than a missing Gate note.
std::unique_ptr<EngineRun> engine_on_fakes(const ExchangeFakes& fakes,
                                           const std::filesystem::path& watchlist_file);

}  // namespace kelvaro::testing
