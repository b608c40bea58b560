export { parseSurfaceFragment, surfaceRootClasses } from "./surface";
export type { Surface } from "./surface";
