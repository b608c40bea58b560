export type Surface =
  | { kind: "main" }
  | { kind: "recording-control" }
  | { kind: "live-panel"; panel: "translation" | "summary" };

// The surface of this window, from the fragment present when the page script loads; it never changes for the life
// of the document.
export function parseSurfaceFragment(hash: string): Surface {
  const params = new URLSearchParams(hash.replace(/^#/, ""));
  const surface = params.get("surface");
  if (surface === "live-panel") {
    const panel = params.get("panel");
    if (panel === "translation" || panel === "summary") return { kind: "live-panel", panel };
    return { kind: "main" };
  }
  if (surface === "recording-control") return { kind: "recording-control" };
  return { kind: "main" };
}

export function surfaceRootClasses(surface: Surface): { html: string | null; body: string | null } {
  switch (surface.kind) {
    case "live-panel":
      return { html: "companion-panel-window-root", body: "companion-panel-window" };
    case "recording-control":
      return { html: "recording-control-window-root", body: "recording-control-window" };
    case "main":
      return { html: null, body: null };
  }
}

export function applySurfaceRootClasses(surface: Surface, doc: Document = document): void {
  const classes = surfaceRootClasses(surface);
  if (classes.html) doc.documentElement.classList.add(classes.html);
  if (classes.body) doc.body.classList.add(classes.body);
}
