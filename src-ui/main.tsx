import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { applySurfaceRootClasses, desktopBridge, parseSurfaceFragment, type Surface } from "./foundation";
import "./foundation/styles.css";
import { SecondarySurfaceContainer } from "./secondary";
import { MainSurfaceRoot } from "./workspace";

function SurfaceRoot({ surface }: { surface: Surface }) {
  switch (surface.kind) {
    case "main":
      return <MainSurfaceRoot />;
    case "live-panel":
    case "recording-control":
      return <SecondarySurfaceContainer surface={surface} />;
  }
}

const surface = parseSurfaceFragment(window.location.hash);
applySurfaceRootClasses(surface);
if (surface.kind !== "main") desktopBridge.installDragRegions();
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <SurfaceRoot surface={surface} />
    </StrictMode>,
  );
}
