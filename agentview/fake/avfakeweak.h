// The stand-ins' definitions are weak: where a program links the real agent
// view beside them, each name the real module defines replaces the
// stand-in's, one by one as the views land, and the rest stay recorded.
#pragma once

#define AV_FAKE_WEAK __attribute__((weak))
