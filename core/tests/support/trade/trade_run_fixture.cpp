/*
 * Runs single trades through a real trade engine against a fake Jupiter and a fake Solana node.
 * The fixture's constructor points the engine at both servers and sets default answers: a quote
 * computed from the amount asked for, then a swap transaction built from the quote that the engine
 * sends back. run() enters a trade in the engine's state, drives it to its end and returns its
 * status, after which the request getters show what the engine sent. The remaining functions shape
 * the JSON that the two servers answer with.
 */
#include "support/trade/trade_run_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "jupiter/client.hpp"
#include "jupiter/mints.hpp"
#include "platform/text/base64.hpp"
#include "solana/base58.hpp"
#include "support/run_to_end.hpp"
#include "support/trade/swap_transactions.hpp"
#include "trade/execute_trade.hpp"

namespace kelvaro::trade {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// TradeStatus and not in that of the tests.
void PrintTo(const TradeStatus& status, std::ostream* out) {
  *out << "status " << status.value.index();
  std::visit(
      [out](const auto& kind) {
        // Alternatives without a `message` member print their index alone; the check is made at
        // compile time for each alternative, so a new one needs no change here.
        if constexpr (requires { kind.message; }) *out << ": " << kind.message;
      },
      status.value);
}
}  // namespace kelvaro::trade

