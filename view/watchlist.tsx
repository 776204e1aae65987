import type { TargetedEvent } from "preact";
import { useMemo } from "preact/hooks";
import { useSignal, type Signal } from "@preact/signals";
import { useBridge, type Bridge } from "./bridge";
import { view } from "./equal";
import { formatEdge, formatPrice, trimWhiteSpace } from "./format";
import { GateKind, type GateListing, type WatchRow } from "./model";
import { Tab, useTab } from "./tab";

export interface WatchlistProps {
  rows: WatchRow[];
  selected: string | null;
  adding: string | null;
  message: string | null;
}

export interface WatchItemProps {
  row: WatchRow;
  active: boolean;
  onSelect: (symbol: string) => void;
  onRemove: (symbol: string) => void;
}

function edgeClass(edge: number | null): string {
  if (edge === null) return "edge muted";
  return edge > 0 ? "edge pos" : "edge";
}

function GateNote(props: { gate: GateListing | null }) {
  const { gate } = props;
  if (gate === null || gate.kind === GateKind.Trading) return null;
  const muted = gate.kind === GateKind.NotListed || gate.kind === GateKind.Delisted;
  return (
    <div class={muted ? "item-note small muted" : "item-note small listing"} title={gate.text}>
      {gate.label}
    </div>
  );
}

// One watched symbol: its median price, best edge, venue counts and Gate note.
export const WatchItem = view(function WatchItem(props: WatchItemProps) {
  const { row } = props;
  const listed = row.listing > 0;
  return (
    <li class={props.active ? "item active" : "item"} onClick={() => props.onSelect(row.symbol)}>
      <div class="item-top">
        <strong>{row.symbol}</strong>
        <span class="num">{formatPrice(row.median_mid)}</span>
      </div>
      <div class="item-bottom small">
        <span class={edgeClass(row.best_edge_bps)} title="Best gross edge between two venues">
          {formatEdge(row.best_edge_bps)}
        </span>
        <span class={listed ? "muted" : "error"} title="Venues quoting now / venues listing it">
          {listed ? `${row.quoting}/${row.listing}` : "none"}
        </span>
        <button
          class="remove"
          title={`Stop following ${row.symbol}`}
          onClick={(event) => {
            // The item's own click would select the symbol being dropped.
            event.stopPropagation();
            props.onRemove(row.symbol);
          }}
        >
          ×
        </button>
      </div>
      <GateNote gate={row.gate} />
    </li>
  );
});

interface WatchlistCommands {
  add(symbol: string): void;
  select(symbol: string): void;
  remove(symbol: string): void;
}

// The panel's commands, made once so that unchanged items are not rendered
// again for a new handler.
function watchlistCommands(bridge: Bridge, tab: Signal<Tab>): WatchlistCommands {
  const send = (op: "add" | "remove" | "select", symbol: string) =>
    bridge.send({ command: "watchlist", op, symbol });
  return {
    add: (symbol) => send("add", symbol),
    select: (symbol) => {
      send("select", symbol);
      tab.value = Tab.Market;
    },
    remove: (symbol) => send("remove", symbol),
  };
}

// The side panel: the watched symbols, the add form and the message line.
export const Watchlist = view(function Watchlist(props: WatchlistProps) {
  const bridge = useBridge();
  const tab = useTab();
  const inputText = useSignal("");
  const commands = useMemo(() => watchlistCommands(bridge, tab), [bridge, tab]);
  const busy = props.adding !== null;

  const submit = (event: TargetedEvent<HTMLFormElement>) => {
    event.preventDefault();
    const symbol = trimWhiteSpace(inputText.value);
    if (symbol === "") return;
    commands.add(symbol);
    inputText.value = "";
  };

  return (
    <aside class="watchlist">
      <h3>Watchlist</h3>
      <ul>
        {props.rows.map((row) => (
          <WatchItem
            key={row.symbol}
            row={row}
            active={row.symbol === props.selected}
            onSelect={commands.select}
            onRemove={commands.remove}
          />
        ))}
      </ul>
      {busy && <p class="muted small">{`Adding ${props.adding}…`}</p>}
      <form class="add" onSubmit={submit}>
        <input
          type="text"
          placeholder="Add: BTC, ETH, JUP…"
          value={inputText.value}
          onInput={(event) => (inputText.value = event.currentTarget.value)}
          disabled={busy}
        />
        <button class="btn" type="submit" disabled={busy}>
          Add
        </button>
      </form>
      {props.message !== null && <p class="error small">{props.message}</p>}
      <p class="muted small">
        Priced against USDT on each exchange. Jupiter joins when the symbol is a verified Solana token.
      </p>
    </aside>
  );
});
