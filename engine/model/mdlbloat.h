// The expansion of a packed model file (archive stream 0) into the full form
// (stream 2), the collision form (stream 11) and, for container type 5, the
// model's user-interface image (stream 1) and impostor (stream 12).
#pragma once

#include <cstdint>

#include "base/services/riff.h"

struct MdlBloatState;

// Expands the packed bytes of the file id. With a null state one call does
// it all; with a state the first call (*state null) writes streams 2 and 11
// and, for type 5, keeps the state for a second call that writes streams 1
// and 12. *state is null again whenever the state is freed. False when a
// chunk failed to convert (nothing is stored for streams 2 and 11 then, so
// a later load expands again) or a stream could not be opened for writing;
// a container of another type is left alone (true).
bool MdlBloat(uint32_t fileId, const void* packedData, uint32_t packedSize, MdlBloatState** state);

// Writes streams 1 and 12 of a file id from its packed stream 0, for the
// user interface's textures before the model itself is loaded.
bool IMdlDecompUnpackUiImpostor(uint32_t fileId);

// Converts every chunk of the packed container into the full and collision
// containers; true when each one converted. name is the file's path.
bool IMdlDecompFile(const char16_t* name, HRiff packed, HRiff full, HRiff collision);

// The checksum a failure report gives of a packed chunk's bytes.
uint32_t MdlDecompChecksum(const void* data, uint32_t size);
