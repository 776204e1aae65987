import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { APP_VERSION } from "./app";

describe("the version", () => {
  it("is CMake's project version, and package.json agrees", () => {
    const cmake = /project\(kelvaro VERSION ([0-9.]+)/.exec(readFileSync("CMakeLists.txt", "utf8"));
    const npm = JSON.parse(readFileSync("package.json", "utf8")) as { version: string };
    expect(cmake?.[1]).toBe(APP_VERSION);
    expect(npm.version).toBe(APP_VERSION);
  });
});
