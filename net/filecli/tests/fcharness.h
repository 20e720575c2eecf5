// What the file client's tests and benchmarks share: an event context that
// only the caller runs, the worker threads for the archive's I/O, a clock
// that moves when the caller moves it, the server names on loopback, and
// archive files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/rtl/file.h"

// Makes the context and starts the workers; `sockets` (when given) replaces
// the platform's socket slots.
void FcHarnessSetUp(const IoApi* sockets);
void FcHarnessTearDown();

uint32_t TestNow();
void AdvanceClock(uint32_t ms);
// Runs the function as the context's own code.
void InContext(const std::function<void()>& fn);
// The context's quit, as the file client hears of it.
void QuitClientContext();
// Completions and notify posts the context has received so far.
const std::vector<uint32_t>& Completions();
const std::vector<uint32_t>& NotifyPosts();
bool Completed(uint32_t sequence);
void ClearCompletions();

// "File1" to "File12" resolve to 127.0.0.2 to 127.0.0.13.
void MapServerNames();

// An archive file, opened for reading and writing (retried while the host
// file of one just closed lets go) and made the default archive.
HArchive OpenArchiveFile(const std::string& path);
// Closes it and waits until its last transfers are done.
bool CloseArchiveFile(HArchive archive, const std::string& path);
// Archive file 1 as the settings profile with "File"/"ClientPort" and a
// second setting.
void WritePortProfile(CIoObject* archive, uint32_t port);
