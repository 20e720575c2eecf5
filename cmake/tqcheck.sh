#!/bin/sh
# The compiler launcher of the <test>_check targets (cmake/Tq.cmake): runs a
# compile to assembly (-S), then leaves the object it names empty, so that
# the check keeps no disk and the next build finds it done until the source
# or a header changes. Nothing links these objects.
"$@" || exit
out=
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
if [ -n "$out" ]; then : >"$out"; fi
