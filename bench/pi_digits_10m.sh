#!/usr/bin/env bash
# Pi to 10^7 digits by both algorithms with 1 and 8 threads, checked against independently computed digits.
#   bench/pi_digits_10m.sh [build/bin/numbrook]
here=$(cd "$(dirname "$0")/.." && pwd)
numbrook=$(realpath "${1:-$here/build/bin/numbrook}")
exec bash "$here/tests/pi_digits.sh" "$numbrook" "$here/constants/test/data/pi_positions.txt" 10000000 1 8
