// The lanprobe test station console: adapters, their tests, runs with progress, operator
// prompts and results, kept current by the server's event stream (docs/console-api.md).
"use strict";

const state = {
  adapters: [],
  runs: new Map(),      // id -> run
  history: null,        // the /api/history document
  prompts: [],          // open prompts, oldest first; the first is shown
  shownPrompt: null,    // "id/serial" of the prompt in the dialog
};

// The test that run-all leaves out: it powers the machine off.
const POWER_OFF_TEST = "WOLTest";

const $ = (id) => document.getElementById(id);

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null) continue;
    if (name === "text") node.textContent = value;
    else if (name === "className") node.className = value;
    else node.setAttribute(name, value);
  }
  for (const child of children) node.append(child);
  return node;
}

function notice(text) {
  const box = $("notice");
  box.textContent = text || "";
  box.hidden = !text;
}

async function api(method, path, body) {
  const options = { method, headers: {}, credentials: "same-origin" };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  let data = null;
  try {
    data = await response.json();
  } catch (ignored) {
    data = null;
  }
  if (!response.ok) {
    const why = data && data.error ? data.error : response.statusText;
    const error = new Error(`${method} ${path}: ${response.status} ${why}`);
    error.status = response.status;
    throw error;
  }
  return data;
}

// Ids usable in element ids: adapter and test names are XML names, which may hold ':' or '.'.
function idPart(text) {
  return String(text).replace(/[^A-Za-z0-9_-]/g, "_");
}

// ----- adapters and tests -----

function property(device, name) {
  const value = device.properties ? device.properties[name] : undefined;
  return value === undefined || value === null ? "" : String(value);
}

function linkCell(device) {
  const link = device.properties ? device.properties.linkStatus : undefined;
  if (link === true) return element("td", { className: "link-up", text: "up" });
  if (link === false) return element("td", { className: "link-down", text: "down" });
  return element("td", { text: "?" });
}

function identity(device) {
  const ids = [property(device, "VenID"), property(device, "DevID")].filter(Boolean).join(":");
  const sub = [property(device, "SubVenID"), property(device, "SubDevID")].filter(Boolean).join(":");
  return [property(device, "Manufacturer"), ids, sub && `(${sub})`].filter(Boolean).join(" ");
}

function pciLocation(device) {
  const [bus, dev, fn] = ["Bus", "Dev", "Func"].map((name) => property(device, name));
  if (bus === "" || dev === "" || fn === "") return "";
  const hex = (value, width) => Number(value).toString(16).padStart(width, "0");
  return `${hex(bus, 2)}:${hex(dev, 2)}.${hex(fn, 1)}`;
}

function renderAdapters(document_) {
  state.adapters = document_.devices || [];
  const rows = $("adapter-rows");
  rows.replaceChildren();
  if (document_.error) notice(`Identification failed: ${document_.error.caption} ${document_.error.detail}`);
  for (const device of state.adapters) {
    const slot = [property(device, "Slot") && `slot ${property(device, "Slot")}`, pciLocation(device)]
      .filter(Boolean).join(", ");
    const pcie = [property(device, "NegotiatedLinkSpeed"), property(device, "NegotiatedLinkWidth")]
      .map((text) => text.trim()).filter(Boolean).join(" ");
    rows.append(element("tr", { id: `adapter-${idPart(device.name)}` },
      element("td", { text: device.interface ? `${device.name} (${device.interface})` : device.name }),
      element("td", { text: device.caption }),
      element("td", { text: property(device, "MAC_ADDR") }),
      linkCell(device),
      element("td", { text: identity(device) }),
      element("td", { text: slot }),
      element("td", { text: pcie })));
  }
  renderTests();
}

function parameterInput(device, test, parameter) {
  const id = `param-${idPart(device.name)}-${idPart(test.name)}-${idPart(parameter.name)}`;
  const input = element("input", {
    id, name: parameter.name,
    type: "text",
    inputmode: parameter.type === "int" ? "numeric" : undefined,
    value: parameter.default === undefined ? "" : String(parameter.default),
    title: parameter.description || undefined,
  });
  let label = parameter.caption || parameter.name;
  if (parameter.min !== undefined && parameter.max !== undefined) label += ` (${parameter.min}–${parameter.max})`;
  return element("label", { for: id }, label, input);
}

