#!/usr/bin/env bash
# Builds the program of this tree and that of an earlier commit (default: the
# tag perf-base) and runs bench/compare on the full-capacity decks, this
# tree's build as A, the earlier one as B; the example decks (examples/) are
# run once by each for the byte-for-byte check of their listings.
#
# The earlier commit is checked out in a worktree of its own (default
# /tmp/kavbench-base-<commit>, created on first use, reused after; remove it
# with `git worktree remove --force DIR`). A commit that has no section-kernel
# counter yet gets the counter of this tree before it is built (the header
# src/common/probe.h, its one increment in the kernel's entry and the report
# at the end of main); the counter changes no listing.
#
# Usage: bench/compare.sh [--base REV] [--base-dir DIR] [--jobs N] [compare options]
#   compare options: --runs N (5)  --hours H (12)  --decks sed-50,sed-497,hyd-497,hyd-50
#                    --cpu N (pin to processor N)  --cpus LIST (to processors LIST, e.g. 0-7)
#                    --env NAME=VALUE  --keep
# Example: bench/compare.sh --cpu 3 --runs 5
#          bench/compare.sh --cpus 0-7 --env KAV_THREADS=8 --decks sed-50,sed-497
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base_rev=perf-base
base_dir=""
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 8 ] && jobs=8
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --base) base_rev="$2"; shift 2 ;;
    --base-dir) base_dir="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done

commit="$(git -C "$root" rev-parse --verify "$base_rev^{commit}")"
base_dir="${base_dir:-/tmp/kavbench-base-${commit:0:10}}"
if [ ! -d "$base_dir" ]; then
  git -C "$root" worktree add --detach "$base_dir" "$commit" >/dev/null
fi
if [ "$(git -C "$base_dir" rev-parse HEAD)" != "$commit" ]; then
  echo "compare.sh: $base_dir holds $(git -C "$base_dir" rev-parse --short HEAD), not $base_rev" >&2
  exit 2
fi

# The counter for a commit that has none.
geo="$base_dir/src/hydraulics/geomtry.cpp"
main="$base_dir/src/control/main.cpp"
if ! grep -q 'probe::geometry_calls' "$geo"; then
  entry='^void GEOMTRY(const int& ISEC, float& A, float& R, float& D, float& T, float& K, const float& WS) {$'
  if grep -q "$entry" "$geo" && grep -q '^#include "common/mathx.h"$' "$geo" &&
     grep -qx 'int main() { return kav::KAVELTON1_0(); }' "$main"; then
    cp "$root/src/common/probe.h" "$base_dir/src/common/probe.h"
    sed -i 's|^#include "common/mathx.h"$|#include "common/mathx.h"\n#include "common/probe.h"|' "$geo"
    sed -i "/$entry/a\\  ++probe::geometry_calls;" "$geo"
    cat > "$main" <<'EOF'
#include <algorithm>

#include "common/capacities.h"
#include "common/probe.h"
#include "common/state.h"
#include "control/kavelton.h"

int main() {
  const int status = kav::KAVELTON1_0();
  const kav::State& s = kav::st();
  long points = 0;
  for (int L = 1; L <= std::min(s.JLINKS, kav::LINKS); ++L) points += s.II(L);
  kav::probe::write_report(points, std::max(0, s.IT - 2));
  return status;
}
EOF
    echo "compare.sh: the section-kernel counter added to the build of $base_rev"
  else
    echo "compare.sh: the counter does not fit $base_rev; its calls show as -" >&2
  fi
fi

cmake -S "$base_dir" -B "$base_dir/build" -DCMAKE_BUILD_TYPE=Release -DKAV_BENCH=OFF >/dev/null
cmake --build "$base_dir/build" -j "$jobs" --target kavelton >/dev/null
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$jobs" --target kavelton compare >/dev/null
echo "A: $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- src || echo ' (with changes not committed)')   B: $base_rev ($(git -C "$base_dir" rev-parse --short HEAD))"
# The example decks join the byte-for-byte check (one untimed run each).
for ex in "$root"/examples/*/; do
  [ -f "$ex/kavs.dat" ] && args+=(--also "${ex%/}")
done
exec "$root/build/compare" "${args[@]}" "$root/build/kavelton" "$base_dir/build/kavelton"
