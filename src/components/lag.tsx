import { view } from "./equal";
import type { PairLag, VenueRow } from "./model";

export interface LagPanelProps {
  venues: VenueRow[];
  lags: PairLag[];
  samples: number;
}

// Which venues move first and which follow.
export const LagPanel = view(function LagPanel(props: LagPanelProps) {
  return (
    <div class="card lag">
      <h3>Lag</h3>
      <p class="muted small">{props.samples} matched moves</p>
    </div>
  );
});
