// The page's exports run outside a browser: app.js (as the console serves it) is loaded with
// a minimal document, given a history document, and the files exportJson and exportCsv would
// download are printed as one JSON object {"json": text, "csv": text}.
//   node page_exports.js APP_JS HISTORY_JSON
"use strict";

const fs = require("fs");
const vm = require("vm");

const [appPath, historyPath] = process.argv.slice(2);
const blobs = [];
const downloads = [];

function makeElement(tag) {
  return {
    tag,
    attributes: {},
    setAttribute(name, value) { this.attributes[name] = value; },
    append() {},
    remove() {},
    click() { downloads.push(this.attributes); },
  };
}

const context = {
  document: {
    addEventListener() {},
    createElement: makeElement,
    getElementById: () => null,
    body: { append() {} },
  },
  URL: {
    createObjectURL(blob) {
      blobs.push(blob);
      return `blob:${blobs.length - 1}`;
    },
    revokeObjectURL() {},
  },
  Blob,
  setTimeout: () => 0,
  console,
};
vm.createContext(context);
vm.runInContext(`${fs.readFileSync(appPath, "utf8")}
globalThis.page = { state, exportJson, exportCsv };`, context);

const page = context.page;
page.state.history = JSON.parse(fs.readFileSync(historyPath, "utf8"));
page.state.adapters = [];
page.exportJson();
page.exportCsv();

(async () => {
  const files = {};
  for (const download of downloads) {
    const kind = download.download.endsWith(".json") ? "json" : "csv";
    files[kind] = await blobs[Number(download.href.split(":")[1])].text();
  }
  process.stdout.write(JSON.stringify(files));
})();