function renderTests() {
  const box = $("tests");
  box.replaceChildren();
  for (const device of state.adapters) {
    const fieldset = element("fieldset", { id: `tests-${idPart(device.name)}` },
      element("legend", { text: `${device.name} — ${device.caption}` }));
    if (!device.tests.length) {
      fieldset.append(element("p", { text: "No tests offered (adapters offer tests in factory mode)." }));
    }
    for (const test of device.tests) {
      const form = element("form", { className: "test", id: `form-${idPart(device.name)}-${idPart(test.name)}` });
      form.append(element("span", { className: "name", text: test.caption ? `${test.name} — ${test.caption}` : test.name }));
      for (const parameter of test.parameters) {
        // The retries parameter is the run's own option (below).
        if (parameter.name.toLowerCase() === "retries") continue;
        form.append(parameterInput(device, test, parameter));
      }
      const base = `${idPart(device.name)}-${idPart(test.name)}`;
      form.append(element("label", { for: `retries-${base}` }, "retries",
        element("input", { id: `retries-${base}`, name: "__retries", inputmode: "numeric", placeholder: "default" })));
      form.append(element("label", { for: `loop-${base}` }, "loop",
        element("input", { id: `loop-${base}`, name: "__loop", inputmode: "numeric", placeholder: "default" })));
      form.append(element("label", { for: `led-${base}`, className: "check" },
        element("input", { id: `led-${base}`, name: "__ledIdentify", type: "checkbox" }), "LED identify"));
      form.append(element("button", { type: "submit", id: `run-${base}`, text: "Run" }));
      form.addEventListener("submit", (event) => {
        event.preventDefault();
        startRun(device, test, form).catch((error) => notice(error.message));
      });
      fieldset.append(form);
    }
    if (device.tests.length) {
      const all = element("button", { type: "button", id: `run-all-${idPart(device.name)}`, text: `Run all on ${device.name}` });
      all.addEventListener("click", () => runAll(device).catch((error) => notice(error.message)));
      fieldset.append(all);
    }
    box.append(fieldset);
  }
}

function orderFrom(device, test, form) {
  const order = { device: device.name, test: test.name, parameters: {} };
  for (const input of form.querySelectorAll("input")) {
    const value = input.value.trim();
    if (input.name === "__ledIdentify") {
      if (input.checked) order.ledIdentify = true;
    } else if (input.name === "__retries" || input.name === "__loop") {
      if (value !== "") order[input.name.slice(2)] = Number(value);
    } else if (value !== "") {
      order.parameters[input.name] = value;
    }
  }
  return order;
}

async function startRun(device, test, form) {
  notice("");
  const run = await api("POST", "/api/runs", orderFrom(device, test, form));
  updateRun(run);
  return run;
}

function waitForEnd(id) {
  return new Promise((resolve) => {
    const check = () => {
      const run = state.runs.get(id);
      if (run && run.finished) resolve(run);
      else setTimeout(check, 300);
    };
    check();
  });
}

// One test after the other: the adapter is busy while a test runs on it.
async function runAll(device) {
  const button = $(`run-all-${idPart(device.name)}`);
  button.disabled = true;
  try {
    for (const test of device.tests) {
      if (test.name === POWER_OFF_TEST) continue;
      const form = $(`form-${idPart(device.name)}-${idPart(test.name)}`);
      const run = await startRun(device, test, form);
      await waitForEnd(run.id);
    }
  } finally {
    button.disabled = false;
  }
}

// ----- runs -----

