/*
 * Hands tests the interpreter that the build compiled in as TQ_TEST_PYTHON.
 */
#include "tests/support/testpython.h"

const char* TestPython() {
    return TQ_TEST_PYTHON;
}
