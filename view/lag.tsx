import { view } from "./equal";
import { fixed, formatMs, formatSignedMs } from "./format";
import { venueLabel, type PairLag, type Venue, type VenueRow } from "./model";

export interface LagPanelProps {
  venues: VenueRow[];
  lags: PairLag[];
  samples: number;
}

// What the lag rows show of a venue: only its lag and network time, so that
// the quotes' other figures, which change with every push, render no row again.
interface VenueLag {
  venue: Venue;
  late_ms: number;
  network_ms: number | null;
}

interface LagRowProps {
  lag: VenueLag;
  scale: number;
}

// The IEEE total order, largest first: NaN above everything, +0 before -0.
function largestFirst(a: number, b: number): number {
  if (Number.isNaN(a) || Number.isNaN(b)) return Number(Number.isNaN(b)) - Number(Number.isNaN(a));
  if (a !== b) return a < b ? 1 : -1;
  return Number(Object.is(a, -0)) - Number(Object.is(b, -0));
}

// The rows with a lag, most late first; equal lags keep their venue order.
function lagRows(venues: VenueRow[]): VenueLag[] {
  return venues
    .filter((row) => row.late_ms !== null)
    .sort((a, b) => largestFirst(a.late_ms!, b.late_ms!))
    .map((row) => ({ venue: row.venue, late_ms: row.late_ms!, network_ms: row.network_ms }));
}

// The bars' common scale in milliseconds: the largest lag, and never under 1
// so that sub-millisecond lags do not fill the track.
function barScale(rows: VenueLag[]): number {
  return rows.reduce((scale, row) => {
    const lag = Math.abs(row.late_ms);
    return lag > scale ? lag : scale;
  }, 1.0);
}

// A late venue's bar grows right from the centre line, an early one's left.
export function barStyle(lateMs: number, scale: number): { className: string; style: string } {
  const width = fixed((Math.abs(lateMs) / scale) * 50, 1);
  return lateMs > 0
    ? { className: "lag-bar late", style: `left: 50%; width: ${width}%` }
    : { className: "lag-bar early", style: `right: 50%; width: ${width}%` };
}

const LagRow = view(function LagRow(props: LagRowProps) {
  const { lag } = props;
  const lateMs = lag.late_ms;
  const bar = barStyle(lateMs, props.scale);
  return (
    <div class="lag-row">
      <span class="lag-name">{venueLabel(lag.venue)}</span>
      <div class="lag-track">
        <div class={bar.className} style={bar.style}></div>
      </div>
      <span class="num">{formatSignedMs(lateMs)}</span>
      <span class="num muted">{formatMs(lag.network_ms)}</span>
    </div>
  );
});

const LagView = view(function LagView(props: { rows: VenueLag[]; samples: number }) {
  const { rows } = props;
  const scale = barScale(rows);
  const first = rows[0];
  return (
    <>
      <p class="lag-headline">
        <strong>{venueLabel(first.venue)}</strong>
        {" trails the others by ~"}
        <strong>{formatMs(first.late_ms)}</strong>
        {" on average"}
      </p>
      <div class="lag-row lag-legend muted small">
        <span></span>
        <span>← leads · follows →</span>
        <span class="num">lag</span>
        <span class="num" title="Median time for a message to reach this machine">
          network
        </span>
      </div>
      {rows.map((row) => (
        <LagRow key={venueLabel(row.venue)} lag={row} scale={scale} />
      ))}
      <p class="muted small">
        {`${props.samples} matched moves · network = local receive time − exchange timestamp, ` +
          "including clock skew. A lag that mirrors the network gap is distance, not the exchange."}
      </p>
    </>
  );
});

const PairsView = view(function PairsView(props: { lags: PairLag[] }) {
  const { lags } = props;
  const enough = lags.filter((lag) => lag.enough).length;
  return (
    <details class="pairs">
      <summary class="muted small">{`Per pair (${enough} of ${lags.length} with enough moves)`}</summary>
      <table>
        {lags.map((lag) => (
          <tr key={`${venueLabel(lag.leader)}-${venueLabel(lag.follower)}`} class={lag.enough ? "" : "unreliable"}>
            <td>{venueLabel(lag.follower)}</td>
            <td class="muted">follows</td>
            <td>{venueLabel(lag.leader)}</td>
            <td class="num">{`+${fixed(lag.lag_ms, 0)} ms`}</td>
            <td class="num muted">{`n=${lag.samples}`}</td>
          </tr>
        ))}
      </table>
    </details>
  );
});

// Which venues move first and which follow, for the selected symbol.
export const LagPanel = view(function LagPanel(props: LagPanelProps) {
  const rows = lagRows(props.venues);
  return (
    <div class="card lag">
      <h3>Who is late</h3>
      {rows.length === 0 ? (
        <p class="muted">Collecting price moves… needs a few moves of 3 bps or more.</p>
      ) : (
        <LagView rows={rows} samples={props.samples} />
      )}
      {props.lags.length > 0 && <PairsView lags={props.lags} />}
    </div>
  );
});
