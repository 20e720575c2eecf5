#include <gtest/gtest.h>

#include "base/compress/cmpapi.h"

TEST(Cmp, Placeholder) {}
