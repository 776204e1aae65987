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

// The card's parts take only the texts they show, so a push that changes one
// figure (every push changes each quote's age) renders only that figure's part
// again.
const VenueHead = view(function VenueHead(props: { name: string; dot: string; word: string }) {
  return (
    <div class="venue-head">
      <h2>{props.name}</h2>
      <span class="status">
        <span class={`dot ${props.dot}`}></span>
        {props.word}
      </span>
    </div>
  );
});

const Book = view(function Book(props: { bid: string; ask: string }) {
  return (
    <div class="book">
      <div class="side">
        <span class="label">Bid</span>
        <span class="px bid">{props.bid}</span>
      </div>
      <div class="side">
        <span class="label">Ask</span>
        <span class="px ask">{props.ask}</span>
      </div>
    </div>
  );
});

const Stat = view(function Stat(props: { label: string; value: string; valueClass?: string; title?: string }) {
  return (
    <>
      <dt title={props.title}>{props.label}</dt>
      <dd class={props.valueClass}>{props.value}</dd>
    </>
  );
});

// One venue's view of the selected symbol.
export const VenueCard = view(function VenueCard(props: { row: VenueRow }) {
  const { row } = props;
  const status = venueStatus(row);
  return (
    <div class={cardClass(row)}>
      <VenueHead name={venueLabel(row.venue)} dot={status.dot} word={status.word} />
      <Book bid={formatPrice(row.bid)} ask={formatPrice(row.ask)} />
      <dl class="stats">
        <Stat label="Spread" value={row.spread_bps === null ? DASH : formatBpsPct(Math.abs(row.spread_bps))} />
        <Stat label="Last quote" value={row.age_ms === null ? DASH : `${row.age_ms} ms`} />
        <Stat label="Rate" value={`${row.rate}/s`} />
        <Stat
          label="vs median"
          value={formatBpsPct(row.vs_median_bps)}
          valueClass={deviationClass(row.vs_median_bps)}
        />
        <Stat label="Lag" value={lagText(row)} />
        <Stat label="Network" value={networkText(row)} title="Local receive time minus the exchange's timestamp" />
        <Stat label="Taker fee" value={formatFee(row.fee_bps)} />
      </dl>
      {row.refresh_ms !== null && (
        <p class="muted small note">
          {`Executable quote for $100 of USDT, refreshed every ${fixed(row.refresh_ms / 1000, 1)} s`}
        </p>
      )}
    </div>
  );
});
