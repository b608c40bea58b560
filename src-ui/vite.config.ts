import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// The build output is embedded into the program as exactly five assets; the content security policy allows no
// inline script or style, so nothing may be inlined and the module preload polyfill stays out.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    environment: "jsdom",
    // The machines are shared with compilers: a rendered page may take seconds, never a wrong answer.
    testTimeout: 30_000,
    // Vitest keeps a core for its own process, which is idle once the files are transformed: on two cores that left
    // one worker and doubled the run.
    maxWorkers: availableParallelism(),
    minWorkers: availableParallelism(),
  },
});
