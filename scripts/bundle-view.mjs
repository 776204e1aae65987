// Bundles the view (view) into one script for the desktop host,
// with the program's version (CMake's project version) built in.
// Usage: node scripts/bundle-view.mjs OUTFILE VERSION
import { build } from "esbuild";
import { fileURLToPath } from "node:url";

const [outfile, version] = process.argv.slice(2);
if (!outfile || !version) {
  console.error("usage: node scripts/bundle-view.mjs OUTFILE VERSION");
  process.exit(2);
}

await build({
  entryPoints: [fileURLToPath(new URL("../view/main.tsx", import.meta.url))],
  outfile,
  bundle: true,
  minify: true,
  format: "iife",
  target: "es2022",
  jsx: "automatic",
  jsxImportSource: "preact",
  legalComments: "none",
  define: { __KELVARO_VERSION__: JSON.stringify(version) },
  logLevel: "warning",
});
