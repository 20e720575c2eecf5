/*
 * Returns the product's identity as constants; the strings are literals and must not be freed.
 */
#include "base/rtl/product.h"

const char16_t* ProductGetCode() {
    return u"tq1";
}

const char16_t* ProductGetShortName() {
    return u"Tq";
}

const char16_t* ProductGetName() {
    return u"Tarnhollow";
}

uint32_t ProductGetId() {
    return 1;
}

uint32_t ProductGetBuild() {
    return 37125;
}
