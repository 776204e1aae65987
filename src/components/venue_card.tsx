import { view } from "./equal";
import { DASH, fixed, formatBpsPct, formatFee, formatMs, formatPrice, formatSignedMs } from "./format";
import { ConnState, Venue, venueLabel, type VenueRow } from "./model";

const POLLED = "n/a (polled)";

// A deviation this far from the median, either way, is marked.
const FAR_FROM_MEDIAN_BPS = 2.0;

// The dot's state and the word beside it; a silent venue outranks every
// connection state.
export function venueStatus(row: VenueRow): { dot: "ok" | "warn" | "bad"; word: string } {
  if (row.silent) return { dot: "bad", word: row.venue === Venue.Jupiter ? "no Solana token" : "not listed" };
  switch (row.conn) {
    case ConnState.Connecting:
      return { dot: "warn", word: "connecting" };
    case ConnState.Connected:
      return row.stale ? { dot: "warn", word: "late" } : { dot: "ok", word: "live" };
    default:
      return { dot: "bad", word: "disconnected" };
  }
}

function cardClass(row: VenueRow): string {
  if (row.silent) return "card venue unlisted";
  return row.stale ? "card venue stale" : "card venue";
}

function deviationClass(bps: number | null): string {
  return bps !== null && Math.abs(bps) >= FAR_FROM_MEDIAN_BPS ? "dev-far" : "";
}

function lagText(row: VenueRow): string {
  return row.venue === Venue.Jupiter ? POLLED : formatSignedMs(row.late_ms);
}

function networkText(row: VenueRow): string {
  if (row.network_ms !== null) return formatMs(row.network_ms);
  return row.venue === Venue.Jupiter ? POLLED : "no timestamp";
}

// One venue's view of the selected symbol.
export const VenueCard = view(function VenueCard(props: { row: VenueRow }) {
  const { row } = props;
  const status = venueStatus(row);
  return (
    <div class={cardClass(row)}>
      <div class="venue-head">
        <h2>{venueLabel(row.venue)}</h2>
        <span class="status">
          <span class={`dot ${status.dot}`}></span>
          {status.word}
        </span>
      </div>
      <div class="book">
        <div class="side">
          <span class="label">Bid</span>
          <span class="px bid">{formatPrice(row.bid)}</span>
        </div>
        <div class="side">
          <span class="label">Ask</span>
          <span class="px ask">{formatPrice(row.ask)}</span>
        </div>
      </div>
      <dl class="stats">
        <dt>Spread</dt>
        <dd>{row.spread_bps === null ? DASH : formatBpsPct(Math.abs(row.spread_bps))}</dd>
        <dt>Last quote</dt>
        <dd>{row.age_ms === null ? DASH : `${row.age_ms} ms`}</dd>
        <dt>Rate</dt>
        <dd>{`${row.rate}/s`}</dd>
        <dt>vs median</dt>
        <dd class={deviationClass(row.vs_median_bps)}>{formatBpsPct(row.vs_median_bps)}</dd>
        <dt>Lag</dt>
        <dd>{lagText(row)}</dd>
        <dt title="Local receive time minus the exchange's timestamp">Network</dt>
        <dd>{networkText(row)}</dd>
        <dt>Taker fee</dt>
        <dd>{formatFee(row.fee_bps)}</dd>
      </dl>
      {row.refresh_ms !== null && (
        <p class="muted small note">
          {`Executable quote for $100 of USDT, refreshed every ${fixed(row.refresh_ms / 1000, 1)} s`}
        </p>
      )}
    </div>
  );
});
