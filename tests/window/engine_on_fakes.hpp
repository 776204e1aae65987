#pragma once

#include <filesystem>
#include <memory>

#include "support/market/engine_run.hpp"
#include "support/market/exchange_fakes.hpp"

namespace kelvaro::test_support {

// The market engine on the exchange fakes' streams, watching what `watchlist_file` holds.
// Nothing answers its REST requests: Jupiter and Gate's listing checks fail at once, which the
// view shows as nothing more than a missing Gate note.
std::unique_ptr<EngineRun> engine_on_fakes(const ExchangeFakes& fakes,
                                           const std::filesystem::path& watchlist_file);

}  // namespace kelvaro::test_support