namespace kelvaro::test_support {

using nlohmann::json;

namespace {

// A quote reply with Jupiter's members in Jupiter's order.
std::string quote(std::string_view in_mint, std::string_view out_mint, std::string_view mode,
                  std::string_view in_amount, std::string_view out_amount,
                  InstructionVersion version) {
  using ordered = nlohmann::ordered_json;
  const ordered swap_info = {{"ammKey", "HJPjoWUrhoZzkNfRpHuieeFk9WcZWjwy6PBjZ81ngndJ"},
                             {"label", "Whirlpool"},
                             {"inputMint", in_mint},
                             {"outputMint", out_mint},
                             {"inAmount", in_amount},
                             {"outAmount", out_amount},
                             {"feeAmount", "25000"},
                             {"feeMint", in_mint}};
  // ordered_json keeps the members as written here, where plain nlohmann::json would sort them by
  // name.
  const ordered reply = {
      {"inputMint", in_mint},
      {"inAmount", in_amount},
      {"outputMint", out_mint},
      {"outAmount", out_amount},
      // The least an exact-input swap brings, the most an exact-output one takes.
      {"otherAmountThreshold", mode == "ExactIn" ? out_amount : in_amount},
      {"swapMode", mode},
      {"slippageBps", 50},
      {"platformFee", nullptr},
      {"priceImpactPct", "0"},
      {"routePlan",
       ordered::array({version == InstructionVersion::V2
                           ? ordered{{"swapInfo", swap_info}, {"percent", nullptr}, {"bps", 10'000}}
                           : ordered{{"swapInfo", swap_info}, {"percent", 100}}})},
      {"contextSlot", 299283763},
      {"timeTaken", 0.0021}};
  return reply.dump();
}

}  // namespace

std::string jupiter_sell_quote(std::string_view in_lamports, std::string_view out_units,
                               InstructionVersion version) {
  return quote(jupiter::kWrappedSolMint, jupiter::kUsdtMint, "ExactIn", in_lamports, out_units,
               version);
}

std::string jupiter_buy_quote(std::string_view out_lamports, std::string_view in_units,
                              InstructionVersion version) {
  // Callers give the fixed amount first, but quote() takes the input first. A buy fixes its
  // output, so the two amounts change places here.
  return quote(jupiter::kUsdtMint, jupiter::kWrappedSolMint, "ExactOut", in_units, out_lamports,
               version);
}

std::string jupiter_swap_reply(const std::vector<std::uint8_t>& transaction,
                               std::uint64_t last_valid_block_height) {
  // Doubled braces come out of fmt as single ones; only the transaction and the block height vary
  // between replies.
  return fmt::format(
      R"({{"swapTransaction":"{}","lastValidBlockHeight":{},"prioritizationFeeLamports":9999,)"
      R"("computeUnitLimit":388876,"prioritizationType":{{"computeBudget":{{"microLamports":25714,)"
      R"("estimatedMicroLamports":785154}}}},"dynamicSlippageReport":null,"simulationError":null}})",
      platform::text::base64_encode(transaction), last_valid_block_height);
}

namespace {

std::uint64_t amount_of(const FakeRequest& request) {
  const std::string_view query = request.query();
  const auto at = query.find("amount=");
  if (at == std::string_view::npos) return 0;
  // The 7 skips "amount=" itself, and stoull stops at the first character that is no digit:
  // "amount=1000000000&slippageBps=50" gives 1000000000. A query without an amount gave 0 above,
  // but an amount without digits throws.
  return std::stoull(std::string(query.substr(at + 7)));
}

// Jupiter's default is V1; only a query that asks "instructionVersion=V2" gets the V2 form.
InstructionVersion version_asked(const FakeRequest& request) {
  const std::string_view query = request.query();
  for (std::size_t start = 0; start <= query.size();) {
    // The last parameter has no '&' after it, so npos is cut to the query's size; start then moves
    // past the size and ends the loop. Whole parameters are compared, so "instructionVersion=V20"
    // does not count as V2.
    const std::size_t end = std::min(query.find('&', start), query.size());
    if (query.substr(start, end - start) == "instructionVersion=V2") return InstructionVersion::V2;
    start = end + 1;
  }
  return InstructionVersion::V1;
}

}  // namespace

// 10^9 lamports for usdt_per_sol * 10^6 USDT units, whatever the amount asked for.
FakeResponse quote_at_price(const FakeRequest& request, std::uint64_t usdt_per_sol) {
  const std::uint64_t amount = amount_of(request);
  // The amount is in lamports on both sides, the input of a sell and the output of a buy. At 150,
  // 10^9 lamports give 10^9 * 150 / 1000 = 150000000 units, which is 150 USDT. Multiplying first
  // keeps small amounts from being lost, though the division still rounds down: 5 lamports give 0.
  // The product has to fit in 64 bits.
  const std::string units = std::to_string(amount * usdt_per_sol / 1000);
  const bool selling = request.query().find(fmt::format(
                           "inputMint={}", jupiter::kWrappedSolMint)) != std::string_view::npos;
  const InstructionVersion version = version_asked(request);
  return FakeResponse::json(selling ? jupiter_sell_quote(std::to_string(amount), units, version)
                                    : jupiter_buy_quote(std::to_string(amount), units, version));
}

FakeResponse quote_at_150(const FakeRequest& request) {
  return quote_at_price(request, 150);
}

FakeResponse swap_for_user(HonestSwapNode& node, const FakeRequest& request,
                           std::uint64_t last_valid_block_height) {
  // The node gets the raw body before anything is parsed, so it hears of a request that is then
  // answered with 400 too.
  node.swap_requested(request.body);
  const json body = json::parse(request.body);
  const auto user = body.at("userPublicKey").get<std::string>();
  auto bytes = solana::base58_decode(user);
  solana::Keypair::PublicKey key{};
  // Base58 text does not fix the length of what it decodes to, so the size is checked before the
  // copy into the fixed-size key.
  if (!bytes || bytes->size() != key.size()) return FakeResponse::json("{}", 400);
  std::copy(bytes->begin(), bytes->end(), key.begin());
  // The route is made from the quote in the request, so mode, amounts and slippage agree with what
  // the engine was quoted. The user is the only signer and so also the owner of the swap.
  return FakeResponse::json(
      jupiter_swap_reply(unsigned_swap_transaction({key}, route_of_quote(body.at("quoteResponse"))),
                         last_valid_block_height));
}

std::string signature_status(std::string_view level, std::string_view err_json) {
  // `err_json` goes in unquoted and must itself be JSON text, such as null for a transaction that
  // succeeded; `level` gets its quotes here.
  return fmt::format(
      R"({{"context":{{"slot":341197061}},"value":[{{"slot":341197051,"confirmations":10,"err":{},)"
      R"("status":{{"Ok":null}},"confirmationStatus":"{}"}}]}})",
      err_json, level);
}

std::string blockhash_validity(bool valid) {
  // fmt writes a bool as true or false, which are also the JSON literals.
  return fmt::format(R"({{"context":{{"slot":{}}},"value":{}}})", kBlockhashReadSlot, valid);
}

json token_balance(std::string_view owner, std::string_view mint, double ui_amount,
                   std::size_t index) {
  // The amount is a string of whole units at six decimals, whatever the mint: 1.5 gives "1500000".
  // llround keeps a product that falls just below a whole number from losing a unit. `index` has
  // to be the account's position in the list given to confirmed_transaction.
  return {{"accountIndex", index},
          {"mint", mint},
          {"owner", owner},
          {"programId", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"},
          {"uiTokenAmount",
           {{"amount", std::to_string(std::llround(ui_amount * jupiter::kUsdtUnitsPerUsdt))},
            {"decimals", 6},
            {"uiAmount", ui_amount},
            {"uiAmountString", fmt::format("{}", ui_amount)}}}};
}

std::string confirmed_transaction(const std::vector<SettledAccount>& accounts, const json& pre,
                                  const json& post, std::uint64_t fee) {
  json keys = json::array();
  json pre_balances = json::array();
  json post_balances = json::array();
  // The keys and both balance lists are matched by position, so each account adds one entry to all
  // three. The first account is the fee payer: the only signer, and writable even when its balance
  // stays the same.
  for (std::size_t index = 0; index < accounts.size(); ++index) {
    const SettledAccount& account = accounts[index];
    keys.push_back({{"pubkey", account.pubkey},
                    {"signer", index == 0},
                    {"source", account.looked_up ? "lookupTable" : "transaction"},
                    {"writable", account.pre != account.post || index == 0}});
    pre_balances.push_back(account.pre);
    post_balances.push_back(account.post);
  }
  const json compute_unit_limit = {{"accounts", json::array()},
                                   {"data", "K1FDJ7"},
                                   {"programId", "ComputeBudget111111111111111111111111111111"},
                                   {"stackHeight", nullptr}};
  // `fee` is only reported and not taken from any balance, so the caller's `post` of the first
  // account must already have it deducted. The token balances also go in just as given.
  const json result = {
      {"blockTime", 1765890000},
      {"meta",
       {{"computeUnitsConsumed", 120000},
        {"costUnits", 154271},
        {"err", nullptr},
        {"fee", fee},
        {"innerInstructions", json::array()},
        {"logMessages",
         json::array({"Program ComputeBudget111111111111111111111111111111 invoke [1]",
                      "Program ComputeBudget111111111111111111111111111111 success"})},
        {"postBalances", post_balances},
        {"postTokenBalances", post},
        {"preBalances", pre_balances},
        {"preTokenBalances", pre},
        {"rewards", json::array()},
        {"status", {{"Ok", nullptr}}}}},
      {"slot", 299283770},
      {"transaction",
       {{"message",
         {{"accountKeys", keys},
          {"addressTableLookups",
           json::array({{{"accountKey", "D6XNrxMsDoABJVVY5YyHxJuAB6WGzYCXpZeKyNtqu2v4"},
                         {"readonlyIndexes", json::array({1})},
                         {"writableIndexes", json::array({0})}}})},
          {"instructions", json::array({compute_unit_limit})},
          {"recentBlockhash", "4Ga8JJmZqyDyXzB8Fcnq5HL9vCNm4CbJbg1VyJUtDTkc"}}},
        {"signatures", json::array({"5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnb"
                                    "mRb6mHfxQ5jCpGCeeAtUaTbnpF8mHqRv9cnzrPXFGLpC"})}}},
      {"version", 0}};
  return result.dump();
}

std::vector<std::uint8_t> sent_transaction(const FakeRequest& request) {
  const json body = json::parse(request.body);
  // The first parameter of the RPC call is the transaction in base64. Text that does not decode
  // throws, so a test never compares against empty bytes.
  platform::Result<std::vector<std::uint8_t>> bytes =
      platform::text::base64_decode(body.at("params").at(0).get<std::string>());
  if (!bytes) throw std::runtime_error(bytes.error().full());
  return *bytes;
}

TradeRunTest::TradeRunTest(std::chrono::milliseconds timeout)
    : under_test_(trade_engine_under_test(rpc_.url(), dir_.path(), true, timeout)) {
  platform::Endpoints endpoints;
  endpoints.jupiter_keyless = jupiter_.base_url();
  endpoints.jupiter_keyed = jupiter_.base_url();
  // trade_engine_under_test made a client for the default addresses; this one replaces it before
  // any trade runs, so quotes and swaps reach the fake server with or without a key. The client
  // and the engine are given the same clock_, so a test has one time to steer.
  engine().jupiter = jupiter::jupiter_client(std::nullopt, std::nullopt, endpoints, clock_);
  engine().clock = clock_;
  jupiter_.on("GET", "/swap/v1/quote", quote_at_150);
  answer_honest_swap();
}

void TradeRunTest::answer_swap(const std::vector<std::uint8_t>& transaction,
                               std::uint64_t last_valid_block_height) {
  // The reply is built once and copied into the handler, which runs after `transaction` may be
  // gone. Every request gets the same transaction, whatever quote or user it names.
  const std::string reply = jupiter_swap_reply(transaction, last_valid_block_height);
  jupiter_.on("POST", "/swap/v1/swap", [this, reply](const FakeRequest& request) {
    node_.swap_requested(request.body);
    return FakeResponse::json(reply);
  });
}

void TradeRunTest::answer_honest_swap(std::uint64_t last_valid_block_height) {
  // Here the reply is built anew for each request, from the user and quote in its body.
  jupiter_.on("POST", "/swap/v1/swap", [this, last_valid_block_height](const FakeRequest& request) {
    return swap_for_user(node_, request, last_valid_block_height);
  });
}

trade::TradeStatus TradeRunTest::run(trade::TradeSide side, double size_sol, bool live) {
  trade::TradeEngine& running = engine();
  const std::uint64_t id = running.next_id++;
  trade::TradeRecord record;
  record.id = id;
  record.time = "12:00:00";
  record.side = side;
  record.size_sol = size_sol;
  record.live = live;
  // The record is in the state before execute_trade starts, which is given the id and not the
  // record. New trades go to the front, so the latest one run is trades.front().
  running.state.trades.insert(running.state.trades.begin(), std::move(record));
  platform::Result<trade::TradeStatus> outcome =
      run_to_end(trade::execute_trade(running, id, side, live, size_sol));
  // An error from the run itself becomes a Failed status with its full text, so tests compare one
  // type whichever way a trade ends.
  return outcome ? *outcome : failed_with(outcome.error().full());
}

std::vector<FakeRequest> TradeRunTest::jupiter_requests(std::string_view path) const {
  std::vector<FakeRequest> found;
  for (FakeRequest& request : jupiter_.requests())
    if (request.path() == path) found.push_back(std::move(request));
  return found;
}

std::vector<FakeRequest> TradeRunTest::rpc_requests(std::string_view method) const {
  std::vector<FakeRequest> found;
  // JSON-RPC names its method in the body and not in the path, so each body is read to sort the
  // requests; their order is kept.
  for (FakeRequest& request : rpc_.server().requests())
    if (rpc_method_of(request.body) == method) found.push_back(std::move(request));
  return found;
}

std::vector<FakeRequest> TradeRunTest::wallet_reads() const {
  std::vector<FakeRequest> reads = rpc_requests("getMultipleAccounts");
  // Only reads that ask for "jsonParsed" are kept; getMultipleAccounts calls with another encoding
  // are dropped. at() throws if a call carries no options or no encoding.
  std::erase_if(reads, [](const FakeRequest& request) {
    return json::parse(request.body).at("params").at(1).at("encoding") != "jsonParsed";
  });
  return reads;
}

trade::TradeStatus failed_with(std::string message) {
  return {trade::TradeStatus::Failed{std::move(message)}};
}

trade::TradeStatus rejected_with(std::string message) {
  return {trade::TradeStatus::Rejected{std::move(message)}};
}

}  // namespace kelvaro::test_support
