// Model files warmed up ahead of use: the full stream of an archive model is
// opened without waiting, and once its content is in memory a model instance
// is made from it and kept, so that the files and their cached objects are
// ready when the caller asks for the model. At most 32 finished entries stay
// beyond those still being read.
#pragma once

#include <cstdint>

constexpr uint32_t MODEL_PRELOAD_KEEP = 32;

// Makes the instance an entry keeps (a handle, closed with HandleClose), from
// the archive name of the file; none set (the program's case) makes a
// model instance at the origin.
using ModelPreloadCreateProc = void* (*)(const char16_t* fileName);
void ModelPreloadSetCreator(ModelPreloadCreateProc create);

// 1 when the model need not or cannot be preloaded or is ready, 0 while its
// file is still being read.
uint32_t ModelPreload(const char16_t* fileName);
// Finishes entries whose content has arrived and trims the finished ones to
// 32, least recently asked first.
void ModelPreloadUpdate();
// Destroys every entry.
void ModelPreloadShutdown();
uint32_t ModelPreloadCount();
