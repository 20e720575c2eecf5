#pragma once

#include "base/rtl/rtlassert.h"
