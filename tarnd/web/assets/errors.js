// Loaded first: any script error, failed load, refused promise or policy violation on the page
// is counted on <html data-script-errors> and listed in #script-errors, so that a person sees
// it and a headless browser's DOM shows it.
(function () {
  "use strict";
  var seen = [];
  function note(text) {
    seen.push(text);
    document.documentElement.setAttribute("data-script-errors", String(seen.length));
    var list = document.getElementById("script-errors");
    if (list) {
      list.hidden = false;
      list.textContent = seen.join("\n");
    }
  }
  window.addEventListener("error", function (e) {
    var where = e.filename ? " at " + e.filename + ":" + e.lineno : "";
    var what = e.message || (e.target && (e.target.src || e.target.href)) || e.type;
    note("error: " + what + where);
  }, true);
  window.addEventListener("unhandledrejection", function (e) {
    note("unhandled: " + (e.reason && e.reason.message ? e.reason.message : String(e.reason)));
  });
  document.addEventListener("securitypolicyviolation", function (e) {
    note("refused by the content security policy: " + e.violatedDirective + " " + e.blockedURI);
  });
  window.tarnNoteError = note;
})();
