import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { parseSurfaceFragment, type Surface } from "./foundation";
import "./foundation/styles.css";

function SurfaceRoot({ surface }: { surface: Surface }) {
  return <div className="surface-root" data-surface={surface.kind} />;
}

const surface = parseSurfaceFragment(window.location.hash);
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <SurfaceRoot surface={surface} />
    </StrictMode>,
  );
}
