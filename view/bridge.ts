import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { MarketSnapshot, Notice, ScanSnapshot, TradeSide, TradeState, UpdateInfo } from "./model";

// A value as the host pushes it: whole, or, for a record the page already
// holds, only the members that changed, marked "$partial" (see applyChange).
export type Change<T> = T | ({ $partial: 1 } & { [K in keyof T]?: Change<T[K]> });

// What the host pushes: only the values that changed since its last push.
export interface HostMessage {
  market?: Change<MarketSnapshot>;
  trade?: Change<TradeState>;
  scan?: Change<ScanSnapshot>;
  update?: Change<UpdateInfo>;
  notice?: Change<Notice>;
}

const PARTIAL = "$partial";

function isPartial(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) && PARTIAL in value;
}

// The new value of something the page holds: a whole value replaces it; a
// partial one gives a copy with the members it names changed, each the same
// way, so the members it leaves out stay the very same objects.
export function applyChange<T>(held: T, change: Change<T>): T {
  if (!isPartial(change)) return change as T;
  const next = { ...(held as Record<string, unknown>) };
  for (const key of Object.keys(change)) {
    if (key !== PARTIAL) next[key] = applyChange(next[key], (change as Record<string, unknown>)[key]);
  }
  return next as T;
}

// What the view sends: one command object, read strictly by the host, which
// drops anything it does not know.
export type ViewCommand =
  | { command: "ready" }
  | { command: "watchlist"; op: "add" | "remove" | "select"; symbol: string }
  | { command: "watch"; symbol: string }
  | { command: "trade"; op: "refresh" | "create_wallet" }
  | { command: "trade"; op: "set_live"; live: boolean }
  | { command: "trade"; op: "trade"; side: TradeSide; size_sol: number }
  | { command: "open_link"; url: string }
  | { command: "open_tx"; signature: string }
  | { command: "copy"; text: string }
  | { command: "dismiss_notice"; id: string }
  | { command: "hide_update" };

export interface Bridge {
  // Sends a command; what becomes of it shows only in later pushes.
  send(command: ViewCommand): void;
  // Sends a command whose outcome the page shows: resolves once the host has
  // carried it out, rejects when the host dropped it or it failed.
  request(command: ViewCommand): Promise<void>;
}

// JSON has no NaN or infinities, so both directions carry them as tagged
// objects. The host writes -0 as -0; JSON.stringify writes it as 0, which no
// command of the page tells apart.
const FLOAT_TAG = "$float";
const TAGGED: Record<string, number> = { NaN: NaN, inf: Infinity, "-inf": -Infinity };

function tagFloat(value: number): unknown {
  if (Number.isNaN(value)) return { [FLOAT_TAG]: "NaN" };
  if (value === Infinity) return { [FLOAT_TAG]: "inf" };
  if (value === -Infinity) return { [FLOAT_TAG]: "-inf" };
  return value;
}

// Replaces every tagged float of a freshly parsed message in place.
export function untagFloats(value: unknown): unknown {
  if (typeof value !== "object" || value === null) return value;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) value[i] = untagFloats(value[i]);
    return value;
  }
  const object = value as Record<string, unknown>;
  const tag = object[FLOAT_TAG];
  if (typeof tag === "string" && Object.keys(object).length === 1 && tag in TAGGED) {
    return TAGGED[tag];
  }
  for (const key of Object.keys(object)) object[key] = untagFloats(object[key]);
  return object;
}

export function encodeCommand(command: ViewCommand): string {
  return JSON.stringify(command, (_, value) => (typeof value === "number" ? tagFloat(value) : value));
}

interface WebKitWindow {
  webkit?: { messageHandlers?: { kelvaro?: { postMessage(text: string): unknown } } };
}

// The host's script message handler answers every message: its post returns
// a promise that the host settles with the command's outcome. Without a host
// (a plain browser) commands go nowhere and fail.
function postToHost(command: ViewCommand): Promise<void> {
  const handler = (window as WebKitWindow).webkit?.messageHandlers?.kelvaro;
  if (!handler) return Promise.reject(new Error("no host"));
  try {
    return Promise.resolve(handler.postMessage(encodeCommand(command))).then(() => undefined);
  } catch (error) {
    return Promise.reject(error);
  }
}

export const hostBridge: Bridge = {
  send(command) {
    // The host logs what it drops; the page shows nothing of it.
    postToHost(command).catch(() => undefined);
  },
  request: postToHost,
};

export const BridgeContext = createContext<Bridge>(hostBridge);

export function useBridge(): Bridge {
  return useContext(BridgeContext);
}

type Receiver = (message: HostMessage) => void;
let receiver: Receiver | null = null;

// The root view takes the host's pushes while it exists.
export function setReceiver(next: Receiver | null): void {
  receiver = next;
}

// Entry point of `kelvaro.receive(...)`, the host's one call into the page:
// the message as a JSON text (as the host sends it) or as an object.
export function receive(message: unknown): void {
  if (receiver === null) return;
  if (typeof message === "string") {
    try {
      message = JSON.parse(message);
    } catch {
      return;
    }
  }
  if (typeof message !== "object" || message === null) return;
  receiver(untagFloats(message) as HostMessage);
}
