// Which cells of a regular ground grid (x, y) the current view can see: per
// grid row the range of columns that the view frustum's footprint, seen
// from above, covers. Conservative: every cell the footprint touches is in.
#pragma once

#include <cstdint>

// gridStep: cell size in x and y, both above 0. Entry k of horzLineData is
// {first column, end column} of row horzLineRange[0] + k, {0, 0} for a row
// the footprint misses; null only with an empty range. overallBounds
// receives {first column, first row, end column, end row}; it must be given
// when horzLineData is not.
void GrCullGrid(const float gridStep[2], const int32_t horzLineRange[2], int32_t (*horzLineData)[2],
                int32_t overallBounds[4]);
