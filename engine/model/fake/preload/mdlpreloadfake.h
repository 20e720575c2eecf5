// A recording stand-in of ModelPreload: every file name asked for, in order;
// every model is ready at once.
#pragma once

#include <string>
#include <vector>

const std::vector<std::u16string>& ModelPreloadFakeNames();
void ModelPreloadFakeReset();
