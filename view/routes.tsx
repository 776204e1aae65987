import { view } from "./equal";
import { formatBpsPct } from "./format";
import { venueLabel, type Route } from "./model";

// Routes past these are not worth a row of their own: the list is ordered by
// gross spread, so they are the weakest.
const SHOWN_ROUTES = 5;

function RouteRow(props: { route: Route }) {
  const { route } = props;
  return (
    <div class="route">
      <span class="route-name">{`Buy ${venueLabel(route.buy)} → sell ${venueLabel(route.sell)}`}</span>
      <span class={route.gross_bps > 0 ? "num pos" : "num"}>{`${formatBpsPct(route.gross_bps)} gross`}</span>
      <span class={route.net_bps > 0 ? "num pos strong" : "num neg"}>{`${formatBpsPct(route.net_bps)} net`}</span>
      <span class="num muted">{`best ${formatBpsPct(route.best_gross_bps)}`}</span>
    </div>
  );
}

// The best buy-here-sell-there pairs of the selected symbol.
export const RoutesPanel = view(function RoutesPanel(props: { routes: Route[] }) {
  const { routes } = props;
  const hidden = routes.length - SHOWN_ROUTES;
  return (
    <div class="card routes">
      <h3>Best cross-venue edges</h3>
      <p class="muted small">In bps of the mid price: 1 bp = 0.01 %, about $0.012 per SOL at $120.</p>
      {routes.length <= 1 && <p class="muted">Waiting for fresh quotes from at least two venues…</p>}
      {routes.slice(0, SHOWN_ROUTES).map((route) => (
        <RouteRow route={route} />
      ))}
      {hidden > 0 && <p class="muted small">{`${hidden} more routes below zero edge or smaller`}</p>}
    </div>
  );
});
