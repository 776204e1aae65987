// Bundles the view (src/components) into one script for the desktop host.
// Usage: node scripts/bundle-view.mjs OUTFILE
import { build } from "esbuild";
import { fileURLToPath } from "node:url";

const outfile = process.argv[2];
if (!outfile) {
  console.error("usage: node scripts/bundle-view.mjs OUTFILE");
  process.exit(2);
}

await build({
  entryPoints: [fileURLToPath(new URL("../src/components/main.tsx", import.meta.url))],
  outfile,
  bundle: true,
  minify: true,
  format: "iife",
  target: "es2022",
  jsx: "automatic",
  jsxImportSource: "preact",
  legalComments: "none",
  logLevel: "warning",
});
