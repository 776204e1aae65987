import { view } from "./equal";
import { venueLabel, type VenueRow } from "./model";

function price(value: number | null): string {
  return value === null ? "–" : String(value);
}

// One venue's best bid and ask for the selected symbol.
export const VenueCard = view(function VenueCard(props: { row: VenueRow }) {
  const { row } = props;
  return (
    <div class={row.stale ? "card venue stale" : "card venue"}>
      <div class="venue-head">
        <h2>{venueLabel(row.venue)}</h2>
      </div>
      <div class="book">
        <div class="side">
          <span class="label">Bid</span>
          <span class="px bid">{price(row.bid)}</span>
        </div>
        <div class="side">
          <span class="label">Ask</span>
          <span class="px ask">{price(row.ask)}</span>
        </div>
      </div>
    </div>
  );
});
