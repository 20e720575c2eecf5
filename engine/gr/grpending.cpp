#include "engine/gr/grpendingint.h"

