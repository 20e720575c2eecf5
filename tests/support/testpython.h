// The Python interpreter the build found, for tests that start Python
// scripts: the interpreter itself, never a version manager's launcher on the
// path, which costs a second or more on every start.
#pragma once

const char* TestPython();
