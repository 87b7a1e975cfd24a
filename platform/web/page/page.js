// The page of a running Pellamorvint: the screen, the words as switches and lamps, the inputs,
// the settings and a chart, live over one WebSocket (see platform/web/page_protocol.h).
"use strict";

(() => {
  const WIDTH = 640;
  const HEIGHT = 350;
  const CELL_WIDTH = 8;
  const CELL_HEIGHT = 14;
  const COLUMNS = 80;
  const CHART_SECONDS = 300;
  const CHART_STEP_MS = 250;
  const PROGRAM_KEYS = "cudwqhl01234567";

  const $ = (id) => document.getElementById(id);
  const screen = $("screen");
  const screenContext = screen.getContext("2d");
  const image = screenContext.createImageData(WIDTH, HEIGHT);
  const colours = new Uint8Array(WIDTH * HEIGHT);
  let rgbOfColour = [];

  let socket = null;
  let hello = { readOnly: true, escStops: false };
  let state = null;
  let retryMs = 500;
  let nextId = 1;
  let shownWords = 0;

  // ---- The screen -------------------------------------------------------------------------

  // An EGA colour value: bits 0-2 blue, green and red at two thirds, bits 3-5 at one third.
  function rgbOfEgaValue(value) {
    const level = (twoThirds, oneThird) =>
      ((value >> twoThirds) & 1) * 0xaa + ((value >> oneThird) & 1) * 0x55;
    return [level(2, 5), level(1, 4), level(0, 3)];
  }

  function paint(x, y, width, height) {
    const data = image.data;
    for (let row = y; row < y + height; ++row) {
      for (let column = x; column < x + width; ++column) {
        const at = row * WIDTH + column;
        const rgb = rgbOfColour[colours[at]];
        data[at * 4] = rgb[0];
        data[at * 4 + 1] = rgb[1];
        data[at * 4 + 2] = rgb[2];
        data[at * 4 + 3] = 255;
      }
    }
    screenContext.putImageData(image, 0, 0, x, y, width, height);
  }

  function unpack(bytes, offset, x, y, width, height) {
    let at = offset;
    for (let row = y; row < y + height; ++row) {
      for (let column = x; column < x + width; column += 2) {
        const pair = bytes[at++];
        colours[row * WIDTH + column] = pair >> 4;
        colours[row * WIDTH + column + 1] = pair & 15;
      }
    }
    return at;
  }

  function takeScreen(buffer) {
    const bytes = new Uint8Array(buffer);
    if (bytes[0] === 1) {
      rgbOfColour = Array.from(bytes.subarray(1, 17), rgbOfEgaValue);
      unpack(bytes, 17, 0, 0, WIDTH, HEIGHT);
      paint(0, 0, WIDTH, HEIGHT);
    } else if (bytes[0] === 2) {
      const count = bytes[1] | (bytes[2] << 8);
      let at = 3;
      for (let n = 0; n < count; ++n) {
        const cell = bytes[at] | (bytes[at + 1] << 8);
        const x = (cell % COLUMNS) * CELL_WIDTH;
        const y = Math.floor(cell / COLUMNS) * CELL_HEIGHT;
        at = unpack(bytes, at + 2, x, y, CELL_WIDTH, CELL_HEIGHT);
        paint(x, y, CELL_WIDTH, CELL_HEIGHT);
      }
    }
  }

  // ---- The words --------------------------------------------------------------------------

  function bitBox(label, className) {
    const box = document.createElement("span");
    box.className = className;
    box.setAttribute("role", "checkbox");
    box.setAttribute("aria-readonly", "true");
    box.setAttribute("aria-checked", "false");
    box.setAttribute("aria-label", label);
    return box;
  }

  function element(tag, className, text) {
    const made = document.createElement(tag);
    made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  // QW<word>: a switch per bit and the value as a number field; what they show is the
  // program's state, so a change asks for a write and puts the switch back until it comes.
  function outputLine(word) {
    const line = element("div", "line output");
    line.append(element("span", "name", "QW" + word));
    const switches = element("span", "bits");
    for (let bit = 0; bit < 8; ++bit) {
      const toggle = document.createElement("input");
      toggle.type = "checkbox";
      toggle.setAttribute("role", "switch");
      toggle.setAttribute("aria-label", "QW" + word + " bit " + bit);
      toggle.dataset.word = word;
      toggle.dataset.bit = bit;
      toggle.title = "QW" + word + " bit " + bit;
      toggle.addEventListener("change", () => {
        const value = toggle.checked ? 1 : 0;
        toggle.checked = !toggle.checked; // the program's state decides what it shows
        send({ request: { op: "write", word, bit, value, id: nextId++ } });
      });
      switches.append(toggle);
    }
    line.append(switches);
    const value = element("input", "value");
    value.type = "number";
    value.min = 0;
    value.max = 255;
    value.step = 1;
    value.inputMode = "numeric";
    value.setAttribute("aria-label", "QW" + word + " value");
    value.addEventListener("change", () => {
      const typed = Number(value.value);
      if (Number.isInteger(typed)) send({ request: { op: "write", word, value: typed, id: nextId++ } });
    });
    line.append(value);
    return line;
  }

  // IW<word>: a lamp per bit and the value read.
  function inputLine(word) {
    const line = element("div", "line input");
    line.append(element("span", "name", "IW" + word));
    const lamps = element("span", "bits");
    for (let bit = 0; bit < 8; ++bit) lamps.append(bitBox("IW" + word + " bit " + bit, "lamp"));
    line.append(lamps);
    const shown = element("output", "value");
    shown.setAttribute("aria-label", "IW" + word + " value");
    line.append(shown);
    return line;
  }

  function buildWordRows(words) {
    const rows = $("word-rows");
    rows.replaceChildren();
    for (let word = 0; word < words; ++word) {
      const row = element("div", "word");
      row.dataset.word = word;
      row.append(outputLine(word), inputLine(word));
      rows.append(row);
    }
    shownWords = words;
    applyReadOnly();
  }

  function showWords() {
    if (state.words !== shownWords) buildWordRows(state.words);
    for (const row of $("word-rows").children) {
      const word = Number(row.dataset.word);
      const qw = state.qw[word];
      const iw = state.iw[word];
      row.classList.toggle("selected", word === state.selected);
      row.querySelectorAll(".output input[type=checkbox]").forEach((toggle, bit) => {
        toggle.checked = ((qw >> bit) & 1) === 1;
      });
      const value = row.querySelector(".output .value");
      if (document.activeElement !== value) value.value = qw;
      row.querySelectorAll(".lamp").forEach((lamp, bit) => {
        lamp.setAttribute("aria-checked", ((iw >> bit) & 1) === 1 ? "true" : "false");
      });
      row.querySelector(".input .value").textContent = iw;
    }
  }

  // ---- The state --------------------------------------------------------------------------

  function showField(id, value) {
    const field = $(id);
    if (document.activeElement !== field) field.value = value;
  }

  function takeState(next) {
    state = next;
    $("analogue").textContent = String(state.analogue);
    $("volts").textContent = state.volts;
    $("ttl").textContent = String(state.ttl);
    $("backend").textContent = state.device ? state.backend + " on " + state.device : state.backend;
    showField("port", state.port);
    showField("delay", state.delay);
    showField("words", state.words);
    showField("selected", state.selected);
    $("selected").max = state.words - 1;
    showWords();
  }

  function applyReadOnly() {
    const readOnly = hello.readOnly;
    document.body.classList.toggle("read-only", readOnly);
    document.querySelectorAll("#word-rows input, #settings input, #keys button").forEach((control) => {
      control.disabled = readOnly;
    });
    $("esc-key").hidden = !hello.escStops;
  }

  function say(text) {
    $("message").textContent = text;
  }

  function takeReply(reply) {
    if (!reply.ok) say(reply.error);
    else if (reply.op === "configure" || reply.op === "write" || reply.op === "write_all") say("");
  }

  // ---- The connection ---------------------------------------------------------------------

  function showConnection(kind, text) {
    const connection = $("connection");
    connection.dataset.state = kind;
    connection.textContent = text;
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
    else say("Not connected to the program: nothing was sent.");
  }

  // Relative to the page, so that a reverse proxy may serve it under a path of its own.
  function here(name) {
    return new URL(name, location.href);
  }

  async function connect() {
    let guard;
    try {
      const answer = await fetch(here("session"), { cache: "no-store", credentials: "same-origin" });
      if (answer.status === 401) {
        showConnection("lost", "The program asks for its access token again: reload the page.");
        return;
      }
      if (!answer.ok) throw new Error("status " + answer.status);
      guard = (await answer.json()).guard;
    } catch (error) {
      return lost();
    }
    const url = here("ws");
    url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
    socket = new WebSocket(url, ["pellamorvint", "guard-" + guard]);
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      retryMs = 500;
    };
    socket.onmessage = (event) => {
      if (typeof event.data !== "string") return takeScreen(event.data);
      const message = JSON.parse(event.data);
      if (message.type === "hello") {
        hello = message;
        $("footer").textContent = "Pellamorvint " + message.version + (message.readOnly ? " · read-only" : "");
        applyReadOnly();
        showConnection("live", message.readOnly ? "Live (read-only)" : "Live");
      } else if (message.type === "state") {
        takeState(message);
        sample(message);
      } else if (message.type === "reply") {
        takeReply(message);
      }
    };
    socket.onclose = (event) => {
      socket = null;
      if (event.code === 1001) {
        showConnection("lost", "The program has ended its run: waiting for it to start again…");
        retryMs = 500;
        return setTimeout(connect, retryMs);
      }
      lost();
    };
  }

  function lost() {
    showConnection("lost", "Lost the program: trying again in " + (retryMs / 1000).toFixed(1) + " s…");
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 4000);
  }

  // ---- Keys and fields --------------------------------------------------------------------

  function typeKey(key) {
    if (hello.readOnly) return;
    send({ key });
  }

  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const target = event.target;
    if (target instanceof HTMLInputElement && target.type !== "checkbox") return;
    if (event.key === "Escape") {
      if (hello.escStops) {
        typeKey("Esc");
        event.preventDefault();
      } else {
        say("Esc on this page does not stop the run.");
      }
      return;
    }
    if (event.key.length === 1 && PROGRAM_KEYS.includes(event.key.toLowerCase())) {
      typeKey(event.key);
      event.preventDefault();
    }
  });

  $("keys").addEventListener("click", (event) => {
    const button = event.target.closest("button[data-key]");
    if (button) typeKey(button.dataset.key);
  });

  for (const name of ["port", "delay", "words", "selected"]) {
    $(name).addEventListener("change", () => {
      const value = Number($(name).value);
      if ($(name).value === "" || !Number.isFinite(value)) return;
      send({ request: { op: "configure", [name]: value, id: nextId++ } });
    });
  }
  $("settings-form").addEventListener("submit", (event) => event.preventDefault());

  // ---- The chart --------------------------------------------------------------------------

  const samples = []; // [seconds, analogue, iw of the chosen word]
  const chart = $("chart");
  const chartContext = chart.getContext("2d");
  const chartBits = [];
  let lastSample = 0;

  for (let bit = 0; bit < 8; ++bit) {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.setAttribute("aria-label", "draw IW bit " + bit);
    chartBits.push(box);
    label.append(box, String(bit));
    $("chart-bit-boxes").append(label);
  }

  function sample(next) {
    const now = performance.now();
    if (now - lastSample < CHART_STEP_MS && samples.length > 0) return;
    lastSample = now;
    const word = Number($("chart-word").value) || 0;
    samples.push([now / 1000, next.analogue, next.iw[word] ?? 0]);
    while (samples.length > 0 && samples[0][0] < now / 1000 - CHART_SECONDS) samples.shift();
  }

  function drawChart() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(chart.clientWidth * ratio));
    const height = Math.max(1, Math.round(chart.clientHeight * ratio));
    if (chart.width !== width || chart.height !== height) {
      chart.width = width;
      chart.height = height;
    }
    const style = getComputedStyle(chart);
    chartContext.clearRect(0, 0, width, height);
    const now = performance.now() / 1000;
    const xOf = (seconds) => width - ((now - seconds) / CHART_SECONDS) * width;
    const plotHeight = height - 4 * ratio;
    const yOf = (counts) => 2 * ratio + plotHeight - (counts / 255) * plotHeight;
    chartContext.strokeStyle = style.getPropertyValue("--grid");
    chartContext.lineWidth = 1;
    for (const counts of [0, 51, 102, 153, 204, 255]) {
      chartContext.beginPath();
      chartContext.moveTo(0, yOf(counts));
      chartContext.lineTo(width, yOf(counts));
      chartContext.stroke();
    }
    chartContext.strokeStyle = style.getPropertyValue("--trace");
    chartContext.lineWidth = 2 * ratio;
    chartContext.beginPath();
    samples.forEach(([seconds, counts], index) => {
      if (index === 0) chartContext.moveTo(xOf(seconds), yOf(counts));
      else chartContext.lineTo(xOf(seconds), yOf(counts));
    });
    chartContext.stroke();
    chartBits.forEach((box, bit) => {
      if (!box.checked) return;
      const band = plotHeight / 8;
      const top = 2 * ratio + bit * band;
      chartContext.strokeStyle = style.getPropertyValue("--bit");
      chartContext.lineWidth = ratio;
      chartContext.beginPath();
      samples.forEach(([seconds, , iw], index) => {
        const y = top + (((iw >> bit) & 1) === 1 ? band * 0.2 : band * 0.8);
        if (index === 0) chartContext.moveTo(xOf(seconds), y);
        else chartContext.lineTo(xOf(seconds), y);
      });
      chartContext.stroke();
    });
  }

  setInterval(drawChart, 500);
  connect();
})();
