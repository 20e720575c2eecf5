// Sequence fallbacks and the small utilities the agent views share:
// sequence keys by stance letter, angle wrapping and the cylinder ray test.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/model/mdlinst.h"

constexpr uint32_t SEQ_FALLBACKS = 2;
constexpr uint32_t AV_SEQ_NONE = 0xFFFFFFFFu;
constexpr uint32_t AV_STANCES = 12;

// Letter index of a stance letter a..z.
uint32_t AvSeqLetterIndex(char letter);
// The model's key of a sequence hash in a stance letter.
uint32_t AvSeqKey(uint32_t hash, char letter);
// Letter and order of stances tried for a stance class 0..11.
char AvSeqStanceLetter(uint32_t stance);
const uint8_t* AvSeqStanceOrder(uint32_t stance);

// Attempt 0 answers the hash; 1 and 2 its fallbacks; AV_SEQ_NONE when the
// hash has no row or the row no such fallback.
uint32_t AvSeqGetFallback(uint32_t hash, uint32_t attempt);

struct AvSeqModelFallback {
    uint32_t key;
    uint32_t fallback;
};
// The last-resort sequences the model module is handed: one per stance
// letter of every row that has one.
const std::vector<AvSeqModelFallback>& AvSeqModelFallbacks();
// Hands that list to the model module; later calls do nothing, as the model
// module takes it only once.
void AvSeqRegisterModelFallbacks();

void AvWrapAngle(float* angle);

// A ray against the upright cylinder around (cx, cy) from z0 to z1; on a hit
// nearer than *nearest, *nearest becomes the entry distance and 1 is returned.
uint32_t AvIntersectCylinder(const float centre[2], float radius, float z0, float z1, const float origin[3],
                             const float direction[3], float* nearest);

// Sequence look-ups on a model. AvSeqGetIndex: the sequence of a hash, -1
// when the model has none; with several variants, variant v > 0 picks
// (v - 1) modulo their count and 0 a random one.
int32_t AvSeqGetIndex(HModel model, uint32_t hash, uint32_t variant);
// Seconds; 1 for no sequence (-1).
float AvSeqGetLength(HModel model, int32_t sequence);
// Time of the sequence's first trigger of the kind; +infinity for none.
float AvSeqGetTriggerTime(HModel model, int32_t sequence, uint32_t kind);
// The model's first attach point with the key: 1, or 0 and (0, 0, 0).
uint32_t AvGetAttachPoint(HModel model, uint32_t key, Coord3f* point);
// The first n points with the key, only when there are at least n.
uint32_t AvGetAttachPoints(HModel model, uint32_t key, uint32_t n, Coord3f* points);
void AvUtilShutdown();

// Formats into 256 characters and logs at the severity.
void AvLog(int severity, const char16_t* format, ...);
// The same formatted text as the literal of the coded log line (string
// 1864) after the coded text, logged once it is decoded in the current
// language; an invalid coded text logs the formatted text alone.
void AvLogCoded(int severity, const char16_t* coded, const char16_t* format, ...);
