// The manifests' data (constmanifestdata.cpp, written by tools/mkmanifests.py).
#pragma once

#include <cstdint>

extern const uint32_t s_manifest0[4711];
extern const uint32_t s_manifest1[3659];
extern const uint32_t s_manifest2[109];
