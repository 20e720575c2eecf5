#!/bin/sh
# The compiler launcher of the <test>_syntax targets (cmake/Tq.cmake): runs a
# compile that only checks its source (-fsyntax-only writes no object), then
# leaves the object it names empty, so that the next build finds the check
# done until the source or a header changes. Nothing links these objects.
"$@" || exit
out=
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
if [ -n "$out" ]; then : >"$out"; fi
