// The page in a real browser against a headless run on the simulated module: it loads, shows
// the module's values and follows them; a click on a QW switch sets the bit (the state and the
// value log say so) and the loop-back's IW lamp follows within two passes; the keys typed on
// the page act as on the screen, Esc excepted; a phone's viewport needs no sideways scrolling;
// sixteen pages at once all stay live.
"use strict";

const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const support = require("./support.js");

describe("the live page", () => {
  let folder;
  let run;
  let browser;
  let control;
  let logPath;

  before(async () => {
    folder = support.scratchFolder("web-live");
    logPath = path.join(folder, "values.csv");
    const socketPath = path.join(folder, "control.sock");
    run = await support.startProgram([
      "--web=127.0.0.1:0",
      `--control=unix:${socketPath}`,
      `--log=${logPath}`,
    ]);
    control = new support.ControlClient(socketPath);
    await control.connected();
    browser = await support.launchBrowser();
  });

  after(async () => {
    if (control) control.close();
    if (browser) await browser.close();
    if (run) await run.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  });

  test("loads with its named parts and follows the analogue input", async () => {
    const page = await support.openPage(browser, run.url);
    for (const name of ["screen", "analogue", "QW0 bit 3", "IW0 bit 3"]) {
      assert.ok(await page.$(`aria/${name}`), `no element named "${name}"`);
    }
    const first = await support.until("a number of counts", async () => {
      const text = await support.analogueShown(page);
      return /^\d+$/.test(text) ? text : null;
    });
    // The simulated module's triangle moves one count a pass.
    await support.until("the analogue value to move", async () => (await support.analogueShown(page)) !== first);
    const volts = await page.$eval("aria/volts", (element) => element.textContent);
    assert.match(volts, /^[0-9.]+$/);
    assert.deepStrictEqual(page.problems, []);
    await page.close();
  });

  test("a click on QW0 bit 3 sets it, and the IW lamp follows within two passes", async () => {
    await control.ask({ op: "watch" });
    const page = await support.openPage(browser, run.url);
    const toggle = await page.waitForSelector("aria/QW0 bit 3");
    assert.strictEqual(await toggle.evaluate((element) => element.checked), false);
    const watchedFrom = control.lines.length;
    await toggle.click();
    await support.until("the switch to show the bit set", () => toggle.evaluate((element) => element.checked));
    await support.until("the IW0 bit 3 lamp", () => support.lampOn(page, "IW0 bit 3"));

    const state = await control.ask({ op: "state" });
    assert.strictEqual(state.qw[0], 8);
    assert.strictEqual(state.iw[0], 8);
    // The passes of the watch events: where QW0 became 8, and where IW0 followed.
    const events = control.lines.slice(watchedFrom).filter((line) => line.event === "change");
    const written = events.find((event) => event.qw[0] === 8);
    const followed = events.find((event) => event.iw[0] === 8);
    assert.ok(written && followed, JSON.stringify(events.slice(0, 5)));
    assert.ok(followed.pass - written.pass <= 2, `QW0 at pass ${written.pass}, IW0 at ${followed.pass}`);

    // The value log has the row of the pass that sent it.
    await support.until("the value log's row", () => {
      const rows = fs.readFileSync(logPath, "utf8").trim().split("\n");
      const header = rows[0].split(",");
      const qw0 = header.indexOf("qw0");
      return rows.slice(1).some((row) => row.split(",")[qw0] === "8");
    });

    // Clicked again, it clears the bit.
    await toggle.click();
    await support.until("the switch to show the bit clear", async () => !(await toggle.evaluate((element) => element.checked)));
    await control.ask({ op: "unwatch" });
    await page.close();
  });

  test("keys typed on the page act as on the screen; Esc does not stop the run", async () => {
    const page = await support.openPage(browser, run.url);
    const wordsBefore = (await control.ask({ op: "state" })).words;
    await page.keyboard.press("w");
    await support.until("a second word", async () => (await control.ask({ op: "state" })).words === wordsBefore + 1);
    await support.until("the page's row of the new word", () => page.$(`aria/QW${wordsBefore} bit 0`));
    // A typed word value goes out as one write.
    const value = await page.$(`aria/QW${wordsBefore} value`);
    await value.click({ clickCount: 3 });
    await value.type("165");
    await value.press("Enter");
    await support.until("the typed value", async () => (await control.ask({ op: "state" })).qw[wordsBefore] === 165);

    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("Escape");
    await support.sleep(300);
    assert.strictEqual(run.exited, null, "Esc on the page stopped the run");
    assert.match(await page.$eval("#message", (element) => element.textContent), /does not stop/);
    // The program refuses it too, whoever sends it.
    const guard = await support.sessionGuard(run.url);
    const { socket } = await support.openSocket(run.url, {
      origin: new URL(run.url).origin,
      protocols: ["pellamorvint", `guard-${guard}`],
    });
    const refusal = new Promise((resolve) =>
      socket.on("message", (data, binary) => {
        if (!binary && JSON.parse(data).type === "reply") resolve(JSON.parse(data));
      }),
    );
    socket.send(JSON.stringify({ key: "Esc" }));
    assert.strictEqual((await refusal).ok, false);
    socket.close();
    await support.sleep(200);
    assert.strictEqual(run.exited, null);
    await control.ask({ op: "configure", words: wordsBefore });
    await page.close();
  });

  test("a phone's viewport needs no sideways scrolling; each layout is kept as a picture", async () => {
    const layouts = [
      { name: "desktop", viewport: { width: 1280, height: 900 } },
      { name: "phone", viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 } },
    ];
    await control.ask({ op: "configure", words: 4 });
    await control.ask({ op: "write", word: 1, value: 9 });
    for (const { name, viewport } of layouts) {
      const page = await support.openPage(browser, run.url, viewport);
      await support.until("four words shown", () => page.$("aria/IW3 bit 0"));
      await support.sleep(1500); // some of the chart drawn
      const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
      assert.ok(widths[0] <= widths[1], `${name}: the page is ${widths[0]} px wide in ${widths[1]}`);
      if (name === "phone") {
        // Each switch is large enough to tap.
        const box = await (await page.$("aria/QW0 bit 0")).boundingBox();
        assert.ok(box.width >= 24 && box.height >= 24, JSON.stringify(box));
      }
      await page.screenshot({ path: support.artefact(`web-page-${name}.png`), fullPage: true });
      await page.close();
    }
    await control.ask({ op: "configure", words: 1 });
    await control.ask({ op: "write_all", value: 0 });
  });

  test("sixteen pages at once all stay live", async () => {
    const pages = [];
    for (let n = 0; n < 16; ++n) pages.push(await support.openPage(browser, run.url, { width: 800, height: 600 }));
    // Read by id: chromium computes no accessibility tree for a tab in the background.
    const shown = (page) => page.$eval("#analogue", (element) => element.textContent);
    const before = await Promise.all(pages.map(shown));
    await support.until("every page to move on", async () => {
      const now = await Promise.all(pages.map(shown));
      return now.every((value, index) => value !== before[index]);
    });
    await Promise.all(pages.map((page) => page.close()));
  });
});
