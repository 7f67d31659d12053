#!/usr/bin/env bash
# Installs the build and test dependencies on Debian 12. Idempotent: apt runs only when a
# package is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config binutils python3
  nlohmann-json3-dev libfmt-dev duktape-dev libglm-dev libutfcpp-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  glslang-dev glslang-tools libspirv-cross-c-shared-dev libyaml-cpp-dev
  libtbb-dev libgl-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