function updateRun(run) {
  // A reply may come after the events that followed it: keep the newest copy.
  const known = state.runs.get(run.id);
  if (known && known.revision > run.revision) return;
  state.runs.set(run.id, run);
  const rowId = `run-${run.id}`;
  let row = $(rowId);
  const cancel = element("button", { type: "button", id: `cancel-${run.id}`, text: run.canceling ? "canceling…" : "Cancel" });
  cancel.disabled = run.finished || run.canceling;
  cancel.addEventListener("click", () => api("POST", `/api/runs/${run.id}/cancel`).then(updateRun)
    .catch((error) => notice(error.message)));
  const verdict = run.result ? run.result.verdict : null;
  const stateCell = element("td", { className: verdict ? `verdict-${verdict}` : undefined, text: verdict || run.state });
  const cells = [
    element("td", { text: String(run.id) }),
    element("td", { text: run.device }),
    element("td", { text: run.test }),
    stateCell,
    element("td", {}, element("progress", { id: `progress-${run.id}`, max: "100", value: String(run.percent) }),
      ` ${run.percent}%`),
    element("td", { id: `operation-${run.id}`, text: run.operation }),
    element("td", {}, cancel),
  ];
  if (!row) {
    row = element("tr", { id: rowId });
    $("run-rows").prepend(row);
  }
  row.replaceChildren(...cells);
  if (run.prompt) openPrompt(run.prompt);
}

async function loadRuns() {
  const list = await api("GET", "/api/runs");
  $("run-rows").replaceChildren();
  state.runs.clear();
  state.prompts = [];
  for (const run of list.runs) updateRun(run);
  showNextPrompt();
}

// ----- prompts -----

function promptKey(prompt) {
  return `${prompt.id}/${prompt.serial}`;
}

function openPrompt(prompt) {
  if (!state.prompts.some((open) => promptKey(open) === promptKey(prompt))) state.prompts.push(prompt);
  showNextPrompt();
}

// The option that stands for giving up, if the component offers one: Escape chooses it.
function cancelOption(prompt) {
  return prompt.options.find((option) => /^\s*cancel\s*$/i.test(option.caption));
}

function closePrompt(id) {
  state.prompts = state.prompts.filter((open) => open.id !== id);
  showNextPrompt();
}

async function answer(prompt, choice) {
  try {
    await api("POST", `/api/runs/${prompt.id}/prompt`, { answer: choice });
    closePrompt(prompt.id);
  } catch (error) {
    $("prompt-hint").textContent = error.message;
  }
}

function showNextPrompt() {
  const dialog = $("prompt-dialog");
  const prompt = state.prompts[0];
  if (!prompt) {
    state.shownPrompt = null;
    if (dialog.open) dialog.close();
    return;
  }
  if (state.shownPrompt === promptKey(prompt) && dialog.open) return;
  state.shownPrompt = promptKey(prompt);
  $("prompt-caption").textContent = prompt.caption && prompt.caption.trim() ? prompt.caption : "Operator prompt";
  $("prompt-origin").textContent = `${prompt.test} on ${prompt.device} (run ${prompt.id})`;
  $("prompt-text").textContent = prompt.text;
  const options = $("prompt-options");
  options.replaceChildren();
  for (const option of prompt.options) {
    const key = option.hotkey || option.label;
    const button = element("button", { type: "button", id: `prompt-option-${idPart(option.label)}`, "data-key": key },
      element("kbd", { text: key }), option.caption);
    if (option.image) {
      // Served only while this prompt is open, and only by a name it lists.
      button.prepend(element("img", {
        src: `/api/runs/${prompt.id}/prompt/images/${encodeURIComponent(option.image)}`,
        alt: "", title: option.image,
      }));
      button.classList.add("with-image");
    }
    button.addEventListener("click", () => answer(prompt, option.label));
    options.append(button);
  }
  $("prompt-free").hidden = prompt.options.length > 0;
  $("prompt-answer").value = "";
  let hint = prompt.options.length
    ? "Press the key shown on an option, or Tab to it and press Enter."
    : "Type the answer and press Enter.";
  const giveUp = cancelOption(prompt);
  if (giveUp) hint += ` Escape chooses ${giveUp.caption}.`;
  $("prompt-hint").textContent = hint;
  if (!dialog.open) dialog.showModal();
  const first = prompt.options.length ? options.querySelector("button") : $("prompt-answer");
  if (first) first.focus();
}

