/*
 * Walks two strings in step, weighing digit runs whole through CompareRuns and other characters
 * one by one, and holds a number's verdict as pending until the next pair of digits or the common
 * end.
 */
#include "engine/controls/ctlnatural.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Compares the digit runs at *a and *b as unsigned numbers of any length and
// moves both past their runs.
int CompareRuns(const char16_t** a, const char16_t** b) {
    const char16_t* pa = *a;
    const char16_t* pb = *b;
    // The last digit stays even when it is zero, so 007 ties with 7 and 000 is weighed as 0.
    while (*pa == u'0' && IsDigit(pa[1]))
        ++pa;
    while (*pb == u'0' && IsDigit(pb[1]))
        ++pb;
    const char16_t* ea = pa;
    const char16_t* eb = pb;
    while (IsDigit(*ea))
        ++ea;
    while (IsDigit(*eb))
        ++eb;
    int result = 0;
    // With leading zeros gone, the longer run is the larger number, so nothing can overflow.
    if (ea - pa != eb - pb) {
        result = ea - pa < eb - pb ? -1 : 1;
    } else {
        for (; pa < ea; ++pa, ++pb) {
            if (*pa != *pb) {
                result = *pa < *pb ? -1 : 1;
                break;
            }
        }
    }
    *a = ea;
    *b = eb;
    return result;
}

}  // namespace

int CtlNaturalCompare(const char16_t* a, const char16_t* b) {
    int pending = 0;
    for (;;) {
        char16_t ca = *a, cb = *b;
        if (!ca && !cb)
            return pending;
        if (IsDigit(ca) && IsDigit(cb)) {
            if (pending)
                return pending;
            pending = CompareRuns(&a, &b);
            continue;
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++a;
        ++b;
    }
}
