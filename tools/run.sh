#!/usr/bin/env bash
# Builds the Release configuration (standalone program and VST3 plug-in) and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build-release.sh
exec build/release/Quillon_artefacts/Release/Standalone/Quillon "$@"
