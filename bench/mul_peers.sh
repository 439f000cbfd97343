#!/usr/bin/env bash
# One product of two n-word operands (32-bit words) through the VST engine, on one thread and on all
# threads, side by side with the peer programs' products of the same size (/tmp/peers-bin/bigmul:
# GMP's mpz_mul on one thread, FLINT's threaded product) in one run. Sizes: 10^6 and 10^7 words.
#   mul_peers.sh <build dir> [threads]
set -uo pipefail

build=$(realpath "${1:?usage: mul_peers.sh <build dir> [threads]}")
threads=${2:-$(nproc)}
peers=/tmp/peers-bin

echo "== numbrook VST (AVX2 kernels when the processor has them)"
"$build/bench/bench_vst_bench" 10000000 "$threads" | awk 'NR <= 2 || $1 >= 1000000'
if [ -x "$peers/bigmul" ]; then
    for words in 1000000 10000000; do
        # n 32-bit words hold n*32*log10(2) decimal digits.
        digits=$(awk -v w="$words" 'BEGIN { printf "%d", w * 32 * 0.30102999566398120 }')
        echo "== peers, $words words ($digits digits)"
        "$peers/bigmul" "$digits" 1 "1,$threads" | grep -E 'lib=(gmp_mpz_mul|flint_mpn_mul_fft_main)'
    done
else
    echo "(no peer programs in $peers: see ../shared/peers/README.md)"
fi
