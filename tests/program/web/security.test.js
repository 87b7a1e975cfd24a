// Who may use the page: with a token (--web-token=FILE, which asks for it on every address)
// every request without it is refused; a WebSocket from another site's page, or without the
// run's guard, is refused; a Host that is no loopback name is refused where no token guards
// the page (DNS rebinding); --web-read-only refuses every write; every answer carries the
// headers that keep the page's script its own and the token out of caches.
"use strict";

const assert = require("node:assert");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const support = require("./support.js");

// One request as a plain HTTP client sends it, with the headers given.
function request(url, { method = "GET", headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const call = http.request(url, { method, headers }, (response) => {
      let body = "";
      response.setEncoding("utf8");
      response.on("data", (text) => (body += text));
      response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body }));
    });
    call.on("error", reject);
    call.end();
  });
}

const paths = ["/", "/index.html", "/page.js", "/page.css", "/session", "/ws", "/favicon.ico", "/nothing"];

describe("with an access token", () => {
  const token = "a3f1c0de9b7e4d2a8c6f1e0b9d7c5a3e";
  let folder;
  let run;

  before(async () => {
    folder = support.scratchFolder("web-token");
    const tokenFile = path.join(folder, "token");
    fs.writeFileSync(tokenFile, token + "\n", { mode: 0o600 });
    run = await support.startProgram(["--web=127.0.0.1:0", `--web-token=${tokenFile}`]);
  });

  after(async () => {
    await run.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  });

  test("every request without the token, or with a wrong one, is refused", async () => {
    const wrong = Buffer.from("user:" + token.replace("a", "b")).toString("base64");
    for (const headers of [{}, { authorization: `Basic ${wrong}` }, { cookie: "pellamorvint_token=guess" },
                           { authorization: "Bearer " + token.slice(1) }]) {
      for (const where of paths) {
        const answer = await request(new URL(where, run.url), { headers });
        assert.strictEqual(answer.status, 401, `${where} with ${JSON.stringify(headers)}`);
        assert.match(answer.headers["www-authenticate"], /^Basic /);
        assert.doesNotMatch(answer.body, /<html|guard/);
      }
    }
    // Also the WebSocket, with every other check passed.
    const refused = await support.openSocket(run.url, { origin: new URL(run.url).origin, protocols: ["pellamorvint"] });
    assert.strictEqual(refused.status, 401);
  });

  test("the token in the header lets the page in and sets a cookie that no script reads", async () => {
    const basic = Buffer.from("anyone:" + token).toString("base64");
    const answer = await request(run.url, { headers: { authorization: `Basic ${basic}` } });
    assert.strictEqual(answer.status, 200);
    const cookie = answer.headers["set-cookie"][0];
    assert.match(cookie, /HttpOnly/);
    assert.match(cookie, /SameSite=Strict/);
    assert.strictEqual(answer.headers["cache-control"], "no-store");
    assert.strictEqual((await request(new URL("page.js", run.url), { headers: { authorization: `Bearer ${token}` } })).status, 200);

    const browser = await support.launchBrowser();
    try {
      const page = await browser.newPage();
      await page.authenticate({ username: "anyone", password: token });
      await page.goto(run.url);
      await support.waitForConnection(page, "live");
      assert.ok(await page.waitForSelector("aria/QW0 bit 0"));
      // The token is in no URL the page used.
      const urls = await page.evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name));
      assert.ok(urls.every((url) => !url.includes(token)), urls.join(" "));
    } finally {
      await browser.close();
    }
  });
});

