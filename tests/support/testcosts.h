#pragma once

// What each case of a test program costs, written where CI asks for it
// (TQ_TEST_COSTS names a folder): the README's limits on a test's and a
// program's cost are checked from these records (tools/build-times --costs).
// Wall and CPU seconds (user + system, of every thread of the process and of
// the children it has reaped) a case, one file a process:
//   <folder>/<program>.<pid>.costs, lines "<suite.case>\t<wall>\t<cpu>".

// Appends the listener that times each case, when TQ_TEST_COSTS is set.
void TestCostsInstall();

// Writes what the listener timed; nothing when it was not installed.
void TestCostsWrite(const char* argv0);
