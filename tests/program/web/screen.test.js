// The page's screen is the program's own: at the end of a run the page's canvas holds, pixel for
// pixel, what --screenshot wrote of the same moment (the frame just before the final clear),
// and the page says that the run has ended.
"use strict";

const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const support = require("./support.js");

// The RGBA pixels of a PNG file, decoded by the browser on a page of its own.
async function pixelsOfPng(browser, file) {
  const page = await browser.newPage();
  const base64 = fs.readFileSync(file).toString("base64");
  const pixels = await page.evaluate(async (data) => {
    const image = new Image();
    image.src = "data:image/png;base64," + data;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    return [image.width, image.height, Array.from(context.getImageData(0, 0, image.width, image.height).data)];
  }, base64);
  await page.close();
  return pixels;
}

function firstDifference(a, b) {
  for (let index = 0; index < a.length; ++index) {
    if (a[index] !== b[index]) {
      const pixel = Math.floor(index / 4);
      return `pixel (${pixel % 640}, ${Math.floor(pixel / 640)}): page ${a.slice(pixel * 4, pixel * 4 + 4)}, screenshot ${b.slice(pixel * 4, pixel * 4 + 4)}`;
    }
  }
  return null;
}

test("the page's canvas equals the program's screenshot of the same moment", async () => {
  const folder = support.scratchFolder("web-screen");
  const screenshot = path.join(folder, "screen.png");
  const socketPath = path.join(folder, "control.sock");
  // Four words with bits set, so that the tables, the marker and the values all show.
  const run = await support.startProgram([
    "--web=127.0.0.1:0",
    "--words=4",
    `--control=unix:${socketPath}`,
    `--screenshot=${screenshot}`,
  ]);
  const browser = await support.launchBrowser();
  try {
    const page = await support.openPage(browser, run.url);
    const control = new support.ControlClient(socketPath);
    await control.connected();
    await control.ask({ op: "write", word: 1, value: 0x5a });
    await control.ask({ op: "configure", selected: 2 });
    await support.until("the page to show the write", () => support.lampOn(page, "IW1 bit 1"));
    control.close();

    // The run ends between two passes, whenever the signal comes: the screenshot is of its
    // last pass, and so must the page's last screen be.
    await run.stop();
    assert.strictEqual(run.exited.code, 0, run.stderr);
    const said = await support.waitForConnection(page, "lost");
    assert.match(said, /ended/);

    const canvas = await page.$eval("aria/screen", (element) => [
      element.width,
      element.height,
      Array.from(element.getContext("2d").getImageData(0, 0, element.width, element.height).data),
    ]);
    const expected = await pixelsOfPng(browser, screenshot);
    assert.deepStrictEqual(canvas.slice(0, 2), [640, 350]);
    assert.deepStrictEqual(expected.slice(0, 2), [640, 350]);
    assert.strictEqual(firstDifference(canvas[2], expected[2]), null);
    // Shown without blur: the canvas is scaled by the browser with nearest pixels.
    const rendering = await page.$eval("aria/screen", (element) => getComputedStyle(element).imageRendering);
    assert.strictEqual(rendering, "pixelated");
  } finally {
    await browser.close();
    await run.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
