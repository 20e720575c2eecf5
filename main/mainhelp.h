// The answers to "--help", "-h" and "--version", given before anything
// starts.
#pragma once

// True when the command line asked for one of them; *status is then the
// program's exit status.
bool MainAnswerHelp(int argc, char** argv, int* status);
