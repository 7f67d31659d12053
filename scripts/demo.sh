#!/usr/bin/env bash
# Installs the dependencies, builds the optimised plug-in and command-line host, and renders one
# frame through the plug-in loaded by the host. Until the splat effect draws, the frame comes from
# the pattern bundle (the framework with a test effect), which the test targets define.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release -DNIMBREL_BUILD_TESTS=ON
cmake --build --preset release --target Nimbrel.ofx nimbrel-render PatternEffect.ofx
./build/release/nimbrel-render build/release/tests/framework/fixtures/PatternEffect.ofx.bundle \
  --size 512x256 --set 2=0.5 --output build/release/pattern.png
echo "Wrote build/release/pattern.png"
