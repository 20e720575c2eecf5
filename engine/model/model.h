// The model subsystem as the program's start-up, its shut-down and the
// download see it, with the names those callers know it by.
#pragma once

#include <cstdint>

// Whether unused model objects outlive the last model instance (until they
// expire) instead of going with it.
void ModelSetKeepUnused(uint32_t flag);
// Frees every cached model object that no instance holds.
void ModelShutdown();

// Start-up's name for the keep switch.
inline void ModelSetStartupOption(uint32_t value) {
    ModelSetKeepUnused(value);
}

// The download's form of MdlBloat: non-zero on success. Its 32-bit state
// cell holds a handle of the expansion's state between the two calls of a
// container of type 5, 0 when none is open.
uint32_t MdlDecompressFile(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* state);
