// A page that defers the close as the web UI does while a recording runs, and reports each step by the path it
// fetches (the stand-in logs every request).
const desktop = window.__VORNAI_DESKTOP__;
const mark = (step) => fetch("/probe/" + encodeURIComponent(step)).catch(() => {});
desktop.listen("vornai://close-requested", async () => {
  try {
    const lease = await desktop.invoke("defer_application_exit", {});
    mark(Number.isSafeInteger(lease) && lease > 0 ? "deferred" : "bad-lease");
    try {
      await desktop.invoke("cancel_application_exit", { lease: lease + 1 });
      mark("old-lease-accepted");
    } catch (error) {
      mark("old-lease:" + error);
    }
    setTimeout(async () => {
      await mark("exiting");
      desktop.invoke("exit_application", {});
    }, 5500);
  } catch (error) {
    mark("defer-failed:" + error);
  }
}).then(() => mark("listening"));
