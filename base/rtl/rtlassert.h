// Fatal checks of the program's own invariants. They stay on in every build:
// a failure writes the crash report and ends the process with exit code 1.
// Values read from files or the network are never checked with these.
#pragma once

[[noreturn]] void AssertFail(const char* expression, const char* file, int line);

#define ASSERT(expr) ((expr) ? (void)0 : AssertFail(#expr, __FILE__, __LINE__))
#define ASSERTMSG(expr, text) ((expr) ? (void)0 : AssertFail(text, __FILE__, __LINE__))
#define FATAL(text) AssertFail(text, __FILE__, __LINE__)
#define ASSERT_SWITCH(var) \
    AssertFail("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
