// Marks the window's surface on the html element and the body before the stylesheet or the deferred module
// paints, so a secondary window never flashes the main workspace background. A classic script of its own: the
// content security policy allows no inline script. Keep the fragment rule in step with foundation/surface.ts.
(function () {
  var params = new URLSearchParams(window.location.hash.replace(/^#/, ""));
  var surface = params.get("surface");
  var panel = params.get("panel");
  var root = null;
  var body = null;
  if (surface === "live-panel" && (panel === "translation" || panel === "summary")) {
    root = "companion-panel-window-root";
    body = "companion-panel-window";
  } else if (surface === "recording-control") {
    root = "recording-control-window-root";
    body = "recording-control-window";
  }
  if (!root) return;
  document.documentElement.classList.add(root);
  var mark = function () {
    document.body.classList.add(body);
  };
  if (document.body) mark();
  else document.addEventListener("DOMContentLoaded", mark, { once: true });
})();
