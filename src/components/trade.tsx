import { view } from "./equal";
import type { TradeState } from "./model";

// The on-chain trade card for SOL/USDT.
export const TradePanel = view(function TradePanel(props: { state: TradeState }) {
  return (
    <div class={props.state.live ? "card trade live" : "card trade"}>
      <div class="trade-head">
        <h3>On-chain · Jupiter · hot wallet</h3>
        {props.state.live ? <span class="badge live">LIVE</span> : <span class="badge dry">DRY RUN</span>}
      </div>
    </div>
  );
});
