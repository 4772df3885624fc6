import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The native build embeds dist/ as a flat asset table served under
// quelnor://localhost/ with a strict content-security policy, so the output
// must stay flat, carry no source maps and avoid anything that needs inline
// code or data: URLs (default-src 'self' would refuse them).
export default defineConfig({
  base: "/",
  plugins: [react()],
  // The highlighting worker loads grammars on demand: it needs chunks, which only module workers have.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    target: "es2022",
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    // Style sheets stay empty in tests, except read as text (?raw) by the tests of the sheets.
    css: { include: [/\.css\?raw$/] },
  },
});
