import { view } from "./equal";
import type { Route } from "./model";

// The best buy-here-sell-there pairs of the selected symbol.
export const RoutesPanel = view(function RoutesPanel(props: { routes: Route[] }) {
  return (
    <div class="card routes">
      <h3>Best cross-venue edges</h3>
      <p class="muted small">{props.routes.length} routes</p>
    </div>
  );
});
