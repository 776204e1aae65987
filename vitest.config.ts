import { readFileSync } from "node:fs";
import { defineConfig } from "vitest/config";

// The program's version has one home, CMake's project(); the tests build it in as the bundle does.
const version = /project\(kelvaro VERSION ([0-9.]+)/.exec(readFileSync("CMakeLists.txt", "utf8"))![1];

export default defineConfig({
  define: { __KELVARO_VERSION__: JSON.stringify(version) },
  test: {
    environment: "happy-dom",
    include: ["view/**/*.test.{ts,tsx}"],
  },
});
