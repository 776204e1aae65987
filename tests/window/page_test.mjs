// The built page in headless Chromium with a fake host bridge: the page the
// program embeds, served from 127.0.0.1 with the bundle beside it.
// Usage: node page_test.mjs VIEW_DIR FIXTURE_DIR OUTPUT_DIR
import { strict as assert } from "node:assert";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { chromium } from "playwright-core";

const [viewDir, fixtureDir, outputDir] = process.argv.slice(2);
const CHROMIUM = "/usr/bin/chromium";
const SKIPPED = 77;

if (!existsSync(CHROMIUM)) {
  console.error(`page test: ${CHROMIUM} is missing; install chromium (scripts/setup)`);
  process.exit(SKIPPED);
}

const files = {
  "/": ["text/html; charset=utf-8", readFileSync(join(viewDir, "index.html"))],
  "/app.js": ["text/javascript; charset=utf-8", readFileSync(join(viewDir, "app.js"))],
};
const fixture = (name) => JSON.parse(readFileSync(join(fixtureDir, name), "utf8"));

let server;
let browser; // a persistent context on a fresh, empty profile
let profile;
let page;
let origin;

before(async () => {
  server = createServer((request, response) => {
    const file = files[request.url];
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": file[0] }).end(file[1]);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;

  profile = mkdtempSync(join(tmpdir(), "kelvaro-page-"));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    viewport: { width: 1420, height: 940 },
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  page = await browser.newPage();
  page.on("pageerror", (error) => assert.fail(`page error: ${error.message}`));
  // The host's script message handler, as WebKit exposes it to the page: the
  // host answers each message, here by `window.answer` when a test sets one.
  await page.addInitScript(() => {
    window.sent = [];
    const postMessage = (text) => {
      const command = JSON.parse(text);
      window.sent.push(command);
      return window.answer?.(command);
    };
    window.webkit = { messageHandlers: { kelvaro: { postMessage } } };
  });
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.sent.length > 0);
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

const classes = (selector) => page.locator(selector).evaluateAll((nodes) => nodes.map((node) => node.className));

test("the page starts from the initial values and tells the host it is ready", async () => {
  assert.deepEqual(await page.evaluate(() => window.sent), [{ command: "ready" }]);
  assert.equal(await page.title(), "Kelvaro 0.1.3");
  assert.equal(await page.locator(".card.empty h2").textContent(), "Nothing followed");
  assert.deepEqual(await classes("nav.tabs > button"), ["tab active", "tab"]);
  assert.equal(await page.locator(".tab-count").count(), 0);
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, "rgb(15, 17, 21)", "the style sheet is in the head");
});

test("the policy refuses scripts that are not the page's own", async () => {
  const ran = await page.evaluate(async () => {
    window.injected = false;
    const script = document.createElement("script");
    script.textContent = "window.injected = true";
    document.body.append(script);
    await new Promise((resolve) => setTimeout(resolve, 50));
    return window.injected;
  });
  assert.equal(ran, false);
});

test("a pushed snapshot shows up", async () => {
  await page.evaluate((market) => window.kelvaro.receive({ market }), fixture("market_sol.json"));
  assert.equal(await page.locator("header.top h1").textContent(), "SOL / USDT");
  assert.equal(await page.locator("section.venues > .card.venue").count(), 6);
  assert.equal(await page.locator("section.venues > .card.venue").first().locator(".px.bid").textContent(), "150.210");
  assert.equal(await page.locator("nav.tabs > button").first().textContent(), "SOL");
});

const sentSince = (count) => page.evaluate((from) => window.sent.slice(from), count);
const sentCount = () => page.evaluate(() => window.sent.length);

test("the watchlist sends what the user types, selects and removes", async () => {
  await page.evaluate((market) => window.kelvaro.receive({ market }), fixture("market_btc.json"));
  const field = page.locator("aside.watchlist form.add input");
  let from = await sentCount();
  await field.click();
  await field.pressSequentially("  e");
  // A snapshot arriving while the user types leaves the text and the caret alone.
  const busy = { ...fixture("market_btc.json"), message: "Busy" };
  await page.evaluate((market) => window.kelvaro.receive({ market }), busy);
  assert.equal(await page.locator("aside.watchlist p.error.small").textContent(), "Busy");
  await field.pressSequentially("th ");
  assert.equal(await field.inputValue(), "  eth ");
  await field.press("Enter");
  assert.deepEqual(await sentSince(from), [{ command: "watchlist", op: "add", symbol: "eth" }]);
  assert.equal(await field.inputValue(), "");
  assert.equal(await page.locator("header.top h1").textContent(), "BTC / USDT", "no page load on submit");

  from = await sentCount();
  const sol = page.locator("aside.watchlist li.item", { has: page.locator("strong", { hasText: /^SOL$/ }) });
  await sol.click();
  assert.deepEqual(await sentSince(from), [{ command: "watchlist", op: "select", symbol: "SOL" }]);

  from = await sentCount();
  const remove = page.locator("aside.watchlist li.item").nth(2).locator("button.remove");
  assert.equal(await remove.evaluate((node) => getComputedStyle(node).visibility), "hidden");
  await page.locator("aside.watchlist li.item").nth(2).hover();
  assert.equal(await remove.evaluate((node) => getComputedStyle(node).visibility), "visible");
  await remove.click();
  assert.deepEqual(await sentSince(from), [{ command: "watchlist", op: "remove", symbol: "NEWT" }]);
});

test("the watchlist's message line wraps so that its whole text shows", async () => {
  const message =
    "could not save the watchlist: could not write /home/user/.local/share/Kelvaro/.watchlist.json.x7Qd2b.tmp: No space left on device (os error 28)";
  await page.evaluate((market) => window.kelvaro.receive({ market }), { ...fixture("market_btc.json"), message });
  const line = page.locator("aside.watchlist p.error.small");
  const box = await line.evaluate((node) => {
    const aside = node.closest("aside").getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(node);
    const text = Array.from(range.getClientRects());
    return {
      shown: node.innerText,
      cut: node.scrollWidth > node.clientWidth,
      inside: text.every((rect) => rect.left >= aside.left && rect.right <= aside.right - 12),
      lines: new Set(text.map((rect) => Math.round(rect.top))).size,
      asideScrolls: node.closest("aside").scrollWidth > node.closest("aside").clientWidth,
    };
  });
  assert.deepEqual(box, { shown: message, cut: false, inside: true, lines: box.lines, asideScrolls: false });
  assert.ok(box.lines > 1, "the line wraps");
});

test("the add field shows its whole hint at the window's size", async () => {
  const fit = await page.locator("aside.watchlist form.add input").evaluate((input) => {
    const own = getComputedStyle(input);
    const canvas = document.createElement("canvas").getContext("2d");
    canvas.font = getComputedStyle(input, "::placeholder").font;
    return {
      placeholder: input.placeholder,
      text: canvas.measureText(input.placeholder).width,
      room: input.clientWidth - parseFloat(own.paddingLeft) - parseFloat(own.paddingRight),
    };
  });
  assert.equal(fit.placeholder, "Add: BTC, ETH, JUP…");
  assert.ok(fit.text <= fit.room, `the hint takes ${fit.text}px of ${fit.room}px`);
});

test("a growing event log keeps the nodes of its older lines", async () => {
  const market = fixture("market_btc.json");
  await page.evaluate((value) => window.kelvaro.receive({ market: value }), market);
  await page.locator(".card.events li").evaluateAll((nodes) => nodes.forEach((node, i) => (node.dataset.seen = i)));
  const line = { time: "12:00:04.500", text: "OKX reconnecting", kind: 2 };
  market.detail.events.unshift(line);
  await page.evaluate((value) => window.kelvaro.receive({ market: value }), market);
  const seen = await page
    .locator(".card.events li")
    .evaluateAll((nodes) => nodes.map((node) => node.dataset.seen ?? null));
  assert.deepEqual(seen, [null, "0", "1", "2"]);
  assert.equal(await page.locator(".card.events li").first().textContent(), "12:00:04.500OKX reconnecting");
});

test("the style sheet lays the market view out at the window's opening size", async () => {
  const details = page.locator("details.pairs");
  await details.locator("summary").click();
  assert.equal(await details.evaluate((node) => node.open), true);
  await page.evaluate((market) => window.kelvaro.receive({ market }), fixture("market_btc.json"));
  assert.equal(await details.evaluate((node) => node.open), true, "an opened table stays open");
  const cards = await page
    .locator("section.venues > .card.venue")
    .evaluateAll((nodes) => nodes.map((node) => [node.offsetTop, node.offsetWidth]));
  const rows = [...new Set(cards.map(([top]) => top))];
  assert.deepEqual(
    rows.map((top) => cards.filter(([cardTop]) => cardTop === top).length),
    [3, 3],
    "six venue cards in two rows of three",
  );
  assert.ok(cards.every(([, width]) => width >= 300), "no venue card under 300px");
  const bar = page.locator(".lag-track > .lag-bar").first();
  const [track, drawn] = await Promise.all([page.locator(".lag-track").first().boundingBox(), bar.boundingBox()]);
  assert.ok(Math.abs(drawn.x - (track.x + track.width / 2)) < 1, "the most late venue's bar starts at the centre");
  assert.ok(Math.abs(drawn.width - track.width / 2) < 1, "and reaches the end of the track");
  mkdirSync(outputDir, { recursive: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(outputDir, "page-market.png") });
  await page.screenshot({ path: join(outputDir, "page-market-full.png"), fullPage: true });
  const style = (selector, property) =>
    page.locator(selector).first().evaluate((node, name) => getComputedStyle(node)[name], property);
  assert.equal(await style("nav.tabs > button.tab.active", "borderBottomColor"), "rgb(110, 168, 254)");
  assert.equal(await style("nav.tabs > button.tab.active", "marginBottom"), "-1px");
  assert.equal(await style("aside.watchlist", "position"), "sticky");
  assert.equal(await style("aside.watchlist", "height"), "940px");
  assert.equal(await style(".events ul", "maxHeight"), "240px");
});

test("a tab click switches the body", async () => {
  await page.evaluate((scan) => window.kelvaro.receive({ scan }), fixture("scan_three_new.json"));
  assert.equal(await page.locator(".tab-count").textContent(), "3");
  await page.locator("nav.tabs > button").nth(1).click();
  assert.deepEqual(await classes("nav.tabs > button"), ["tab", "tab active"]);
  assert.equal(await page.locator("main.app > header.top h1").textContent(), "New listings");
  assert.equal(await page.locator("section.venues").count(), 0);
  await page.locator("nav.tabs > button").first().click();
  assert.equal(await page.locator("header.top h1").textContent(), "BTC / USDT");
});

test("selecting a watched symbol brings the market view to the front", async () => {
  await page.locator("nav.tabs > button").nth(1).click();
  assert.equal(await page.locator("section.venues").count(), 0);
  await page.locator("aside.watchlist li.item").first().click();
  assert.deepEqual(await classes("nav.tabs > button"), ["tab active", "tab"]);
  assert.equal(await page.locator("section.venues > .card.venue").count(), 6);
});

test("the trade panel trades once per published state and opens a transaction without leaving the page", async () => {
  await page.evaluate((market) => window.kelvaro.receive({ market }), fixture("market_sol.json"));
  const live = fixture("trade_panel.json");
  await page.evaluate((trade) => window.kelvaro.receive({ trade }), live);
  const panel = page.locator(".card.trade.live");
  assert.equal(await panel.locator(".badge.live").textContent(), "LIVE");
  assert.equal(
    await panel.locator("p.muted.small").nth(1).textContent(),
    "Jupiter keyless · 30 req/min · RPC rpc.example.com:8899 · settings /home/user/.local/share/Kelvaro/trade.toml",
  );

  let from = await sentCount();
  await panel.locator("button.sell").dblclick();
  assert.deepEqual(await sentSince(from), [{ command: "trade", op: "trade", side: 0, size_sol: 0.1 }]);
  assert.equal(await panel.locator("button.buy").isDisabled(), true);
  await page.evaluate((trade) => window.kelvaro.receive({ trade }), { ...live, used_today: 0.35 });
  assert.equal(await panel.locator("button.buy").isDisabled(), false);

  const status = panel.locator("tbody tr").first().locator("td.status");
  const box = await status.evaluate((node) => {
    const style = getComputedStyle(node);
    return {
      display: style.display,
      width: node.clientWidth,
      height: node.clientHeight,
      text: style.textOverflow,
      wrap: style.whiteSpace,
    };
  });
  const line = await panel.locator("tbody tr").nth(1).locator("td.status").evaluate((node) => node.clientHeight);
  // A flex box (the status line rule) would clip the text without the ellipsis.
  assert.deepEqual([box.display, box.text, box.wrap], ["block", "ellipsis", "nowrap"]);
  assert.ok(box.width <= 320 + 12, `a long status is cut at 320px (${box.width}px)`);
  assert.equal(box.height, line, "and stays on one line");
  assert.equal(await status.evaluate((node) => node.scrollWidth > node.clientWidth), true);

  from = await sentCount();
  const link = panel.locator("tbody tr").first().locator("a");
  assert.equal(await link.textContent(), "5VER…kQUW");
  const address = page.url();
  await link.click();
  assert.deepEqual(await sentSince(from), [{ command: "open_tx", signature: live.trades[0].signature }]);
  assert.equal(page.url(), address, "the window does not follow the link");
  mkdirSync(outputDir, { recursive: true });
  await panel.screenshot({ path: join(outputDir, "page-trade.png") });
});

const listingRow = (symbol) =>
  page.locator("table.listings tbody tr", { has: page.locator("td:first-child > strong", { hasText: new RegExp(`^${symbol}$`) }) });
const cellTexts = (row) => row.locator("td").evaluateAll((cells) => cells.map((cell) => [cell.className, cell.innerText]));

async function showListings(scan) {
  await page.evaluate((value) => window.kelvaro.receive({ scan: value }), scan);
  if ((await classes("nav.tabs > button"))[1] !== "tab active") await page.locator("nav.tabs > button").nth(1).click();
}

test("the new listings view shows a recorded scan", async () => {
  await page.evaluate((market) => window.kelvaro.receive({ market }), fixture("market_btc.json"));
  await showListings(fixture("scan_listings.json"));
  const card = page.locator("main.app > div.card").first();
  assert.equal(await card.locator(".scan-bar > span.muted.small").textContent(), "Last scan 14:05:09 · 4 tokens");
  assert.deepEqual(await card.locator("p.error.small").allTextContents(), [
    "Bybit tickers: HTTP status 503 (showing its previous data)",
  ]);
  assert.deepEqual(await classes("table.listings tbody tr"), ["row early", "row", "row", "row"]);
  assert.deepEqual(await cellTexts(listingRow("NEWT")), [
    ["", "NEWTnew\nNewton"],
    ["nowrap", "3 h ago"],
    ["", "GateMEXC"],
    ["num", "$2.4M"],
    ["num pos", "+120.4 %"],
    ["num", "$34.0M"],
    ["num pos", "14 bps\n0.14 %"],
    ["", "Binance futuresGate + MEXCpumped +120 %12k holders"],
    ["num pos strong", "4"],
    ["nowrap", "CopyWatching"],
  ]);
  assert.deepEqual(await cellTexts(listingRow("LOW")), [
    ["", "LOW\nLowcap"],
    ["nowrap", "12 d ago"],
    ["", "MEXC"],
    ["num", "$9k"],
    ["num down", "-35.2 %"],
    ["num", "–"],
    ["num down", "250 bps\n2.50 %"],
    ["", "vol $9kspread 250 bps"],
    ["num muted", "-2"],
    ["nowrap", "CopyWatch"],
  ]);
  assert.equal(await listingRow("LOW").locator("td:nth-child(2)").getAttribute("title"), null, "no listing time to show");
  assert.equal(await listingRow("NEWT").locator("td:last-child > button").nth(1).isDisabled(), true);
  assert.equal(await listingRow("ABC").locator("td:nth-child(3) > .chip").last().getAttribute("title"), "no 24h volume · spread –");
  assert.deepEqual(await page.locator(".card.events").last().locator("h3, li").allTextContents(), [
    "Detections",
    "14:05:09.120New listing: NEWT on Gate, MEXC (score 4)",
    "13:20:02.004Scan: 4 tokens",
  ]);

  const style = (locator, property) => locator.first().evaluate((node, name) => getComputedStyle(node)[name], property);
  assert.equal(await style(page.locator("table.listings th.num"), "textAlign"), "left", "headers outrank .num");
  assert.equal(await style(listingRow("ABC").locator("td.num"), "textAlign"), "right");
  assert.equal(await style(listingRow("NEWT").locator("td").first(), "boxShadow"), "rgb(110, 168, 254) 2px 0px 0px 0px inset");
  assert.equal(await style(listingRow("ABC").locator("td").first(), "boxShadow"), "none");
  assert.equal(await style(page.locator(".chip.good"), "borderTopColor"), "rgb(62, 207, 142)");
  assert.equal(await style(page.locator(".chip.bad"), "color"), "rgb(240, 97, 109)");
  assert.equal(await style(page.locator(".badge.new"), "backgroundColor"), "rgb(110, 168, 254)");
  assert.equal(await style(page.locator(".filters > .chip-btn.active"), "borderTopColor"), "rgb(110, 168, 254)");
  assert.equal(await style(listingRow("NEWT").locator(".small-btn").nth(1), "marginLeft"), "4px");
  assert.equal(await style(listingRow("NEWT").locator(".small-btn").nth(1), "opacity"), "0.4");
  assert.equal(await style(listingRow("NEWT").locator(".small-btn"), "fontSize"), "13px", "the table's font");
  mkdirSync(outputDir, { recursive: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(outputDir, "page-listings.png") });

  await page.locator(".filters > button", { hasText: "Score 4+" }).click();
  assert.deepEqual(await page.locator("table.listings tbody td:first-child > strong").allTextContents(), ["NEWT"]);
  await page.locator(".filters > button", { hasText: "All" }).click();
});

// Waits until the button reads `text` again and says how long that took.
async function readsAgain(button, text) {
  const from = Date.now();
  await page.waitForFunction(([node, wanted]) => node.textContent === wanted, [await button.elementHandle(), text], {
    timeout: 5000,
  });
  return Date.now() - from;
}

test("Copy sends the row's line to the host and shows the host's answer for 1.5 s", async () => {
  await showListings(fixture("scan_listings.json"));
  const copy = listingRow("ABC").locator("td:last-child > button").first();
  let from = await sentCount();
  const pressed = Date.now();
  await copy.click();
  assert.deepEqual(await sentSince(from), [
    {
      command: "copy",
      text: "ABC (Abc Token) | listed 5 h ago (16 Dec 09:30) | Gate $1.2M, MEXC | vol $1.2M | 24h +0.0 % | spread 45 bps (0.45 %) | score 2 + Gate + MEXC, vol $1.2M",
    },
  ]);
  assert.equal(await copy.textContent(), "Copied");
  await readsAgain(copy, "Copy");
  assert.ok(Date.now() - pressed >= 1400, "Copied stays about 1.5 s");

  await page.evaluate(() => {
    window.answer = (command) => (command.command === "copy" ? Promise.reject(new Error("the clipboard refused the text")) : undefined);
  });
  from = await sentCount();
  await copy.click();
  assert.equal((await sentSince(from)).length, 1);
  await page.waitForFunction((node) => node.textContent === "Failed", await copy.elementHandle());
  await readsAgain(copy, "Copy");
  await page.evaluate(() => delete window.answer);
});

// Where each column of the listings table starts, and how wide each row's buttons are.
const tableLayout = () =>
  page.evaluate(() => ({
    columns: Array.from(document.querySelectorAll("table.listings th"), (th) => th.getBoundingClientRect().left),
    buttons: Array.from(document.querySelectorAll("table.listings .small-btn"), (button) => button.offsetWidth),
  }));

test("Copied and Failed move no column of the listings table", async () => {
  await showListings(fixture("scan_listings.json"));
  const copy = listingRow("ABC").locator("td:last-child > button").first();
  const before = await tableLayout();
  await copy.click();
  assert.equal(await copy.textContent(), "Copied");
  assert.deepEqual(await tableLayout(), before);
  await readsAgain(copy, "Copy");

  await page.evaluate(() => {
    window.answer = (command) => (command.command === "copy" ? Promise.reject(new Error("refused")) : undefined);
  });
  await copy.click();
  await page.waitForFunction((node) => node.textContent === "Failed", await copy.elementHandle());
  assert.deepEqual(await tableLayout(), before);
  await readsAgain(copy, "Copy");
  await page.evaluate(() => delete window.answer);

  // "Watch" and "Watching" take the same width, so a token that becomes watched moves nothing.
  const watch = (symbol) => listingRow(symbol).locator("td:last-child > button").nth(1);
  assert.deepEqual([await watch("NEWT").textContent(), await watch("ABC").textContent()], ["Watching", "Watch"]);
  const [watching, watchable] = await Promise.all([watch("NEWT"), watch("ABC")].map((button) => button.boundingBox()));
  assert.equal(watching.width, watchable.width);
});

test("Watch sends the token and shows the market view", async () => {
  await showListings(fixture("scan_listings.json"));
  const from = await sentCount();
  await listingRow("ABC").locator("td:last-child > button").nth(1).click();
  assert.deepEqual(await sentSince(from), [{ command: "watch", symbol: "ABC" }]);
  assert.deepEqual(await classes("nav.tabs > button"), ["tab active", "tab"]);
  assert.equal(await page.locator("section.venues > .card.venue").count(), 6);
});

// 300 rows from the recorded ones, each with its own symbol, in the scanner's order.
function manyRows(count, volumeOf = () => null) {
  const recorded = fixture("scan_listings.json");
  const rows = Array.from({ length: count }, (_, i) => {
    const row = structuredClone(recorded.rows[i % recorded.rows.length]);
    row.symbol = `${row.symbol}${i}`;
    row.volume_usd = volumeOf(i) ?? row.volume_usd;
    return row;
  });
  return { ...recorded, rows };
}

// Pushes a scan and waits until the page has painted it; milliseconds taken.
const pushAndPaint = (scan) =>
  page.evaluate(async (value) => {
    const start = performance.now();
    window.kelvaro.receive({ scan: value });
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - start;
  }, scan);

test("with 300 rows, new scans keep the rows' nodes and the user's selection", async () => {
  await showListings(manyRows(300));
  assert.equal(await page.locator("table.listings tbody tr").count(), 300);
  await page.locator("table.listings tbody tr").evaluateAll((rows) => rows.forEach((row, i) => (row.dataset.seen = i)));
  // The user selects the name of the tenth row.
  await page.evaluate(() => {
    const name = document.querySelectorAll("table.listings tbody tr")[9].querySelector("td:first-child > div");
    const range = document.createRange();
    range.selectNodeContents(name);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  const selected = await page.evaluate(() => getSelection().toString());

  // Every tenth row trades more, and the first row is gone.
  const next = manyRows(300, (i) => (i % 10 === 5 ? 5e6 + i : null));
  next.rows.shift();
  const pushed = await pushAndPaint(next);
  const seen = await page.locator("table.listings tbody tr").evaluateAll((rows) => rows.map((row) => row.dataset.seen));
  assert.deepEqual(seen, Array.from({ length: 299 }, (_, i) => String(i + 1)));
  assert.equal(await page.evaluate(() => getSelection().toString()), selected);
  assert.equal(selected, "Abc Token");
  assert.equal(await listingRow("ABC5").locator("td:nth-child(4)").textContent(), "$5.0M");

  // The same scan built afresh, as when the tab is opened: the floor a push is measured against.
  await page.locator("nav.tabs > button").first().click();
  const fresh = await page.evaluate(async () => {
    const start = performance.now();
    document.querySelectorAll("nav.tabs > button")[1].click();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - start;
  });
  console.log(`300 listing rows: a changed scan painted in ${pushed.toFixed(1)} ms, the same rows built afresh in ${fresh.toFixed(1)} ms`);
});
