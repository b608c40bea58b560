// Every view in the light theme keeps the one look (look.mjs).
import { runLook } from "./look.mjs";

await runLook("light");
