// A page that loses the program says so and comes back by itself: the program stopped (the page
// says the run has ended), then killed outright (the page says it lost the program), each time
// started again on the same port, and the page is live again and switches outputs again.
"use strict";

const assert = require("node:assert");
const { test } = require("node:test");
const support = require("./support.js");

test("the program stopped and started again: the page says so and comes back", async () => {
  const port = await support.freePort();
  const address = `--web=127.0.0.1:${port}`;
  let run = await support.startProgram([address]);
  const browser = await support.launchBrowser();
  try {
    const page = await support.openPage(browser, run.url);

    // An ordinary end: the run tells its pages.
    await run.stop();
    assert.match(await support.waitForConnection(page, "lost"), /ended/);
    run = await support.startProgram([address]);
    await support.waitForConnection(page, "live", 15000);
    await (await page.waitForSelector("aria/QW0 bit 2")).click();
    await support.until("the lamp on the new run", () => support.lampOn(page, "IW0 bit 2"));

    // A run that dies says nothing: the page finds the connection gone.
    run.child.kill("SIGKILL");
    await run.ended;
    assert.match(await support.waitForConnection(page, "lost"), /Lost the program/);
    await support.sleep(1000); // a retry or two finds nobody
    assert.strictEqual((await support.connectionState(page))[0], "lost");
    run = await support.startProgram([address]);
    await support.waitForConnection(page, "live", 15000);
    // The new run starts with its outputs low, and the page shows that.
    await support.until("the new run's state", async () => !(await support.lampOn(page, "IW0 bit 2")));
    assert.deepStrictEqual(page.problems.filter((problem) => !/WebSocket|Failed to load|ERR_CONNECTION/.test(problem)), []);
  } finally {
    await browser.close();
    await run.stop();
  }
});
