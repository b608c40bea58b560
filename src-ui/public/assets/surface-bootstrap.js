// Marks the window's surface on the html element before the stylesheet or the deferred module paints, so a
// secondary window never flashes the main workspace background. A classic script of its own: the content security
// policy allows no inline script. It runs before the body exists and leaves the body to the page script. Keep the
// fragment rule in step with foundation/surface.ts.
(function () {
  var params = new URLSearchParams(window.location.hash.replace(/^#/, ""));
  var surface = params.get("surface");
  var panel = params.get("panel");
  if (surface === "recording-control") {
    document.documentElement.classList.add("recording-control-window-root");
  } else if (surface === "live-panel" && (panel === "translation" || panel === "summary")) {
    document.documentElement.classList.add("companion-panel-window-root");
  }
})();
