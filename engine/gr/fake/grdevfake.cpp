/*
 * Answers device queries from atomics that a test sets; window reads are counted even when the
 * device is set as missing and the answer is null.
 */
#include "engine/gr/fake/grdevfake.h"

#include <atomic>

namespace {

std::atomic<bool> s_exists;
std::atomic<void*> s_window;
std::atomic<uint32_t> s_windowReads;

}  // namespace

bool GrDeviceExists() {
    return s_exists;
}

void* GrDeviceGetWindow(HGrDevice) {
    ++s_windowReads;
    return s_exists ? s_window.load() : nullptr;
}

void GrDevFakeSet(bool exists, void* window) {
    s_exists = exists;
    s_window = window;
}

uint32_t GrDevFakeWindowReads() {
    return s_windowReads;
}

void GrDevFakeReset() {
    s_exists = false;
    s_window = nullptr;
    s_windowReads = 0;
}
