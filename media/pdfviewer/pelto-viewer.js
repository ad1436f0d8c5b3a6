// Settings of the document viewer page, applied before the viewer starts:
// no code made from strings, no document scripts, no saved view state.
"use strict";
document.addEventListener("webviewerloaded", function () {
  const options = window.PDFViewerApplicationOptions;
  options.set("isEvalSupported", false);
  options.set("enableScripting", false);
  options.set("disablePreferences", true);
  options.set("disableHistory", true);
  options.set("pdfBugEnabled", false);
  options.set("cMapUrl", "cmaps/");
  options.set("standardFontDataUrl", "standard_fonts/");
});

// The web engine's browser predates structuredClone, which pdf.js uses to
// pass messages to its in-page worker. A copy of plain data is all it needs.
if (typeof window.structuredClone !== "function") {
  window.structuredClone = function (value) {
    const copies = new Map();
    const copy = function (v) {
      if (typeof v === "function" || typeof v === "symbol") {
        throw new DOMException("value could not be cloned", "DataCloneError");
      }
      if (typeof v !== "object" || v === null) {
        return v;
      }
      if (copies.has(v)) {
        return copies.get(v);
      }
      let out;
      if (v instanceof ArrayBuffer) {
        out = v.slice(0);
      } else if (ArrayBuffer.isView(v)) {
        const Kind = v.constructor;
        const buffer = copy(v.buffer);
        out = Kind === DataView ? new DataView(buffer, v.byteOffset, v.byteLength)
                                : new Kind(buffer, v.byteOffset, v.length);
      } else if (v instanceof Date) {
        out = new Date(v.getTime());
      } else if (v instanceof RegExp) {
        out = new RegExp(v.source, v.flags);
      } else if (v instanceof Map) {
        out = new Map();
        copies.set(v, out);
        v.forEach(function (x, k) { out.set(copy(k), copy(x)); });
        return out;
      } else if (v instanceof Set) {
        out = new Set();
        copies.set(v, out);
        v.forEach(function (x) { out.add(copy(x)); });
        return out;
      } else {
        out = Array.isArray(v) ? [] : {};
        copies.set(v, out);
        Object.keys(v).forEach(function (k) { out[k] = copy(v[k]); });
        return out;
      }
      copies.set(v, out);
      return out;
    };
    return copy(value);
  };
}
