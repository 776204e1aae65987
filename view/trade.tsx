import { useSignal } from "@preact/signals";
import { useBridge, type Bridge } from "./bridge";
import { view } from "./equal";
import { fixed, formatFixed, plainNumber, trimWhiteSpace } from "./format";
import { TradeSide, WalletKind, type TradeState, type WalletStatus } from "./model";
import { TradeRow } from "./trade_row";

export const SIZE_ERROR = "Enter a size in SOL, e.g. 0.1";

// A decimal number as a user types it: sign, digits with an optional point and
// fraction (".5" and "5." too), an optional exponent; or inf, infinity or nan
// in any letter case. `\d` is ASCII only here.
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
const WORD = /^([+-]?)(inf|infinity|nan)$/i;

export function parseDecimal(text: string): number | null {
  if (DECIMAL.test(text)) return Number(text);
  const word = WORD.exec(text);
  if (word === null) return null;
  if (word[2].toLowerCase() === "nan") return NaN;
  return word[1] === "-" ? -Infinity : Infinity;
}

// The size of a trade, when the text is a number above 0.
export function tradeSize(text: string): number | null {
  const size = parseDecimal(trimWhiteSpace(text));
  return size !== null && size > 0 ? size : null;
}

// Host and port of the RPC address, never the user information before an "@"
// (which may hold a password) nor the path and query (which may hold a key).
export function rpcLabel(rpc: string): string {
  const scheme = rpc.indexOf("://");
  let rest = scheme < 0 ? rpc : rpc.slice(scheme + 3);
  const end = rest.search(/[/?]/);
  if (end >= 0) rest = rest.slice(0, end);
  return rest.slice(rest.lastIndexOf("@") + 1);
}

function isLoaded(wallet: WalletStatus): boolean {
  return wallet.value.kind === WalletKind.Loaded;
}

function WalletRow(props: { state: TradeState; bridge: Bridge }) {
  const { state, bridge } = props;
  const { value } = state.wallet;
  switch (value.kind) {
    case WalletKind.Missing:
      return (
        <div class="wallet-row">
          <span class="muted">{`No hot wallet at ${value.path}`}</span>
          <button class="btn" onClick={() => bridge.send({ command: "trade", op: "create_wallet" })}>
            Create hot wallet
          </button>
          <span class="muted small">Fund it only with what you can afford to lose.</span>
        </div>
      );
    case WalletKind.Loaded:
      return (
        <div class="wallet-row">
          <span class="muted">Wallet</span>
          <code class="pubkey" title={value.address}>
            {value.address}
          </code>
          <span class="num">{`${formatFixed(state.sol, 4)} SOL`}</span>
          <span class="num">{`${formatFixed(state.usdt, 2)} USDT`}</span>
          <button class="btn ghost" onClick={() => bridge.send({ command: "trade", op: "refresh" })}>
            Refresh
          </button>
        </div>
      );
    case WalletKind.Unusable:
      return (
        <div class="wallet-row">
          <span class="error">{value.message}</span>
        </div>
      );
  }
}

const HEADERS: [string, boolean][] = [
  ["Time", false],
  ["Side", false],
  ["Size", true],
  ["Mode", false],
  ["Quoted", true],
  ["Fill", true],
  ["Slip bps", true],
  ["Fee SOL", true],
  ["Status", false],
  ["Tx", false],
];

function TradeTable(props: { state: TradeState }) {
  const { trades } = props.state;
  if (trades.length === 0) return null;
  return (
    <table class="trades">
      <thead>
        <tr>
          {HEADERS.map(([text, num]) => (
            <th class={num ? "num" : undefined}>{text}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {trades.map((row) => (
          <TradeRow key={String(row.id)} row={row} />
        ))}
      </tbody>
    </table>
  );
}

// The on-chain trade card for SOL/USDT: the hot wallet, limits and labels,
// the trade buttons with the live switch, the engine's notes and the trades.
export const TradePanel = view(function TradePanel(props: { state: TradeState }) {
  const { state } = props;
  const bridge = useBridge();
  const sizeText = useSignal("0.1");
  const confirmLive = useSignal(false);
  const sizeError = useSignal<string | null>(null);
  // The state shown when a trade was last sent: until the engine publishes
  // the next one, a second click would queue a second swap behind the first.
  const sentAt = useSignal<TradeState | null>(null);

  const loaded = isLoaded(state.wallet);
  const canTrade = loaded && !state.busy && sentAt.value !== state;

  const submit = (side: TradeSide) => {
    // A second click that comes before the buttons are drawn disabled.
    if (sentAt.peek() === state) return;
    const size = tradeSize(sizeText.value);
    if (size === null) {
      sizeError.value = SIZE_ERROR;
      return;
    }
    sizeError.value = null;
    sentAt.value = state;
    // A command the host could not queue never reaches the engine, so no new
    // state will free the buttons: its refusal does.
    bridge.request({ command: "trade", op: "trade", side, size_sol: size }).catch(() => {
      if (sentAt.peek() === state) sentAt.value = null;
    });
  };
  const setLive = (live: boolean) => bridge.send({ command: "trade", op: "set_live", live });

  return (
    <div class={state.live ? "card trade live" : "card trade"}>
      <div class="trade-head">
        <h3>On-chain · Jupiter · hot wallet</h3>
        {state.live ? <span class="badge live">LIVE</span> : <span class="badge dry">DRY RUN</span>}
      </div>
      <WalletRow state={state} bridge={bridge} />
      <p class="muted small">
        {`Max ${plainNumber(state.max_trade_sol)} SOL per trade · live today ${fixed(state.used_today, 3)} / ` +
          `${plainNumber(state.max_daily_sol)} SOL · slippage ≤ ${state.max_slippage_bps} bps · ` +
          `price gap ≤ ${state.max_price_gap_bps} bps`}
      </p>
      <p class="muted small">{`Jupiter ${state.jupiter} · RPC ${rpcLabel(state.rpc)} · settings ${state.settings}`}</p>
      <div class="trade-controls">
        <label class="size">
          Size
          <input
            type="number"
            step="0.1"
            min="0"
            value={sizeText.value}
            onInput={(event) => (sizeText.value = event.currentTarget.value)}
          />
          SOL
        </label>
        <button class="btn sell" disabled={!canTrade} onClick={() => submit(TradeSide.Sell)}>
          Sell SOL → USDT
        </button>
        <button class="btn buy" disabled={!canTrade} onClick={() => submit(TradeSide.Buy)}>
          Buy SOL with USDT
        </button>
        {state.busy && <span class="muted">working…</span>}
        <span class="spacer" />
        {state.live ? (
          <button
            class="btn ghost"
            onClick={() => {
              // A confirm step left from before the switch must not come back with dry run.
              confirmLive.value = false;
              setLive(false);
            }}
          >
            Back to dry run
          </button>
        ) : confirmLive.value ? (
          <>
            <span class="error">Real funds will be swapped.</span>
            <button
              class="btn danger"
              onClick={() => {
                confirmLive.value = false;
                setLive(true);
              }}
            >
              Confirm live
            </button>
            <button class="btn ghost" onClick={() => (confirmLive.value = false)}>
              Cancel
            </button>
          </>
        ) : (
          <button class="btn ghost" disabled={!loaded} onClick={() => (confirmLive.value = true)}>
            Enable live trading…
          </button>
        )}
      </div>
      {sizeError.value !== null && <p class="error small">{sizeError.value}</p>}
      {state.notes.map((note) => (
        <p class="error small">{note}</p>
      ))}
      <TradeTable state={state} />
    </div>
  );
});
