// The fatal exit of the operating-system layer: a failure of the host that
// the program cannot go on without ends in an assertion report.
#pragma once

[[noreturn]] void ExeFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
