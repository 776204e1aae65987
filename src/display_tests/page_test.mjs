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
  // The host's script message handler, as WebKit exposes it to the page.
  await page.addInitScript(() => {
    window.sent = [];
    window.webkit = { messageHandlers: { kelvaro: { postMessage: (text) => window.sent.push(JSON.parse(text)) } } };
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
  assert.equal(await page.locator("section.venues > .card.venue").first().locator(".px.bid").textContent(), "150.21");
  assert.equal(await page.locator("nav.tabs > button").first().textContent(), "SOL");
  mkdirSync(outputDir, { recursive: true });
  await page.screenshot({ path: join(outputDir, "page-market.png") });
});

test("the style sheet lays the market view out at the window's opening size", async () => {
  const cards = await page
    .locator("section.venues > .card.venue")
    .evaluateAll((nodes) => nodes.map((node) => [node.offsetTop, node.offsetWidth]));
  const rows = [...new Set(cards.map(([top]) => top))];
  assert.equal(rows.length, 2, "six venue cards in two rows of three");
  assert.ok(cards.every(([, width]) => width >= 300), "no venue card under 300px");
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
  assert.equal(await page.locator("header.top h1").textContent(), "SOL / USDT");
});
