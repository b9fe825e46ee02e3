#!/usr/bin/env bash
# Step-start accuracy of a 303 on the JACK transport and on a Link session over a long run:
# the integration tests' measurement (the master's clock out witnessing its step grid) for
# SECONDS seconds each (default 60), with mean and worst frames off the source's grid.
#   bench/sync/accuracy.sh [SECONDS] [BUILD]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build}
export BRUME62_SYNC_SECONDS=$seconds
"$build/tests/integration/jack_transport_tests" \
  --gtest_filter='*StepsFallOnTheTransportGrid*' | grep -E "jack transport|OK|FAILED|SKIPPED"
"$root/scripts/private-net.sh" "$build/tests/integration/link_tests" \
  --gtest_filter='*PlaysOnTheSessionsGrid*' | grep -E "^link|OK|FAILED|SKIPPED"
