// What freed memory still holds: while a search runs, every block the heap
// or the standard library gives back is read first for the bytes sought.
#pragma once

#include <cstdint>
#include <vector>

void FreedSearchStart(const std::vector<uint8_t>& sought);
// The blocks that held the bytes when they were freed.
int FreedSearchStop();
