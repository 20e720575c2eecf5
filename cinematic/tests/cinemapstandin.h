// The map calls of cinematic scripts, recorded by this test program's own
// stand-in of them ("name a b c" lines). Terrain altitude is x / 2 + y.
#pragma once

#include <string>
#include <vector>

std::vector<std::string>& CineMapCalls();
