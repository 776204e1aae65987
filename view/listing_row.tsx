import { useEffect, useRef } from "preact/hooks";
import { useSignal } from "@preact/signals";
import { useBridge } from "./bridge";
import { view } from "./equal";
import { DASH, formatCompact, formatSpreadBps, signed, spreadBpsText, spreadPctText } from "./format";
import { scanExchangeLabel, type ScanRow, type ScanSignal, type ScanVenue } from "./model";

// How long Copy shows its outcome before it reads "Copy" again.
export const COPY_RESET_MS = 1500;

const enum CopyState {
  Copy,
  Copied,
  Failed,
}

const COPY_LABELS: Record<CopyState, string> = {
  [CopyState.Copy]: "Copy",
  [CopyState.Copied]: "Copied",
  [CopyState.Failed]: "Failed",
};

function changeText(change: number): string {
  return `${signed(change, 1)} %`;
}

function changeClass(change: number | null): string {
  if (change === null || Number.isNaN(change) || change === 0) return "num muted";
  return change > 0 ? "num pos" : "num down";
}

function spreadClass(bps: number | null): string {
  if (bps === null) return "num";
  if (bps <= 20) return "num pos";
  if (bps >= 100) return "num down";
  return "num";
}

function signalTexts(signals: ScanSignal[], good: boolean): string[] {
  return signals.filter((signal) => signal.good === good).map((signal) => signal.text);
}

// "score 4 + green ones - red ones": the signals by colour, each colour only when the row has one.
function scorePart(row: ScanRow): string {
  const good = signalTexts(row.signals, true);
  const bad = signalTexts(row.signals, false);
  let part = `score ${row.score}`;
  if (good.length > 0) part += ` + ${good.join(", ")}`;
  if (bad.length > 0) part += ` - ${bad.join(", ")}`;
  return part;
}

function exchangePart(exchange: ScanVenue): string {
  const label = scanExchangeLabel(exchange.venue);
  return exchange.volume_usd === null ? label : `${label} ${formatCompact(exchange.volume_usd)}`;
}

// The row as one line of plain text for the clipboard: its parts joined by
// " | ", the optional figures left out when absent (a listing time that cannot
// be shown leaves its brackets empty), no line break at the end.
export function listingCopyText(row: ScanRow): string {
  const parts = [
    `${row.symbol} (${row.name})`,
    `listed ${row.age_text} (${row.listed_text ?? ""})`,
    row.exchanges.map(exchangePart).join(", "),
    `vol ${formatCompact(row.volume_usd)}`,
  ];
  if (row.change_24h !== null) parts.push(`24h ${changeText(row.change_24h)}`);
  if (row.mcap !== null) parts.push(`mcap ${formatCompact(row.mcap)}`);
  if (row.spread_bps !== null) parts.push(`spread ${formatSpreadBps(row.spread_bps)}`);
  parts.push(scorePart(row));
  return parts.join(" | ");
}

function exchangeTitle(exchange: ScanVenue): string {
  const volume = exchange.volume_usd === null ? "no 24h volume" : `${formatCompact(exchange.volume_usd)} 24h`;
  const spread = exchange.spread_bps === null ? DASH : formatSpreadBps(exchange.spread_bps);
  return `${volume} · spread ${spread}`;
}

// Copy's label and its handler: each press puts the line of the last render on
// the host's clipboard, shows the outcome and starts its own 1.5 s reset; a
// later press neither cancels nor delays an earlier reset. The resets end with
// the row.
function useCopyButton(line: string) {
  const bridge = useBridge();
  const state = useSignal(CopyState.Copy);
  const resets = useRef(new Set<ReturnType<typeof setTimeout>>());
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
      resets.current.forEach(clearTimeout);
    },
    [],
  );

  const show = (outcome: CopyState) => {
    if (!mounted.current) return;
    state.value = outcome;
    const reset = setTimeout(() => {
      resets.current.delete(reset);
      state.value = CopyState.Copy;
    }, COPY_RESET_MS);
    resets.current.add(reset);
  };
  const copy = () =>
    bridge.request({ command: "copy", text: line }).then(
      () => show(CopyState.Copied),
      () => show(CopyState.Failed),
    );
  return { label: COPY_LABELS[state.value], copy };
}

// Every label a button may show, one a line: the style sheet sizes the button to the widest, so
// that a change of label moves no column of the table.
const COPY_WIDTHS = Object.values(COPY_LABELS).join("\n");
const WATCH_LABELS = { watch: "Watch", watching: "Watching" };
const WATCH_WIDTHS = Object.values(WATCH_LABELS).join("\n");

export interface ListingRowProps {
  row: ScanRow;
  watched: boolean;
  onWatch: (symbol: string) => void;
}

// One new listing in the table's ten columns, with its Copy and Watch buttons.
export const ListingRow = view(function ListingRow(props: ListingRowProps) {
  const { row, watched } = props;
  const copyButton = useCopyButton(listingCopyText(row));
  return (
    <tr class={row.is_new ? "row early" : "row"}>
      <td>
        <strong>{row.symbol}</strong>
        {row.is_new && (
          <span class="badge new" title="Appeared since the app started">
            new
          </span>
        )}
        <div class="muted small">{row.name}</div>
      </td>
      <td class="nowrap" title={row.listed_text ?? undefined}>
        {row.age_text}
      </td>
      <td>
        {row.exchanges.map((exchange) => (
          <span class="chip" title={exchangeTitle(exchange)}>
            {scanExchangeLabel(exchange.venue)}
          </span>
        ))}
      </td>
      <td class="num">{formatCompact(row.volume_usd)}</td>
      <td class={changeClass(row.change_24h)}>{row.change_24h === null ? DASH : changeText(row.change_24h)}</td>
      <td class="num">{row.mcap === null ? DASH : formatCompact(row.mcap)}</td>
      <td class={spreadClass(row.spread_bps)}>
        {row.spread_bps === null ? (
          DASH
        ) : (
          <>
            {spreadBpsText(row.spread_bps)}
            <div class="muted small">{spreadPctText(row.spread_bps)}</div>
          </>
        )}
      </td>
      <td>
        {row.signals.map((signal) => (
          <span class={signal.good ? "chip good" : "chip bad"}>{signal.text}</span>
        ))}
      </td>
      <td class={row.score > 0 ? "num pos strong" : "num muted"}>{row.score}</td>
      <td class="nowrap">
        <button
          class="btn small-btn"
          title="Copy this line as text"
          data-labels={COPY_WIDTHS}
          onClick={copyButton.copy}
        >
          {copyButton.label}
        </button>
        <button
          class="btn small-btn"
          disabled={watched}
          data-labels={WATCH_WIDTHS}
          title={watched ? `${row.symbol} is already in the watchlist` : `Add ${row.symbol} to the watchlist to follow its spread`}
          onClick={() => props.onWatch(row.symbol)}
        >
          {watched ? WATCH_LABELS.watching : WATCH_LABELS.watch}
        </button>
      </td>
    </tr>
  );
});
