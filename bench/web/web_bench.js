// The web page under load, in Debian's chromium against the program itself (headless, 16 words,
// the simulated module with its loop-back plug):
//  - the pass period with 16 open pages against none, at the start delay and the shortest
//    (goal: within 1 % and 3 %), measured in one run, none, 16, none, 16, ... so that the
//    machine's drift falls on both alike; once with 16 chromium pages on this machine (which
//    adds the browser's own load to the program's), once with 16 plain WebSocket clients that
//    read every update as a page does (the program's own cost);
//  - from a click on a QW switch to its IW lamp lit on the same page, median and 99th
//    percentile, at both delays;
//  - the page's size and, over fresh loads, its first paint and its first screen drawn.
// The pass period comes from the program's own pass numbers and times in two state replies of
// the control socket a span apart. Usage: node web_bench.js [SPAN_SECONDS] [CLICKS]
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const support = require(path.join(process.env.PELLAMORVINT_SOURCE_DIR, "tests/program/web/support.js"));

const brief = Boolean(process.env.WEB_BENCH_BRIEF);
const spanSeconds = Number(process.argv[2] || (brief ? 0.3 : 2));
const clicks = Number(process.argv[3] || (brief ? 10 : 200));
const rounds = brief ? 1 : 3;
const loads = brief ? 2 : 10;

async function passPeriod(control) {
  const first = await control.ask({ op: "state" });
  await support.sleep(spanSeconds * 1000);
  const last = await control.ask({ op: "state" });
  return ((last.time_s - first.time_s) / (last.pass - first.pass)) * 1e6; // µs
}

function percentile(sorted, share) {
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Clicks QW0 bit 0 on the page and times, on the page's own clock, until the IW0 bit 0 lamp
// shows the new level: the request over the WebSocket, the next pass's step 1, the scan that
// sends it, the scan that reads it back, the update to the page.
async function clickToLamp(page, count) {
  return page.evaluate(async (count) => {
    const toggle = document.querySelector('[aria-label="QW0 bit 0"]');
    const lamp = () => document.querySelector('[aria-label="IW0 bit 0"]');
    const times = [];
    for (let n = 0; n < count; ++n) {
      const wanted = lamp().getAttribute("aria-checked") === "true" ? "false" : "true";
      const lit = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (lamp().getAttribute("aria-checked") === wanted) {
            observer.disconnect();
            resolve(performance.now());
          }
        });
        observer.observe(lamp(), { attributes: true });
      });
      // A random moment of the pass.
      await new Promise((resolve) => setTimeout(resolve, Math.random() * 15));
      const clicked = performance.now();
      toggle.click();
      times.push((await lit) - clicked);
    }
    return times;
  }, count);
}

// A page's WebSocket without the page: it reads every message and draws nothing.
async function readers(url, count) {
  const guard = await support.sessionGuard(url);
  const open = [];
  for (let n = 0; n < count; ++n) {
    const { socket } = await support.openSocket(url, {
      origin: new URL(url).origin,
      protocols: ["pellamorvint", `guard-${guard}`],
    });
    socket.messages = 0;
    socket.on("message", () => ++socket.messages);
    open.push(socket);
  }
  return open;
}

function periods(name, without, withPages) {
  const none = median(without);
  const sixteen = median(withPages);
  return (
    `without ${without.map((v) => v.toFixed(1)).join(", ")} µs, with 16 ${name} ` +
    `${withPages.map((v) => v.toFixed(1)).join(", ")} µs: median ${none.toFixed(1)} -> ` +
    `${sixteen.toFixed(1)} µs (${((sixteen / none - 1) * 100).toFixed(2)} %)`
  );
}

async function atDelay(browser, delay) {
  const folder = support.scratchFolder("web-bench");
  const socketPath = path.join(folder, "control.sock");
  const run = await support.startProgram(["--web=127.0.0.1:0", `--control=unix:${socketPath}`, "--words=16", `--delay=${delay}`]);
  const control = new support.ControlClient(socketPath);
  await control.connected();
  try {
    const without = [];
    const withPages = [];
    const withoutReaders = [];
    const withReaders = [];
    let messages = 0;
    for (let round = 0; round < rounds; ++round) {
      without.push(await passPeriod(control));
      const pages = [];
      for (let n = 0; n < 16; ++n) pages.push(await support.openPage(browser, run.url, { width: 1280, height: 900 }));
      await pages[15].bringToFront();
      withPages.push(await passPeriod(control));
      await Promise.all(pages.map((page) => page.close()));

      withoutReaders.push(await passPeriod(control));
      const sockets = await readers(run.url, 16);
      withReaders.push(await passPeriod(control));
      messages += sockets.reduce((sum, socket) => sum + socket.messages, 0);
      sockets.forEach((socket) => socket.close());
    }
    const page = await support.openPage(browser, run.url);
    const times = (await clickToLamp(page, clicks)).sort((a, b) => a - b);
    await page.close();
    const none = median(without);
    const label = `delay ${String(delay).padStart(3)}: pass period`;
    console.log(`${label} ${periods("chromium pages", without, withPages)}`);
    console.log(`${label} ${periods("socket readers", withoutReaders, withReaders)}; ` +
                `${(messages / (rounds * 16 * spanSeconds)).toFixed(0)} messages a second to each`);
    console.log(
      `delay ${String(delay).padStart(3)}: click to IW lamp over ${times.length} clicks: median ` +
        `${percentile(times, 0.5).toFixed(1)} ms, 99th percentile ${percentile(times, 0.99).toFixed(1)} ms, ` +
        `most ${times[times.length - 1].toFixed(1)} ms (a pass: ${none.toFixed(0)} µs)`,
    );
  } finally {
    control.close();
    await run.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function loading(browser) {
  const run = await support.startProgram(["--web=127.0.0.1:0"]);
  try {
    let size = 0;
    for (const where of ["", "page.js", "page.css"]) size += (await (await fetch(new URL(where, run.url))).arrayBuffer()).byteLength;
    const paints = [];
    const screens = [];
    for (let n = 0; n < loads; ++n) {
      const page = await browser.newPage();
      await page.goto(run.url);
      await support.waitForConnection(page, "live");
      // The first screen: the canvas holds something other than black.
      const drawn = await page.evaluate(async () => {
        const canvas = document.getElementById("screen");
        const context = canvas.getContext("2d");
        for (;;) {
          const data = context.getImageData(0, 0, 640, 350).data;
          for (let at = 0; at < data.length; at += 4) {
            if (data[at] || data[at + 1] || data[at + 2]) return performance.now();
          }
          await new Promise((resolve) => setTimeout(resolve, 2));
        }
      });
      const paint = await page.evaluate(() => {
        const entry = performance.getEntriesByName("first-contentful-paint")[0];
        return entry ? entry.startTime : NaN;
      });
      paints.push(paint);
      screens.push(drawn);
      await page.close();
    }
    console.log(
      `the page: ${size} bytes in all (${(size / 1024).toFixed(1)} KiB); over ${paints.length} fresh loads ` +
        `first contentful paint median ${median(paints).toFixed(0)} ms (${Math.min(...paints).toFixed(0)} to ` +
        `${Math.max(...paints).toFixed(0)}), the screen drawn median ${median(screens).toFixed(0)} ms`,
    );
  } finally {
    await run.stop();
  }
}

(async () => {
  const browser = await support.launchBrowser();
  try {
    await loading(browser);
    for (const delay of [100, 1]) await atDelay(browser, delay);
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
