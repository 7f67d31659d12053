#!/usr/bin/env bash
# Installs the dependencies, builds the optimised plug-in, the command-line host and the splat
# generator, generates a seeded scene and renders it through the plug-in loaded by the host: a
# generic host, model 1 in view of the camera that scripts/demo-scene.json places, 1920 x 1080.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release -DNIMBREL_BUILD_TESTS=OFF
cmake --build --preset release --target Nimbrel.ofx nimbrel-render nimbrel-make-splats
mkdir -p build/release/demo
./build/release/tools/plywriter/nimbrel-make-splats --count 200000 --degree 3 --seed 7 \
  --output build/release/demo/scene.ply
./build/release/nimbrel-render build/release/Nimbrel.ofx.bundle --host generic --size 1920x1080 \
  --values scripts/demo-scene.json --set 3="$PWD/build/release/demo/scene.ply" \
  --output build/release/demo/nimbrel-demo.png
echo "Wrote build/release/demo/nimbrel-demo.png"
