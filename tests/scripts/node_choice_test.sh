#!/usr/bin/env bash
# Which Node.js `scripts/setup --print-node` chooses against package.json's engines, with stub
# node and npm first on the PATH that report the versions of each case. The stubs log every
# call: asking must run nothing but `--version`, so nothing is installed.
set -uo pipefail
setup=$(dirname "$0")/../../scripts/setup
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

# A stub that reports version $2 (or, given "missing", fails as a missing command would).
write_stub() {
  local tool=$1 version=$2
  if [ "$version" = missing ]; then
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 127\n' "$tool" "$stubs" >"$stubs/$tool"
  else
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\necho %s\n' "$tool" "$stubs" "$version" >"$stubs/$tool"
  fi
  chmod +x "$stubs/$tool"
}

passed=0
failed=0
# node version | npm version | expected choice | what the case is
while IFS='|' read -r node npm expected what; do
  write_stub node "$node"
  write_stub npm "$npm"
  rm -f "$stubs/calls"
  output=$(PATH="$stubs:$PATH" "$setup" --print-node 2>&1)
  status=$?
  others=$(grep -v -e '^node --version$' -e '^npm --version$' "$stubs/calls" 2>/dev/null)
  if [ $status -eq 0 ] && [[ $output == "$expected:"* ]] && [ -z "$others" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what (node $node, npm $npm): wanted $expected, got status $status: $output"
    [ -z "$others" ] || echo "  and it ran: $others"
  fi
done <<'CASES'
v18.20.4|9.2.0|pinned|Debian 12's own nodejs and npm
v20.20.2|11.19.1|system|the Node.js and npm our machines carry
v24.24.0|10.9.2|pinned|a new Node.js with an npm too old for the lock file
v20.18.3|11.19.1|pinned|a Node.js 20 older than vite's 20.19
v21.7.3|11.19.1|pinned|an odd Node.js between the supported lines
v22.12.0|11.5.0|system|the lowest Node.js 22 and npm that serve
v26.1.0|12.2.3|system|newer major versions than any named
v24.1.0-pre|11.19.1|pinned|a pre-release Node.js
missing|11.19.1|pinned|no node at all
v20.20.2|missing|pinned|no npm at all
CASES

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
