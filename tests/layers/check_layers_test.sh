#!/usr/bin/env bash
# scripts/check-layers on a small generated tree: the clean tree passes, and each planted include is
# refused with its line named. Usage: check_layers_test.sh CHECK_LAYERS
set -uo pipefail
check=${1:?usage: check_layers_test.sh CHECK_LAYERS}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A tree that keeps every rule: the table gathers the rows, a service folder includes itself and the shared
# services files, an engine includes the table, and a test drives a service's own functions.
make_tree() {
  local root=$1
  mkdir -p "$root"/{platform,services/mega,services/ftp,scanner}
  printf '#pragma once\n' >"$root/platform/client.h"
  printf '#pragma once\n#include "platform/client.h"\n' >"$root/services/operations.h"
  printf '#pragma once\n#include "services/operations.h"\n' >"$root/services/table.h"
  printf '#include "services/table.h"\n#include "services/mega/operations.h"\n#include "services/ftp/operations.h"\n' \
    >"$root/services/table.cpp"
  for name in mega ftp; do
    printf '#pragma once\n#include "services/operations.h"\n' >"$root/services/$name/operations.h"
    printf '#include "services/%s/operations.h"\n#include "platform/client.h"\n' "$name" \
      >"$root/services/$name/operations.cpp"
  done
  printf '#include "scanner/scan.h"\n#include "services/table.h"\n' >"$root/scanner/scan.cpp"
  printf '#pragma once\n#include <vector>\n' >"$root/scanner/scan.h"
  printf '#include "scanner/scan.h"\n#include "services/mega/operations.h"\n' >"$root/scanner/mega_scan_test.cpp"
}

run_check() {  # root -> output in $out, status in $status
  out=$("$check" "$1" 2>&1)
  status=$?
}

make_tree "$work/clean"
run_check "$work/clean"
if [ "$status" -ne 0 ] || [ "$out" != "layers: 1 passed, 0 failed" ]; then
  echo "FAIL: the clean tree was refused (status $status):"
  echo "$out"
  failed=1
fi

# file | line to add | the refusal expected
cases=(
  'scanner/mega_scan.cpp|#include "services/mega/operations.h"|scanner/mega_scan.cpp:2: includes services/mega/operations.h (only services/table.cpp and services/mega/ may include a service folder)'
  'scanner/scan.h|  #  include "services/ftp/operations.h"|scanner/scan.h:3: includes services/ftp/operations.h (only services/table.cpp and services/ftp/ may include a service folder)'
  'services/shared.cpp|#include "services/mega/operations.h"|services/shared.cpp:2: includes services/mega/operations.h (only services/table.cpp and services/mega/ may include a service folder)'
  'services/ftp/operations.cpp|#include "services/mega/operations.h"|services/ftp/operations.cpp:3: includes services/mega/operations.h (service ftp may not include service mega)'
  'services/mega/operations.cpp|#include "services/table.h"|services/mega/operations.cpp:3: includes services/table.h (a service folder may not include the service table)'
  'platform/client.h|#include "services/mega/operations.h"|platform/client.h:2: includes services/mega/operations.h (layer platform may not include layer services)'
)
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  n=$((n + 1))
  root="$work/planted-$n"
  make_tree "$root"
  [ -f "$root/$file" ] || printf '#include "platform/client.h"\n' >"$root/$file"
  printf '%s\n' "$line" >>"$root/$file"
  run_check "$root"
  if [ "$status" -ne 1 ] || [ "$out" != "$expected"$'\n'"layers: 0 passed, 1 failed" ]; then
    echo "FAIL: $file with '$line' (status $status):"
    echo "$out"
    failed=1
  fi
done

[ "$failed" -eq 0 ] && echo "check-layers: the clean tree passed and ${#cases[@]} planted includes were refused"
exit "$failed"
