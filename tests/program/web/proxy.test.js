// TLS in front of the page: --web=unix:PATH (mode 0600, removed at the end) behind a proxy that
// terminates TLS, here socat with OpenSSL on a loopback port, as docs/web.md describes with
// nginx. The browser loads the page over https and its WebSocket over wss through the proxy,
// with the access token that the run asks for, and switches an output.
"use strict";

const assert = require("node:assert");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const support = require("./support.js");

test("the page over https and wss through a TLS proxy in front of its Unix socket", async () => {
  const folder = support.scratchFolder("web-proxy");
  const socketPath = path.join(folder, "page.sock");
  const tokenFile = path.join(folder, "token");
  const token = "proxy-test-token-0123456789";
  fs.writeFileSync(tokenFile, token + "\n", { mode: 0o600 });
  childProcess.execFileSync("openssl", [
    "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1",
    "-keyout", path.join(folder, "key.pem"), "-out", path.join(folder, "cert.pem"),
  ], { stdio: "ignore" });

  const run = await support.startProgram([`--web=unix:${socketPath}`, `--web-token=${tokenFile}`]);
  assert.strictEqual(fs.statSync(socketPath).mode & 0o777, 0o600);
  const port = await support.freePort();
  const proxy = childProcess.spawn("socat", [
    `OPENSSL-LISTEN:${port},bind=127.0.0.1,reuseaddr,fork,cert=${path.join(folder, "cert.pem")},` +
      `key=${path.join(folder, "key.pem")},verify=0`,
    `UNIX-CONNECT:${socketPath}`,
  ], { stdio: "ignore" });
  const browser = await support.launchBrowser({ acceptInsecureCerts: true });
  try {
    const url = `https://127.0.0.1:${port}/`;
    const page = await browser.newPage();
    await page.authenticate({ username: "anyone", password: token });
    await support.until("the proxy to listen", async () => {
      try {
        return (await page.goto(url)).status() === 200;
      } catch (error) {
        return false;
      }
    });
    await support.waitForConnection(page, "live");
    const socketUrl = await page.evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name));
    assert.ok(socketUrl.every((name) => name.startsWith("https:")), socketUrl.join(" "));
    await (await page.waitForSelector("aria/QW0 bit 5")).click();
    await support.until("the lamp through the proxy", () => support.lampOn(page, "IW0 bit 5"));
  } finally {
    await browser.close();
    proxy.kill("SIGTERM");
    await run.stop();
  }
  assert.strictEqual(run.exited.code, 0);
  assert.ok(!fs.existsSync(socketPath), "the page's socket file is left behind");
  fs.rmSync(folder, { recursive: true, force: true });
});
