// Between the download API and its progress tracker.
#pragma once

#include <cstdint>

struct FileCliProgress;

// After a progress read: clears busy and runs the arrival callbacks once
// every requested file has arrived, and, once the file client has nothing
// left, frees the remembered requests (unless paused) and runs the
// completion callbacks.
void DnRunCallbacks(uint32_t state, const FileCliProgress* progress);

// The tracker's state between calls (tests reset it).
void DnTrackReset();
