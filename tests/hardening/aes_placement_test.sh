#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Where the AES instructions are: every function of FILE that holds one (on
# x86-64 also SSSE3's PSHUFB and PALIGNR, which the AES-NI path uses and the
# x86-64 baseline lacks) must belong to the namespace of the AES path,
# razodaruvi::hardware::, whose functions the dispatch calls only after asking
# the processor. Code of that namespace inlined into any other function, which
# runs without the check, fails. Each EXPECTED function of the namespace
# (SetKey, CbcDecrypt, ...) must be among those that hold them, so that a build
# without the path, or a file without symbols, does not pass unseen.
#
# Usage: aes_placement_test.sh [--stray NAME] OBJDUMP FILE [EXPECTED...]
#   OBJDUMP  the objdump for FILE's processor (CMake's CMAKE_OBJDUMP)
# --stray NAME turns the first check round, for a fixture that plants an AES
# instruction outside the namespace: NAME, a function's qualified name, must
# be the one function found there.
set -uo pipefail
stray=""
if [[ $1 == --stray ]]; then
  stray=$2
  shift 2
fi
objdump=$1
file=$2
shift 2
expected=("$@")

namespace=razodaruvi::hardware::
case $("$objdump" -f "$file" | sed -n 's/^architecture: \([^,]*\).*/\1/p') in
  i386:x86-64 | x86_64)
    instructions='v?(aesenc|aesenclast|aesdec|aesdeclast|aesimc|aeskeygenassist|pshufb|palignr)'
    ;;
  aarch64)
    instructions='(aese|aesd|aesmc|aesimc)'
    ;;
  *)
    echo "FAILED: $file: not an x86-64 or AArch64 file, or $objdump cannot read it"
    exit 1
    ;;
esac

# The demangled names of the functions holding any of the instructions.
holders=$("$objdump" -d --no-show-raw-insn -C "$file" | awk -v pattern="^$instructions\$" '
  /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
  /^ *[0-9a-f]+:/ && $2 ~ pattern { seen[name] = 1 }
  END { for (n in seen) print n }' | sort)
if [[ -z $holders ]]; then
  echo "FAILED: $file: no function holds AES instructions"
  exit 1
fi

# qualified NAME: the function's own name, without its return type, its
# parameters, its template arguments and any clone suffix.
qualified() {
  local name=${1//(anonymous namespace)/\{anonymous\}}
  name=${name%%(*}
  while [[ $name == *'<'*'>'* ]]; do
    # The innermost brackets first, which a shell pattern cannot pick out.
    # shellcheck disable=SC2001
    name=$(sed 's/<[^<>]*>//g' <<<"$name")
  done
  echo "${name##* }"
}

failures=0
outside=""
inside=""
while IFS= read -r holder; do
  name=$(qualified "$holder")
  if [[ $name == "$namespace"* ]]; then
    inside+="$name"$'\n'
  else
    outside+="$name"$'\n'
  fi
done <<<"$holders"
outside=$(sort -u <<<"${outside%$'\n'}")

if [[ -n $stray ]]; then
  if [[ $outside != "$stray" ]]; then
    echo "FAILED: the function planted outside $namespace is not the one found there"
    echo "  planted: $stray"
    echo "  found: ${outside:-nothing}"
    failures=$((failures + 1))
  fi
elif [[ -n $outside ]]; then
  echo "FAILED: $file: AES instructions outside $namespace, in:"
  while IFS= read -r name; do echo "  $name"; done <<<"$outside"
  failures=$((failures + 1))
fi
for function in "${expected[@]}"; do
  if ! grep -qxF "$namespace$function" <<<"$inside"; then
    echo "FAILED: $file: $namespace$function holds no AES instructions"
    failures=$((failures + 1))
  fi
done

echo "$(basename "$file"): AES instructions in $(grep -c . <<<"$holders") functions; $failures failures"
sed -n 's/^./  &/p' <<<"$inside" | sort -u
((failures == 0))
