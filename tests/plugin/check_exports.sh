#!/usr/bin/env bash
# What the libraries export: the plug-in its entry point alone, the shared
# runtime its interface (names in the qz namespace, with their type
# information and tables) and its two C names, nothing of the standard
# library's templates; the in-process job server the class factory's three
# entry points. Usage: check_exports.sh KXVR24C.so libqzrt.so PrintTallyS.so
set -euo pipefail
plugin=$1 runtime=$2 jobserver=$3
exports=$(nm -D --defined-only "$plugin" | awk '{print $3}')
if [ "$exports" != "GetController" ]; then
  echo "KXVR24C.so exports more than GetController:" >&2
  echo "$exports" | head -20 >&2
  exit 1
fi
others=$(nm -D --defined-only "$runtime" | awk "{print \$3}" |
  grep -Ev '^_Z(N|NK|ZN|ZNK|GVN|GVZN|GVZNK|TIN|TSN|TVN|TTN|TWN|THN)2qz|^qzrt_version$|^__lsan_default_suppressions$' || true)
if [ -n "$others" ]; then
  echo "libqzrt.so exports names outside its interface:" >&2
  echo "$others" | head -20 | c++filt >&2
  exit 1
fi
served=$(nm -D --defined-only "$jobserver" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$served" != "CreatePrintTallyS QzClassLibrary QzClassLibraryWarmUp " ]; then
  echo "PrintTallyS.so exports more than the class factory's entry points:" >&2
  echo "$served" | tr ' ' '\n' | head -20 | c++filt >&2
  exit 1
fi
echo "KXVR24C.so: GetController; PrintTallyS.so: $served; libqzrt.so: $(nm -D --defined-only "$runtime" | wc -l) names of its interface"
