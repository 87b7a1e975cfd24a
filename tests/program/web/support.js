// What the browser tests of the page share: the running program, Debian's chromium driven by
// puppeteer-core, a control socket client, and the facts the tests look for. Every server binds
// the loopback; every process started here is ended by its own id when its test ends.
"use strict";

const childProcess = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const modules = process.env.WEB_TEST_MODULES;
const puppeteer = require(path.join(modules, "puppeteer-core"));
const WebSocket = require(path.join(modules, "ws"));

const program = process.env.PELLAMORVINT_PROGRAM;
const artefacts = process.env.WEB_TEST_ARTEFACTS || os.tmpdir();

function scratchFolder(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `pellamorvint-${name}-`));
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function until(what, check, timeoutMs = 10000, stepMs = 20) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

// A port that was free a moment ago, for a run that must come back on the same one.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// The program, headless, with `args`; resolves once it says where the page is.
async function startProgram(args, { environment = {} } = {}) {
  const child = childProcess.spawn(program, ["--display=headless", ...args], {
    stdio: ["ignore", "ignore", "pipe"],
    env: { ...process.env, ...environment },
  });
  const run = { child, stderr: "", exited: null };
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => {
    run.stderr += text;
  });
  run.ended = new Promise((resolve) => {
    child.on("exit", (code, signal) => {
      run.exited = { code, signal };
      resolve(run.exited);
    });
  });
  await until("the program to say where the page is", () => {
    if (run.exited) throw new Error(`the program ended early: ${run.stderr}`);
    const found = /the page of the module is (?:at (\S+?\/)(?=[,\s])|on the Unix socket (\S+))/.exec(run.stderr);
    if (found) run.url = found[1];
    return found;
  });
  run.stop = async () => {
    if (!run.exited) child.kill("SIGTERM");
    return run.ended;
  };
  return run;
}

// Debian's chromium, headless, with a profile of its own that goes with it.
async function launchBrowser(options = {}) {
  const profile = scratchFolder("chromium");
  const args = [
    "--headless",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox does not run as root; elsewhere it stays on.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args,
    ...options,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Opens the page and waits until it says it is live.
async function openPage(browser, url, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  page.problems = problems;
  await page.goto(url, { waitUntil: "load" });
  await waitForConnection(page, "live");
  return page;
}

function connectionState(page) {
  return page.$eval("#connection", (element) => [element.dataset.state, element.textContent]);
}

async function waitForConnection(page, state, timeoutMs = 10000) {
  return until(`the page to be ${state}`, async () => {
    const [shown, text] = await connectionState(page);
    return shown === state ? text : null;
  }, timeoutMs);
}

// The newest state the page shows, read off its accessible elements.
function analogueShown(page) {
  return page.$eval("aria/analogue", (element) => element.textContent);
}

async function lampOn(page, name) {
  const lamp = await page.$(`aria/${name}`);
  if (!lamp) return false;
  return (await lamp.evaluate((element) => element.getAttribute("aria-checked"))) === "true";
}

// One line-oriented client of --control=unix:PATH.
class ControlClient {
  constructor(socketPath) {
    this.socket = net.createConnection(socketPath);
    this.socket.setEncoding("utf8");
    this.lines = [];
    this.waiting = [];
    let buffer = "";
    this.socket.on("data", (text) => {
      buffer += text;
      let end;
      while ((end = buffer.indexOf("\n")) >= 0) {
        const line = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        this.lines.push(line);
      }
    });
  }
  connected() {
    return new Promise((resolve, reject) => {
      this.socket.once("connect", resolve);
      this.socket.once("error", reject);
    });
  }
  async ask(request) {
    const id = Math.floor(Math.random() * 1e9);
    this.socket.write(JSON.stringify({ ...request, id }) + "\n");
    return until(`the reply to ${request.op}`, () => this.lines.find((line) => line.id === id));
  }
  close() {
    this.socket.destroy();
  }
}

// The page's guard, as the page itself fetches it, for requests made outside the page.
async function sessionGuard(url, headers = {}) {
  const answer = await fetch(new URL("session", url), { headers });
  return (await answer.json()).guard;
}

// A WebSocket to the page's /ws as any program could open it: resolves with the status of a
// refused upgrade, or the open socket.
function openSocket(url, { origin, protocols, headers = {} }) {
  return new Promise((resolve) => {
    const target = new URL("ws", url);
    target.protocol = "ws:";
    const socket = new WebSocket(target, protocols, { origin, headers });
    socket.on("open", () => resolve({ socket }));
    socket.on("unexpected-response", (request, response) => resolve({ status: response.statusCode }));
    socket.on("error", (error) => resolve({ error }));
  });
}

// The program with its page (and `args`) and a control socket in a scratch folder of its own,
// the control client connected; stop() closes the client, ends the run and removes the folder.
async function startWithControl(name, args = []) {
  const folder = scratchFolder(name);
  const socketPath = path.join(folder, "control.sock");
  const run = await startProgram(["--web=127.0.0.1:0", ...args, `--control=unix:${socketPath}`]);
  const control = new ControlClient(socketPath);
  await control.connected();
  return {
    run,
    control,
    async stop() {
      control.close();
      await run.stop();
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

function artefact(name) {
  fs.mkdirSync(artefacts, { recursive: true });
  return path.join(artefacts, name);
}

module.exports = {
  ControlClient,
  analogueShown,
  artefact,
  connectionState,
  freePort,
  lampOn,
  launchBrowser,
  openPage,
  openSocket,
  scratchFolder,
  sessionGuard,
  sleep,
  startWithControl,
  startProgram,
  until,
  waitForConnection,
};
