import type { TargetedMouseEvent } from "preact";
import { useBridge } from "./bridge";
import { view } from "./equal";
import { DASH, fixed, formatPrice, plainNumber, signed } from "./format";
import { TradeSide, TradeStatusKind, type TradeRecord, type TradeStatus } from "./model";

interface StatusCell {
  text: string;
  className: string;
}

// The status text and the class of its cell.
export function statusCell(status: TradeStatus): StatusCell {
  const { value } = status;
  switch (value.kind) {
    case TradeStatusKind.Quoting:
      return { text: "quoting…", className: "status pending" };
    case TradeStatusKind.Simulating:
      return { text: "simulating…", className: "status pending" };
    case TradeStatusKind.Confirming:
      return { text: "confirming…", className: "status pending" };
    case TradeStatusKind.Simulated:
      return { text: "would succeed", className: "status ok" };
    case TradeStatusKind.Confirmed:
      return { text: "confirmed", className: "status ok" };
    case TradeStatusKind.Rejected:
      return { text: `rejected: ${value.message}`, className: "status warn" };
    case TradeStatusKind.Failed:
      return { text: `failed: ${value.message}`, className: "status error" };
  }
}

// How much worse the fill was than the quote for the user, in basis points
// (paid more when buying, received less when selling); nothing without both
// prices or when the quote gives no finite ratio.
export function slippageBps(row: TradeRecord): number | null {
  if (row.quoted === null || row.fill === null) return null;
  const worse = row.side === TradeSide.Buy ? row.fill - row.quoted : row.quoted - row.fill;
  const bps = (worse / row.quoted) * 10000;
  return Number.isFinite(bps) ? bps : null;
}

// Characters, not UTF-16 units, so that a text outside the alphabet is never
// cut inside a character.
export function shortSignature(signature: string): string {
  const characters = Array.from(signature);
  if (characters.length <= 12) return signature;
  return `${characters.slice(0, 4).join("")}…${characters.slice(-4).join("")}`;
}

const BASE58 = /^[1-9A-HJ-NP-Za-km-z]+$/;

// Only a base58 text is offered as a link; the host checks it again before it
// builds the explorer's address from it.
export function isBase58(text: string): boolean {
  return BASE58.test(text);
}

function TxCell(props: { signature: string | null }) {
  const bridge = useBridge();
  const { signature } = props;
  if (signature === null) return <td />;
  if (!isBase58(signature)) return <td>{shortSignature(signature)}</td>;
  const open = (event: TargetedMouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    bridge.send({ command: "open_tx", signature });
  };
  return (
    <td>
      <a href="#" title={signature} onClick={open}>
        {shortSignature(signature)}
      </a>
    </td>
  );
}

// One trade of the history table.
export const TradeRow = view(function TradeRow(props: { row: TradeRecord }) {
  const { row } = props;
  const status = statusCell(row.status);
  const slippage = slippageBps(row);
  return (
    <tr>
      <td class="muted">{row.time}</td>
      <td>{row.side === TradeSide.Buy ? "Buy SOL" : "Sell SOL"}</td>
      <td class="num">{plainNumber(row.size_sol)}</td>
      <td>{row.live ? "live" : "dry"}</td>
      <td class="num">{formatPrice(row.quoted)}</td>
      <td class="num">{formatPrice(row.fill)}</td>
      <td class="num">{slippage === null ? DASH : signed(slippage, 1)}</td>
      <td class="num">{row.fee_sol === null ? DASH : fixed(row.fee_sol, 6)}</td>
      <td class={status.className} title={status.text}>
        {status.text}
      </td>
      <TxCell signature={row.signature} />
    </tr>
  );
});
