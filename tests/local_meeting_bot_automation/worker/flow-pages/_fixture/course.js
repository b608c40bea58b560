// The course of a fixture meeting page, the page's last element. It runs before the page turns interactive (the
// fixture server serves it inline), so a page the bot's probe sees loaded already reports the bot's clicks: a
// deferred script ran only after the probe could see the page loaded, and a click sent then was never reported.
// The page shows its first stage in <main id="stage"> as served and holds the later ones as
// <template data-stage="NAME">. Inside a stage:
//   data-go="STAGE"                  a trusted click on the element shows STAGE (the bot's native clicks are trusted,
//                                    a script's element.click() is not)
//   data-go-unless="PARAM"           ... unless the page query has PARAM ("?leaveIgnored"): the click does nothing
//   data-toggle="LABEL"              a trusted click relabels the element (a device control that turned off)
//   data-next="STAGE" data-next-after="PARAM"
//                                    STAGE follows after the page query's PARAM milliseconds ("?admitAfterMs=2000");
//                                    without PARAM in the query it never does
//   <video data-playing>             plays a canvas stream, muted
// Every trusted click, every stage and the camera and microphone permission states go to the fixture server's log
// as requests for "/_report?event=click&label=...", "?event=stage&name=..." and "?event=permission&name=camera&
// state=denied", each sent synchronously: a click's report is logged before the page shows the stage it leads to, so
// a bot that sees that stage and closes the browser at once loses none (a beacon still queued then was lost).
(() => {
  const query = new URLSearchParams(location.search);
  const stage = document.getElementById("stage");
  const report = (event, fields) => {
    const request = new XMLHttpRequest();
    request.open("POST", `/_report?${new URLSearchParams({ event, ...fields })}`, false);
    try {
      request.send();
    } catch {
      // A page that is going away may refuse a request; the log then lacks it, as a closed browser's would.
    }
  };
  const labelOf = (element) =>
    (element.getAttribute("aria-label") || element.textContent || "").trim().replace(/\s+/g, " ");
  let timer = 0;

  function play(video) {
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 48;
    const context = canvas.getContext("2d");
    setInterval(() => {
      context.fillStyle = `hsl(${Date.now() % 360} 60% 50%)`;
      context.fillRect(0, 0, 64, 48);
    }, 100);
    video.muted = true;
    video.srcObject = canvas.captureStream(10);
    video.play().catch(() => report("media", { state: "refused" }));
  }

  function wire() {
    for (const element of stage.querySelectorAll("[data-go]")) {
      element.addEventListener("click", (event) => {
        if (event.isTrusted && !(element.dataset.goUnless && query.has(element.dataset.goUnless))) show(element.dataset.go);
      });
    }
    for (const element of stage.querySelectorAll("[data-toggle]")) {
      element.addEventListener("click", (event) => {
        if (event.isTrusted) element.textContent = element.dataset.toggle;
      });
    }
    for (const video of stage.querySelectorAll("video[data-playing]")) play(video);
    const next = stage.querySelector("[data-next]");
    const after = next && Number(query.get(next.dataset.nextAfter));
    if (next && Number.isFinite(after) && query.has(next.dataset.nextAfter)) {
      timer = setTimeout(() => show(next.dataset.next), after);
    }
  }

  function show(name) {
    const template = document.querySelector(`template[data-stage="${name}"]`);
    if (!template) return;
    clearTimeout(timer);
    stage.replaceChildren(template.content.cloneNode(true));
    report("stage", { name });
    wire();
  }

  document.addEventListener(
    "click",
    (event) => {
      if (!event.isTrusted) return;
      const control = event.target instanceof Element && event.target.closest("button,[role=button],a,input");
      report("click", { label: control ? labelOf(control) : String(event.target && event.target.nodeName) });
    },
    true,
  );
  for (const name of ["camera", "microphone"]) {
    navigator.permissions.query({ name }).then(
      (status) => report("permission", { name, state: status.state }),
      () => report("permission", { name, state: "unknown" }),
    );
  }
  report("stage", { name: "first" });
  wire();
})();
