// The page's limits: a page whose browser reads nothing is dropped and holds up no pass; Esc on
// the page ends the run only where the run allows it.
"use strict";

const assert = require("node:assert");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const support = require("./support.js");

// A WebSocket client that upgrades and then reads nothing, with a receive buffer so small that
// the program's socket fills within a few updates. Prints "closed" once the program has closed
// the connection (what it had sent read only then), or "open" after `seconds`.
const silentClient = `
import socket, sys, time
host, port, guard, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
client = socket.socket()
client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
client.connect((host, port))
origin = "http://%s:%d" % (host, port)
client.sendall(("GET /ws HTTP/1.1\\r\\nHost: %s:%d\\r\\nOrigin: %s\\r\\nUpgrade: websocket\\r\\n"
                "Connection: Upgrade\\r\\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\n"
                "Sec-WebSocket-Version: 13\\r\\nSec-WebSocket-Protocol: pellamorvint, guard-%s\\r\\n\\r\\n"
                % (host, port, origin, guard)).encode())
time.sleep(seconds)
client.settimeout(5)
try:
    while client.recv(65536):
        pass
    print("closed")
except socket.timeout:
    print("open")
`;

test("a page that reads nothing is dropped, and the passes go on at their pace", async () => {
  const folder = support.scratchFolder("web-silent");
  const socketPath = path.join(folder, "control.sock");
  // The shortest delay with 16 words: a change of the screen in every pass.
  const run = await support.startProgram(["--web=127.0.0.1:0", `--control=unix:${socketPath}`, "--words=16", "--delay=1"]);
  const control = new support.ControlClient(socketPath);
  await control.connected();
  try {
    const url = new URL(run.url);
    const guard = await support.sessionGuard(run.url);
    const before = await control.ask({ op: "state" });
    const silent = childProcess.spawn("python3", ["-c", silentClient, url.hostname, url.port, guard, "16"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let said = "";
    silent.stdout.on("data", (text) => (said += text));
    const silentEnded = new Promise((resolve) => silent.on("exit", resolve));
    // Meanwhile a page that reads stays live.
    const browser = await support.launchBrowser();
    try {
      const page = await support.openPage(browser, run.url);
      await support.until("the program to drop the silent page", () => /page \d+ took no message for 5 s: closed/.test(run.stderr), 20000);
      const first = await support.analogueShown(page);
      await support.until("the reading page to move on", async () => (await support.analogueShown(page)) !== first);
    } finally {
      await browser.close();
    }
    await silentEnded;
    assert.strictEqual(said.trim(), "closed");
    const after = await control.ask({ op: "state" });
    const period = ((after.time_s - before.time_s) / (after.pass - before.pass)) * 1e6;
    // Nominally some 270 µs; a pass held up by the silent page would take seconds.
    assert.ok(period < 2000, `a pass took ${period.toFixed(0)} µs`);
  } finally {
    control.close();
    await run.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test("with --web-esc-stops, Esc on the page ends the run as on the screen", async () => {
  const run = await support.startProgram(["--web=127.0.0.1:0", "--web-esc-stops"]);
  const browser = await support.launchBrowser();
  try {
    const page = await support.openPage(browser, run.url);
    assert.strictEqual(await page.$eval("#esc-key", (element) => element.hidden), false);
    await page.keyboard.press("Escape");
    const ended = await Promise.race([run.ended, support.sleep(5000).then(() => null)]);
    assert.deepStrictEqual(ended, { code: 0, signal: null }, run.stderr);
    assert.match(await support.waitForConnection(page, "lost"), /ended/);
  } finally {
    await browser.close();
    await run.stop();
  }
});
