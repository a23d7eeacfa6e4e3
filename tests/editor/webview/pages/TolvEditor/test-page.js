// A stand-in for the editor page: implements the calls the web view tests exercise and
// records every call so a test can read them back through the bridge.
(function () {
  "use strict";
  const calls = [];
  window.__calls = calls;
  window.__commitDelay = 0;
  window.__text = "";
  window.__readOnly = false;

  function post(moduleName, methodName, parameters) {
    return window.webkit.messageHandlers.bridge.postMessage({
      moduleName, methodName, parameters: JSON.stringify(parameters || {}), token: window.__token,
    });
  }
  window.__post = post;

  function record(name, args) {
    calls.push({ name, args: args === undefined ? null : args });
  }

  window.webModules = {
    core: {
      beginContentLoad(args) { record("beginContentLoad", args); },
      async commitContentLoad(args) {
        record("commitContentLoad", { version: args.version, filename: args.filename, length: args.text.length,
                                      keys: Object.keys(args).sort() });
        if (window.__commitDelay > 0) await new Promise((r) => setTimeout(r, window.__commitDelay));
        window.__text = args.text;
        window.__readOnly = args.readOnly === true;
        return window.__commitAnswer === undefined ? true : window.__commitAnswer;
      },
      getEditorText() { return window.__text; },
      getUndoState() { return { canUndo: true, canRedo: false }; },
      undo(args) { record("undo", args); return true; },
      redo(args) { record("redo", args); return true; },
      getSelectionRange() { return window.__selection === undefined ? { from: 1, to: 4, atLineStart: false } : window.__selection; },
      getSelectedHTML() { return "<b>sel</b>"; },
      setReadOnly(args) {
        record("setReadOnly", args);
        if (window.__failReadOnly) throw new Error("read-only refused");
        window.__readOnly = args.readOnly;
      },
      focusEditor() { record("focusEditor"); },
      selectAllContent() { record("selectAllContent"); },
      setNativeScrollPosition(args) { record("setNativeScrollPosition", args); },
      setSoftWrap(args) { record("setSoftWrap", args); },
      setSourceMode(args) { record("setSourceMode", args); },
      setBaseline(args) { record("setBaseline", args); },
      insertText(args) { record("insertText", args); },
      posAtCoords(args) { record("posAtCoords", args); return window.__pos === undefined ? { pos: 7 } : window.__pos; },
      updateWikilinkFiles(args) { record("updateWikilinkFiles", args); },
      reloadImages() { record("reloadImages"); },
      scrollToHeading(args) { record("scrollToHeading", args); },
      applyAppearance(args) { record("applyAppearance", args); },
    },
    diff: {
      enterDiffMode(args) {
        record("enterDiffMode", args);
        post("diff", "notifyDiffModeEntered", { mode: args.mode });
      },
      exitDiffMode() { record("exitDiffMode"); post("diff", "notifyDiffModeExited", {}); },
      isDiffModeActive() { return false; },
      updateOriginalText(args) { record("updateOriginalText", args); },
      setUseCompareWorker(args) { record("setUseCompareWorker", args); },
    },
    search: {
      setState(args) { record("search.setState", args); },
      updateQuery(args) { record("search.updateQuery", args); },
      findNext() { record("search.findNext"); return true; },
      findPrevious() { record("search.findPrevious"); return true; },
      replaceNext() { record("search.replaceNext"); },
      replaceAll() { record("search.replaceAll"); },
    },
  };

  // A child frame that tries to talk to the program. It cannot know the page's token, so it
  // would post without one and with a guess; the results come back to the page.
  window.__childResults = [];
  window.addEventListener("message", (event) => {
    if (event.data && event.data.childResult) window.__childResults.push(event.data.childResult);
  });
  window.__startChildFrame = function () {
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.src = "penvarro-sandbox://frame/?html=" + encodeURIComponent("<script>" +
      "const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bridge;" +
      "function send(token, label) {" +
      "  if (!h) { parent.postMessage({childResult: label + ':no-handler'}, '*'); return; }" +
      "  const body = {moduleName: 'core', methodName: 'notifyEditorReady', parameters: '{}'};" +
      "  if (token !== null) body.token = token;" +
      "  h.postMessage(body).then(() => parent.postMessage({childResult: label + ':accepted'}, '*')," +
      "    (e) => parent.postMessage({childResult: label + ':refused:' + (e && e.message ? e.message : e)}, '*'));" +
      "}" +
      "send(null, 'none'); send('AAAAAAAAAAAAAAAAAAAAAA==', 'guess');" +
      "<\/script>");
    document.body.appendChild(frame);
  };

  // A child frame that loads the editor page into itself, to take over the page's token.
  window.__startImpostorFrame = function () {
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.src = "penvarro-sandbox://frame/?html=" + encodeURIComponent(
      "<script>parent.postMessage({childResult: 'impostor ran'}, '*'); " +
      "setTimeout(() => { location.href = 'chunk-loader://editor/index.html'; }, 0);<\/script>");
    document.body.appendChild(frame);
  };

  // How this load behaves is set by the test through mode.json beside the page.
  // "slowly": a page that keeps loading its files for `steps` × `interval` ms before it is ready,
  // as on a busy machine.
  const loadSlowly = async (mode) => {
    for (let i = 0; i < (mode.steps || 0); ++i) {
      await new Promise((r) => setTimeout(r, mode.interval || 0));
      await fetch("mode.json?step=" + i).catch(() => null);
    }
  };
  fetch("mode.json").then((r) => (r.ok ? r.json() : {})).catch(() => ({})).then(async (mode) => {
    window.__mode = mode;
    if (mode.ready === "never") return;
    if (mode.ready === "slowly") await loadSlowly(mode);
    post("core", "notifyEditorReady", {});
    if (mode.ready === "twice") post("core", "notifyEditorReady", {});
  });
})();
