// Every view in the dark theme keeps the one look (look.mjs).
import { runLook } from "./look.mjs";

await runLook("dark");
