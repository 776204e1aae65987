import { view } from "./equal";
import type { WatchRow } from "./model";

export interface WatchlistProps {
  rows: WatchRow[];
  selected: string | null;
  adding: string | null;
  message: string | null;
}

// The side panel: for now the watched symbols, the selected one marked.
export const Watchlist = view(function Watchlist(props: WatchlistProps) {
  return (
    <aside class="watchlist">
      <h3>Watchlist</h3>
      <ul>
        {props.rows.map((row) => (
          <li key={row.symbol} class={row.symbol === props.selected ? "item active" : "item"}>
            {row.symbol}
          </li>
        ))}
      </ul>
      {props.message !== null && <p class="error small">{props.message}</p>}
    </aside>
  );
});
