#!/usr/bin/env bash
# The locks that scripts/setup installs the pinned Node.js and npm from: for each platform setup
# knows, its package and lock name exactly the versions of scripts/node-tools.bash, each with a
# sha512 sum, as plain dependencies (npm skips an optional one whose sum is wrong), and nothing
# else that npm would fetch. Reads the files only; needs no network.
# Usage: node_locks_test.sh NODE
set -uo pipefail
node=$1
cd "$(dirname "$0")/../.."
source scripts/node-tools.bash
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

passed=0
failed=0
# uname -s | uname -m | lock folder
while IFS='|' read -r system machine folder; do
  printf '#!/bin/sh\ncase "$1" in -s) echo %s ;; -m) echo %s ;; esac\n' "$system" "$machine" \
    >"$stubs/uname"
  chmod +x "$stubs/uname"
  package=$(PATH="$stubs:$PATH" node_platform_package)
  locked=$node_tools_locks/${package#node-}
  if [ "$locked" != "$node_tools_locks/$folder" ]; then
    echo "FAILED: $system $machine: setup looks in $locked, not in $node_tools_locks/$folder"
    failed=$((failed + 1))
    continue
  fi
  if problems=$("$node" - "$locked" "$package" "$pinned_node_version" "$pinned_npm_version" <<'CHECK'
const fs = require("node:fs");
const [folder, platformPackage, nodeVersion, npmVersion] = process.argv.slice(2);
const read = (name) => JSON.parse(fs.readFileSync(`${folder}/${name}`, "utf8"));
const problems = [];
const wanted = { [platformPackage]: nodeVersion, npm: npmVersion };
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const pkg = read("package.json");
const lock = read("package-lock.json");
if (!same(pkg.dependencies, wanted)) problems.push(`package.json asks for ${JSON.stringify(pkg.dependencies)}`);
for (const field of ["devDependencies", "optionalDependencies", "peerDependencies"])
  if (pkg[field]) problems.push(`package.json has ${field}`);
const root = lock.packages?.[""] ?? {};
if (!same(root.dependencies, wanted)) problems.push(`the lock's root asks for ${JSON.stringify(root.dependencies)}`);
for (const [name, version] of Object.entries(wanted)) {
  const entry = lock.packages?.[`node_modules/${name}`];
  if (!entry) { problems.push(`the lock lacks ${name}`); continue; }
  if (entry.version !== version) problems.push(`the lock holds ${name} ${entry.version}, not ${version}`);
  if (!/^sha512-[A-Za-z0-9+/]{86}==$/.test(entry.integrity ?? "")) problems.push(`${name} has no sha512 sum`);
  if (entry.optional || entry.devOptional || entry.dev) problems.push(`${name} is not a plain dependency`);
}
for (const [path, entry] of Object.entries(lock.packages ?? {})) {
  const top = path === "" || Object.keys(wanted).some((name) => path === `node_modules/${name}`);
  if (!top && !(path.startsWith("node_modules/npm/node_modules/") && entry.inBundle))
    problems.push(`the lock also fetches ${path}`);
}
console.log(problems.join("\n"));
process.exit(problems.length === 0 ? 0 : 1);
CHECK
  ); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $locked:"
    echo "$problems" | sed 's/^/  /'
  fi
done <<'CASES'
Linux|x86_64|linux-x64
Linux|aarch64|linux-arm64
CASES

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
