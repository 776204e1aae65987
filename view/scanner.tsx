import { useMemo } from "preact/hooks";
import { useSignal } from "@preact/signals";
import { useBridge } from "./bridge";
import { EventLog } from "./event_log";
import { view } from "./equal";
import { ListingRow } from "./listing_row";
import type { ScanSnapshot } from "./model";
import { Tab, useTab } from "./tab";

export interface NewListingsProps {
  snapshot: ScanSnapshot;
  watched: string[];
}

// The scanner's window and fetch period, fixed here rather than read from the snapshot.
const WINDOW_DAYS = 30;
const SCAN_EVERY_MIN = 5;

const EVERY_SCORE = -2147483648; // the smallest 32-bit score: every row passes

const SCORE_CHIPS: { label: string; minimum: number }[] = [
  { label: "All", minimum: EVERY_SCORE },
  { label: "Score 2+", minimum: 2 },
  { label: "Score 4+", minimum: 4 },
];

function scanStatusText(snapshot: ScanSnapshot): string {
  if (snapshot.status !== null) return snapshot.status;
  if (snapshot.last_scan !== null) return `Last scan ${snapshot.last_scan} · ${snapshot.rows.length} tokens`;
  return "Starting…";
}

function ListingsHead() {
  return (
    <thead>
      <tr>
        <th>Token</th>
        <th>Listed</th>
        <th>Exchanges</th>
        <th class="num">24h vol</th>
        <th class="num">24h</th>
        <th class="num">Mkt cap</th>
        <th class="num" title="Bid/ask spread on the most traded exchange">
          Spread
        </th>
        <th title="Why it may be serious (green) or not (red)">Signals</th>
        <th class="num" title="Green signals minus red ones">
          Score
        </th>
        <th></th>
      </tr>
    </thead>
  );
}

// The new-listings view: the scanner's scored rows behind a score filter, its
// errors and progress, and its own event lines. Rows are keyed by symbol, so a
// row that stays listed keeps its nodes and its Copy state across snapshots.
export const NewListingsPanel = view(function NewListingsPanel(props: NewListingsProps) {
  const { snapshot, watched } = props;
  const bridge = useBridge();
  const tab = useTab();
  const minScore = useSignal(EVERY_SCORE);
  // Made once, so that unchanged rows are not rendered again for a new handler.
  const sendWatch = useMemo(
    () => (symbol: string) => {
      bridge.send({ command: "watch", symbol });
      tab.value = Tab.Market;
    },
    [bridge, tab],
  );

  const listed = snapshot.rows.filter((row) => row.score >= minScore.value);
  return (
    <>
      <header class="top">
        <h1>New listings</h1>
        <span class="muted">
          {`On Gate or MEXC in the last ${WINDOW_DAYS} days or scheduled, not on Binance spot. Scanned every ${SCAN_EVERY_MIN} min.`}
        </span>
      </header>
      <div class="card">
        <div class="scan-bar">
          <span class="muted small">{scanStatusText(snapshot)}</span>
          <div class="filters">
            {SCORE_CHIPS.map((chip) => (
              <button
                class={minScore.value === chip.minimum ? "chip-btn active" : "chip-btn"}
                onClick={() => (minScore.value = chip.minimum)}
              >
                {chip.label}
              </button>
            ))}
          </div>
        </div>
        {snapshot.errors.map((error) => (
          <p class="error small">{`${error} (showing its previous data)`}</p>
        ))}
        {listed.length === 0 && snapshot.last_scan !== null && <p class="muted">Nothing matches.</p>}
        {listed.length > 0 && (
          <table class="listings">
            <ListingsHead />
            <tbody>
              {listed.map((row) => (
                <ListingRow key={row.symbol} row={row} watched={watched.includes(row.symbol)} onWatch={sendWatch} />
              ))}
            </tbody>
          </table>
        )}
      </div>
      <EventLog title="Detections" entries={snapshot.log} />
    </>
  );
});
