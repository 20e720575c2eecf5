// The map and download calls of the cinematic client and its scripts,
// recorded by this test program's own stand-in of them ("name a b c"
// lines, in call order). Terrain altitude is x / 2 + y.
#pragma once

#include <string>
#include <vector>

std::vector<std::string>& CineMapCalls();
// Whether MapIsCreated answers true (it does until set).
void CineMapSetCreated(bool created);