function promptKeys(event) {
  const prompt = state.prompts[0];
  if (!prompt || event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key === "Escape") {
    // The test waits for an answer: Escape is the component's own cancel option or nothing.
    event.preventDefault();
    const giveUp = cancelOption(prompt);
    if (giveUp) answer(prompt, giveUp.label);
    return;
  }
  // Keys typed into the answer field are the answer.
  if (!prompt.options.length || event.target === $("prompt-answer")) return;
  const key = event.key.toLowerCase();
  const option = prompt.options.find((o) => (o.hotkey || o.label).toLowerCase() === key);
  if (option) {
    event.preventDefault();
    answer(prompt, option.label);
  }
}

// ----- results -----

function renderHistory(history) {
  state.history = history;
  const rows = $("result-rows");
  rows.replaceChildren();
  for (const result of history.results) {
    const error = result.error || {};
    rows.append(element("tr", {},
      element("td", { text: result.device }),
      element("td", { text: result.test }),
      element("td", { className: `verdict-${result.verdict}`, text: result.verdict }),
      element("td", { text: result.duration === null ? "" : String(result.duration) }),
      element("td", { text: error.caption || result.problem || "" }),
      element("td", { text: error.detail || "" }),
      element("td", { text: error.code || "" }),
      element("td", { text: error.repairAction || "" })));
  }
  const summary = history.summary;
  $("summary").textContent = `${summary.total} run, ${summary.passed} passed, ${summary.failed} failed, ` +
    `${summary.canceled} canceled, ${summary.blocked} blocked, ${summary.error} error`;
}

async function loadHistory() {
  renderHistory(await api("GET", "/api/history"));
}

