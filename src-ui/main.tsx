import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { applySurfaceRootClasses, desktopBridge, parseSurfaceFragment, SurfaceRoot } from "./foundation";
import "./foundation/styles.css";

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
