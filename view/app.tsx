import type { ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";
import { batch, useSignal, type Signal } from "@preact/signals";
import { applyChange, setReceiver, useBridge, type Bridge, type Change, type HostMessage } from "./bridge";
import { EventLog } from "./event_log";
import { LagPanel } from "./lag";
import {
  initialMarket,
  initialScan,
  initialTrade,
  venueLabel,
  type MarketSnapshot,
  type Notice,
  type ScanSnapshot,
  type TradeState,
  type UpdateInfo,
} from "./model";
import { RoutesPanel } from "./routes";
import { NewListingsPanel } from "./scanner";
import { Tab, TabContext } from "./tab";
import { TradePanel } from "./trade";
import { VenueCard } from "./venue_card";
import { Watchlist } from "./watchlist";

// CMake's project version, which the bundle and the component tests build in.
declare const __KELVARO_VERSION__: string;
export const APP_VERSION = __KELVARO_VERSION__;

interface UiState {
  market: Signal<MarketSnapshot>;
  trade: Signal<TradeState>;
  scan: Signal<ScanSnapshot>;
  update: Signal<UpdateInfo | null>;
  notice: Signal<Notice | null>;
}

function write<T>(state: Signal<T>, change: Change<NonNullable<T>> | undefined): void {
  if (change) state.value = applyChange(state.value as NonNullable<T>, change);
}

// Writes what the host pushed; the host sends only what changed.
function applyHostMessage(state: UiState, message: HostMessage): void {
  batch(() => {
    write(state.market, message.market);
    write(state.trade, message.trade);
    write(state.scan, message.scan);
    write(state.update, message.update);
    write(state.notice, message.notice);
  });
}

// "Jupiter: {name} ({mint…})" for the selected row's token, a fixed text for a
// row without one, nothing when no row is selected.
export function headerTokenText(market: MarketSnapshot): string | null {
  const row = market.rows.find((candidate) => candidate.symbol === market.selected);
  if (!row) return null;
  if (!row.jupiter) return "Jupiter: no Solana token";
  return `Jupiter: ${row.jupiter.name} (${Array.from(row.jupiter.mint).slice(0, 6).join("")}…)`;
}

export function newCount(scan: ScanSnapshot): number {
  return scan.rows.filter((row) => row.is_new).length;
}

function UpdateBanner(props: { info: UpdateInfo; bridge: Bridge; onHide: () => void }) {
  return (
    <div class="banner">
      <span class="banner-text">
        Kelvaro <strong>{props.info.version}</strong> is available (you have {APP_VERSION}).
      </span>
      <button class="banner-link" onClick={() => props.bridge.send({ command: "open_link", url: props.info.url })}>
        Download
      </button>
      <button class="banner-dismiss" onClick={props.onHide}>
        ×
      </button>
    </div>
  );
}

function NoticeBanner(props: { notice: Notice; bridge: Bridge; onDismiss: () => void }) {
  const { notice, bridge } = props;
  return (
    <div class="banner notice">
      <span class="banner-text">{notice.text}</span>
      {notice.url !== null && (
        <button class="banner-link" onClick={() => bridge.send({ command: "open_link", url: notice.url! })}>
          {notice.link_text ?? "Open"}
        </button>
      )}
      <button class="banner-dismiss" onClick={props.onDismiss}>
        ×
      </button>
    </div>
  );
}

function TabButton(props: { active: boolean; onClick: () => void; children: ComponentChildren }) {
  return (
    <button class={props.active ? "tab active" : "tab"} onClick={props.onClick}>
      {props.children}
    </button>
  );
}

function NothingFollowed() {
  return (
    <div class="card empty">
      <h2>Nothing followed</h2>
      <p class="muted">Add a crypto on the left, e.g. BTC, ETH or JUP.</p>
    </div>
  );
}

function MarketView(props: { market: MarketSnapshot; symbol: string; trade: Signal<TradeState> }) {
  const { market, symbol } = props;
  const { detail } = market;
  const token = headerTokenText(market);
  return (
    <>
      <header class="top">
        <h1>{symbol} / USDT</h1>
        <span class="muted">5 exchanges + Jupiter on-chain · net edges pay the taker fee on both legs</span>
        {token !== null && <span class="muted small">{token}</span>}
      </header>
      <section class="venues">
        {detail.venues.map((row) => (
          <VenueCard key={venueLabel(row.venue)} row={row} />
        ))}
      </section>
      <section class="middle">
        <RoutesPanel routes={detail.routes} />
        <LagPanel venues={detail.venues} lags={detail.lags} samples={detail.samples} />
      </section>
      {symbol === "SOL" ? (
        <TradePanel state={props.trade.value} />
      ) : (
        <div class="card muted small">On-chain trading covers SOL/USDT only for now.</div>
      )}
      <EventLog title="Events" entries={detail.events} />
    </>
  );
}

export function App() {
  const bridge = useBridge();
  const market = useSignal(initialMarket());
  const trade = useSignal(initialTrade());
  const scan = useSignal(initialScan());
  const tab = useSignal(Tab.Market);
  const update = useSignal<UpdateInfo | null>(null);
  const updateHidden = useSignal(false);
  const notice = useSignal<Notice | null>(null);

  useEffect(() => {
    setReceiver((message) => applyHostMessage({ market, trade, scan, update, notice }, message));
    bridge.send({ command: "ready" });
    return () => setReceiver(null);
  }, []);

  const snapshot = market.value;
  const selected = snapshot.selected;
  const count = newCount(scan.value);
  const shownUpdate = updateHidden.value ? null : update.value;
  const shownNotice = notice.value;

  return (
    <TabContext.Provider value={tab}>
      <div class="layout">
        <Watchlist
          rows={snapshot.rows}
          selected={selected}
          adding={snapshot.adding}
          message={snapshot.message}
        />
        <main class="app">
          {shownUpdate && (
            <UpdateBanner
              info={shownUpdate}
              bridge={bridge}
              onHide={() => {
                // The host keeps it hidden for the run, so a page loaded again does not get it back.
                bridge.send({ command: "hide_update" });
                updateHidden.value = true;
              }}
            />
          )}
          {shownNotice && (
            <NoticeBanner
              notice={shownNotice}
              bridge={bridge}
              onDismiss={() => {
                bridge.send({ command: "dismiss_notice", id: shownNotice.id });
                notice.value = null;
              }}
            />
          )}
          <nav class="tabs">
            <TabButton active={tab.value === Tab.Market} onClick={() => (tab.value = Tab.Market)}>
              {selected ?? "Market"}
            </TabButton>
            <TabButton active={tab.value === Tab.NewListings} onClick={() => (tab.value = Tab.NewListings)}>
              New listings
              {count > 0 && (
                <span class="tab-count" title="Tokens that appeared since the app started">
                  {count}
                </span>
              )}
            </TabButton>
            <span class="app-version">v{APP_VERSION}</span>
          </nav>
          {tab.value === Tab.NewListings ? (
            <NewListingsPanel snapshot={scan.value} watched={snapshot.rows.map((row) => row.symbol)} />
          ) : selected === null ? (
            <NothingFollowed />
          ) : (
            <MarketView market={snapshot} symbol={selected} trade={trade} />
          )}
        </main>
      </div>
    </TabContext.Provider>
  );
}
