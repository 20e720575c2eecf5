// A recording stand-in of ModelPreload: every file name asked for, in order;
// every model is ready at once. ModelPreloadUpdate is counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

const std::vector<std::u16string>& ModelPreloadFakeNames();
uint32_t ModelPreloadFakeUpdates();
void ModelPreloadFakeReset();
