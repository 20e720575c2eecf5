// The variable-length delta codes of packed skeletons: key times as second
// differences, rotation keys as delta-coded 16-bit Euler angles.
#pragma once

#include <cstdint>

class ByteReader;

// One 16-bit value as a signed delta from base (1 to 3 bytes).
bool ExpandSignedDeltaVLEToWord(ByteReader* reader, uint16_t* out, uint16_t base);

// count non-decreasing 32-bit values as second differences (1 to 5 bytes
// each); *outCursor advances by count. Count 0 succeeds at once.
bool ExpandUnsignedDeltaDeltaVLEToDword(uint32_t** outCursor, ByteReader* reader, uint32_t count);

// The quaternion (x, y, z, w) of three angle codes, each 0..65535 across
// -pi..pi, rotating about x, then y, then z.
void MdlDecompAnglesToQuat(const uint16_t codes[3], float quat[4]);

// count rotation keys of three delta-coded angles each (the first key's
// deltas from 0), as quaternions in one hemisphere from key to key.
bool MdlDecompRotationKeys(ByteReader* reader, uint32_t count, float* quats);
