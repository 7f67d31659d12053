#!/usr/bin/env bash
# Installs the dependencies, builds the optimised bundle and runs it in the command-line host.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
./build/release/nimbrel-render build/release/Nimbrel.ofx.bundle
