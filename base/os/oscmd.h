// The process's command line as one string, as the command-line parser reads it.
#pragma once

#include <string>

// Rebuilds the line from the arguments, quoting those that need it so that
// the parser splits it back into the same arguments. The parser's tokens have
// no escape: an argument holding a double quote cannot be carried.
void OsSetCommandLine(int argc, const char* const* argv);
const char16_t* OsGetCommandLine();
// The first argument the line could not carry, as a message may show it
// (see OsCmdShownArgument), or null.
const char16_t* OsGetCommandLineLostArgument();
// The process's own argument strings (main's), which the system shows to
// other programs for as long as the process runs.
void OsSetProcessArguments(int argc, char** argv);
// Wipes each argument of the held line that is the text, or the value after
// an option's '=' or ':', leaving it empty, and the same in the process's
// own arguments: a secret given on the command line (a password) is not
// kept once it has been used.
void OsWipeCommandLineValue(const char16_t* text);

// What OsCmdShownArgument carries from one argument to the next: the
// password's value comes in the next argument, or it was given and plain
// words (not options) that follow may be more of it, as a password holding
// blanks splits where it was not quoted.
enum OsCmdShowState : unsigned char {
    OS_CMD_SHOW_PLAIN = 0,
    OS_CMD_SHOW_VALUE_NEXT = 1,
    OS_CMD_SHOW_AFTER_VALUE = 2,
};

// An argument as a log, a message or a crash report may show it: the value
// of the account's password is "*". The parser takes that value from the
// same argument (its name run together with other flags or the value,
// after "=" or ":" or none) or, whatever it holds, from the next one; plain
// words after the value are "*" too, up to the next option. *state carries
// that from one call to the next (OS_CMD_SHOW_PLAIN to start).
std::string OsCmdShownArgument(const char* arg, OsCmdShowState* state);
