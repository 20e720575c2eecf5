// A short run of a benchmark program (TQ_BENCH_SHORT set and not "0": CI's
// check that every benchmark still builds and runs, cmake/Tq.cmake). A
// program with a fixed workload of its own (routes, sounds, seeds) then takes
// a much smaller one, the same on both sides of a pair; its figures are
// worth nothing.
#pragma once

namespace benchshort {

bool Short();

}  // namespace benchshort