describe("on the loopback without a token", () => {
  let started;
  let run;
  let control;

  before(async () => {
    started = await support.startWithControl("web-checks");
    ({ run, control } = started);
  });

  after(() => started.stop());

  test("every answer carries the page's headers", async () => {
    for (const where of paths.filter((item) => item !== "/ws")) {
      const answer = await request(new URL(where, run.url));
      const csp = answer.headers["content-security-policy"];
      assert.match(csp, /script-src 'self'/, where);
      assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval/, where);
      assert.match(csp, /frame-ancestors 'none'/, where);
      assert.strictEqual(answer.headers["cache-control"], "no-store", where);
      assert.strictEqual(answer.headers["x-content-type-options"], "nosniff", where);
    }
    // The page has no inline script for the policy to allow.
    const html = (await request(run.url)).body;
    assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)/);
    assert.doesNotMatch(html, /\son[a-z]+=/);
    // Nothing but GET and HEAD, and a HEAD has the GET's length and no body.
    assert.strictEqual((await request(run.url, { method: "POST" })).status, 405);
    assert.strictEqual((await request(run.url, { method: "PUT" })).status, 405);
    const head = await request(new URL("page.js", run.url), { method: "HEAD" });
    assert.strictEqual(head.status, 200);
    assert.strictEqual(head.body, "");
    assert.ok(Number(head.headers["content-length"]) > 1000);
  });

  test("the page's whole size is under 100 KB", async () => {
    let size = 0;
    for (const where of ["/", "/page.js", "/page.css"]) size += (await request(new URL(where, run.url))).body.length;
    assert.ok(size < 100 * 1024, `${size} bytes`);
  });

  test("a Host that is no loopback name is refused (DNS rebinding)", async () => {
    const port = new URL(run.url).port;
    for (const host of [`attacker.example:${port}`, `192.168.1.5:${port}`, `127.0.0.1.attacker.example:${port}`]) {
      assert.strictEqual((await request(run.url, { headers: { host } })).status, 403, host);
    }
    for (const host of [`localhost:${port}`, `127.0.0.1:${port}`, `LOCALHOST:${port}`]) {
      assert.strictEqual((await request(run.url, { headers: { host } })).status, 200, host);
    }
  });

  test("a WebSocket from another origin, or without the run's guard, is refused", async () => {
    const origin = new URL(run.url).origin;
    const guard = await support.sessionGuard(run.url);
    const protocols = ["pellamorvint", `guard-${guard}`];
    const refusals = [
      { origin: "http://attacker.example", protocols },
      { origin: "null", protocols },
      { origin: origin.replace("127.0.0.1", "localhost"), protocols },
      { origin, protocols: ["pellamorvint"] },
      { origin, protocols: ["pellamorvint", "guard-0123456789abcdef0123456789abcdef"] },
    ];
    for (const attempt of refusals) {
      const answer = await support.openSocket(run.url, attempt);
      assert.strictEqual(answer.status, 403, JSON.stringify(attempt));
    }
    // The guard is given to the page's own origin only.
    assert.strictEqual((await request(new URL("session", run.url), { headers: { "sec-fetch-site": "cross-site" } })).status, 403);
    const { socket } = await support.openSocket(run.url, { origin, protocols });
    assert.ok(socket, "the page's own origin with the guard is refused");
    socket.close();

    // From the script of a page of another origin, in the browser: it can neither read the
    // guard nor open the socket, not even with a guess.
    const attacker = http.createServer((_, response) => response.end("<!doctype html><title>elsewhere</title>"));
    await new Promise((resolve) => attacker.listen(0, "127.0.0.1", resolve));
    const browser = await support.launchBrowser();
    try {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${attacker.address().port}/`);
      const outcome = await page.evaluate(async (target) => {
        let guardRead;
        try {
          guardRead = await (await fetch(target + "session")).text();
        } catch (error) {
          guardRead = "refused";
        }
        const opened = await new Promise((resolve) => {
          const socket = new WebSocket(target.replace("http", "ws") + "ws", ["pellamorvint", "guard-x"]);
          socket.onopen = () => resolve(true);
          socket.onerror = () => resolve(false);
        });
        return { guardRead, opened };
      }, run.url);
      assert.deepStrictEqual(outcome, { guardRead: "refused", opened: false });
    } finally {
      await browser.close();
      attacker.close();
    }
    const state = await control.ask({ op: "state" });
    assert.strictEqual(state.qw[0], 0);
  });
});

describe("read-only", () => {
  let started;
  let run;
  let control;

  before(async () => {
    started = await support.startWithControl("web-read-only", ["--web-read-only"]);
    ({ run, control } = started);
  });

  after(() => started.stop());

  test("the page shows everything and every write is refused", async () => {
    const browser = await support.launchBrowser();
    try {
      const page = await support.openPage(browser, run.url);
      assert.match(await support.waitForConnection(page, "live"), /read-only/);
      const toggle = await page.waitForSelector("aria/QW0 bit 3");
      assert.strictEqual(await toggle.evaluate((element) => element.disabled), true);
      await page.keyboard.press("w");
      await page.keyboard.press("h");

      // Whatever a script sends on the page's own socket, nothing is switched.
      const replies = await page.evaluate(async () => {
        const guard = (await (await fetch("session")).json()).guard;
        const socket = new WebSocket(new URL("ws", location.href).href.replace("http", "ws"), ["pellamorvint", "guard-" + guard]);
        await new Promise((resolve) => (socket.onopen = resolve));
        const answers = [];
        const sent = [
          { request: { op: "write", word: 0, bit: 3, value: 1, id: 1 } },
          { request: { op: "write", word: 0, value: 255, id: 2 } },
          { request: { op: "write_all", value: 255, id: 3 } },
          { request: { op: "configure", words: 5, id: 4 } },
          { request: { op: "stop", id: 5 } },
          { key: "h" },
          { key: "w" },
          { key: "Esc" },
        ];
        const done = new Promise((resolve) => {
          socket.onmessage = (event) => {
            if (typeof event.data !== "string") return;
            const message = JSON.parse(event.data);
            if (message.type === "reply") answers.push(message);
            if (answers.length === sent.length) resolve();
          };
        });
        for (const message of sent) socket.send(JSON.stringify(message));
        await done;
        socket.close();
        return answers;
      });
      assert.strictEqual(replies.length, 8);
      assert.ok(replies.every((reply) => reply.ok === false), JSON.stringify(replies));
      assert.deepStrictEqual(replies.filter((reply) => reply.id).map((reply) => reply.id), [1, 2, 3, 4, 5]);
      // A state request is still answered.
      await support.sleep(200);
      const state = await control.ask({ op: "state" });
      assert.deepStrictEqual([state.words, state.qw], [1, [0]]);
      assert.strictEqual(run.exited, null);
    } finally {
      await browser.close();
    }
  });
});

describe("settings that cannot work", () => {
  test("are bad options (exit status 2), said in one line, before anything listens", async () => {
    const childProcess = require("node:child_process");
    const folder = support.scratchFolder("web-bad");
    const open = path.join(folder, "open-token");
    fs.writeFileSync(open, "0123456789abcdef0123\n", { mode: 0o644 });
    fs.chmodSync(open, 0o644);
    const taken = await support.startProgram(["--web=127.0.0.1:0"]);
    const cases = [
      { args: ["--web=nonsense"], says: /--web takes \[HOST:\]PORT/ },
      { args: ["--web=example.org:80"], says: /no numeric address/ },
      // Every interface, with no runtime folder to keep a token in: refused before it binds.
      { args: ["--web=0.0.0.0:0"], environment: { XDG_RUNTIME_DIR: "" }, says: /needs an access token/ },
      { args: ["--web=127.0.0.1:0", `--web-token=${open}`], says: /can be read or written by others/ },
      { args: [`--web=127.0.0.1:${new URL(taken.url).port}`], says: /cannot serve the page at .*Address already in use/ },
      { args: [`--web=unix:${open}`], says: /exists and is no socket/ },
    ];
    try {
      for (const { args, environment = {}, says } of cases) {
        const result = childProcess.spawnSync(process.env.PELLAMORVINT_PROGRAM, ["--display=headless", "--keys={idle 3}", ...args], {
          env: { ...process.env, ...environment },
          encoding: "utf8",
        });
        assert.strictEqual(result.status, 2, `${args}: ${result.stderr}`);
        assert.match(result.stderr, says, args.join(" "));
        assert.strictEqual(result.stderr.trim().split("\n").length, 1, result.stderr);
      }
      assert.ok(fs.readFileSync(open, "utf8").startsWith("0123"), "a file at the socket's path was changed");
    } finally {
      await taken.stop();
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});
