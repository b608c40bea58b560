export { MainSurfaceRoot } from "./main-surface-root";