function download(name, type, text) {
  const link = element("a", { href: URL.createObjectURL(new Blob([text], { type })), download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

function stamp() {
  return new Date().toISOString().replace(/[:.]/g, "-");
}

// How many results an export holds, and how many the console had already let go (it keeps
// the last runs only): a file that says nothing of them would pass for the whole day.
function heldResults() {
  const history = state.history;
  const held = history ? history.results.length : 0;
  const dropped = history && Number.isInteger(history.dropped) ? history.dropped : 0;
  return { held, dropped };
}

function exportJson() {
  const { held, dropped } = heldResults();
  const station = {
    exported: new Date().toISOString(), resultsHeld: held, resultsDropped: dropped,
    adapters: state.adapters, history: state.history,
  };
  download(`lanprobe-station-${stamp()}.json`, "application/json", JSON.stringify(station, null, 2));
}

function csvField(value) {
  const text = value === null || value === undefined ? "" : String(value);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function exportCsv() {
  const { held, dropped } = heldResults();
  // A first line of its own: spreadsheets show it above the table, and CSV readers that
  // know comments ("#") skip it.
  const note = `# results held: ${held}; earlier results dropped by the console: ${dropped}` +
    (dropped ? " (it keeps only its last runs)" : "");
  const lines = [csvField(note), ["device", "test", "verdict", "exitStatus", "duration", "errorCaption",
    "errorDetail", "errorCode", "repairAction"].join(",")];
  for (const result of (state.history ? state.history.results : [])) {
    const error = result.error || {};
    lines.push([result.device, result.test, result.verdict, result.exitStatus, result.duration,
      error.caption, error.detail, error.code, error.repairAction].map(csvField).join(","));
  }
  download(`lanprobe-station-${stamp()}.csv`, "text/csv", lines.join("\r\n") + "\r\n");
}

// ----- the run history in the database -----

// The filters are made once the server says it has a history database: without one the
// section stays hidden and holds no controls.
function historyFilters() {
  const form = $("station-history-filters");
  if (form.childElementCount) return;
  const field = (id, label, placeholder) =>
    element("label", { for: id, text: label }, element("input", { id, placeholder, autocomplete: "off" }));
  const own = element("input", { id: "history-this-system", type: "checkbox" });
  own.checked = true;
  form.append(field("history-mac", "MAC", "00:1b:21:0a:0b:0c"), field("history-test", "Test", "linkTest"),
    element("label", { className: "check", for: "history-this-system" }, own, "This system only"),
    element("button", { type: "submit", id: "history-show", text: "Show" }));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    loadStationHistory();
  });
}

function renderStationHistory(document_) {
  const rows = $("station-history-rows");
  rows.replaceChildren();
  for (const record of document_.records) {
    const error = record.error || {};
    const started = new Date(record.started);
    rows.append(element("tr", {},
      element("td", { text: Number.isNaN(started.getTime()) ? record.started : started.toLocaleString() }),
      element("td", { text: record.station }),
      element("td", { text: record.system || "" }),
      element("td", { text: record.adapter }),
      element("td", { text: record.mac || "" }),
      element("td", { text: record.test }),
      element("td", { className: `verdict-${record.verdict}`, text: record.verdict }),
      element("td", { text: String(record.duration) }),
      element("td", { text: error.caption || "" })));
  }
  const waiting = document_.waiting ? `; ${document_.waiting} waiting in this station's queue` : "";
  $("station-history-note").textContent = `${document_.records.length} recorded runs${waiting}`;
}

async function loadStationHistory() {
  const section = $("station-history");
  const query = new URLSearchParams({ limit: "50" });
  const own = $("history-this-system");
  if (!own || own.checked) query.set("thisSystem", "1");
  for (const [id, name] of [["history-mac", "mac"], ["history-test", "test"]]) {
    const value = $(id) ? $(id).value.trim() : "";
    if (value) query.set(name, value);
  }
  try {
    const document_ = await api("GET", `/api/history/records?${query}`);
    section.hidden = false;
    historyFilters();
    renderStationHistory(document_);
  } catch (error) {
    // 404: this console records no history.
    if (error.status === 404) return;
    section.hidden = false;
    historyFilters();
    $("station-history-note").textContent = error.message;
  }
}

// ----- events -----

function connectEvents() {
  const events = new EventSource("/api/events");
  const connection = $("connection");
  events.addEventListener("open", () => {
    connection.textContent = "live";
    connection.classList.remove("down");
    // What happened while the stream was down.
    Promise.all([loadRuns(), loadHistory()]).catch((error) => notice(error.message));
    loadStationHistory();
  });
  events.addEventListener("error", () => {
    connection.textContent = "reconnecting…";
    connection.classList.add("down");
  });
  events.addEventListener("run", (event) => updateRun(JSON.parse(event.data)));
  events.addEventListener("prompt", (event) => {
    const data = JSON.parse(event.data);
    if (data.event === "opened") openPrompt(data.prompt);
    else closePrompt(data.id);
  });
  events.addEventListener("result", () => {
    loadHistory().catch((error) => notice(error.message));
    // The record reaches the database a moment after the result.
    setTimeout(loadStationHistory, 1000);
  });
}

async function refreshAdapters() {
  notice("");
  renderAdapters(await api("POST", "/api/adapters/refresh"));
}

function start() {
  $("refresh-adapters").addEventListener("click", () => refreshAdapters().catch((error) => notice(error.message)));
  $("export-json").addEventListener("click", exportJson);
  $("export-csv").addEventListener("click", exportCsv);
  $("prompt-dialog").addEventListener("keydown", promptKeys);
  // Escape does not dismiss a prompt: the test waits for an answer (promptKeys). Should the
  // browser close the dialog all the same, the open prompt comes back.
  $("prompt-dialog").addEventListener("cancel", (event) => event.preventDefault());
  $("prompt-dialog").addEventListener("close", () => {
    if (state.prompts.length) setTimeout(() => { state.shownPrompt = null; showNextPrompt(); }, 0);
  });
  $("prompt-cancel-run").addEventListener("click", () => {
    const prompt = state.prompts[0];
    if (!prompt) return;
    api("POST", `/api/runs/${prompt.id}/cancel`).then((run) => { closePrompt(prompt.id); updateRun(run); })
      .catch((error) => { $("prompt-hint").textContent = error.message; });
  });
  $("prompt-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const prompt = state.prompts[0];
    if (prompt && !prompt.options.length) answer(prompt, $("prompt-answer").value);
  });
  api("GET", "/api/adapters").then(renderAdapters).catch((error) => notice(error.message));
  connectEvents();
}

document.addEventListener("DOMContentLoaded", start);
