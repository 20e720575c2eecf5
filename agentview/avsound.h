// The agent views' sounds: hits by weapon sound class and armour struck,
// footsteps by ground tile and step class, armour rustle, projectile
// arrivals and the sounds a model names under a key. All are 3D sounds
// named by archive file id; the controlled character's are local.
#pragma once

#include <cstdint>

#include "engine/model/mdlinst.h"
#include "engine/sound/sndapi.h"

constexpr uint32_t SOUND_EFFECTS = 1;
constexpr uint32_t AV_SOUND_MODEL_KEYS = 6;
constexpr uint32_t AV_FOOTSTEP_KEYS = 240;

void AvSoundInitialize();
void AvSoundShutdown();

// One of the model's sound files under the key, or null.
const char16_t* AvSoundPickModelSound(HModel model, uint32_t key);
void AvSoundPlayHit(HModel attacker, uint32_t soundClass, uint32_t armorBits, const float position[3], float volume,
                    bool flagA, bool flagB, bool local);
void AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t stepClass, uint32_t tileType,
                         const float position[3], bool local);
void AvSoundPlayArmor(uint32_t kind, uint32_t armorFlags, const float position[3], bool local);
void AvSoundPlayProjectileArrival(float flightSeconds, const float start[3], const float target[3], bool local);
HSound AvSoundPlayModelSound(HModel model, uint32_t index, const float position[3], bool local);
void AvSoundPlayScriptedHit(uint32_t soundClass, uint32_t armorBits, uint32_t outcome, const float position[3],
                            bool local);
void AvSoundPlayEffect(uint32_t effect, const float position[3], bool local);
HSound AvSoundPlay3d(const char16_t* file, const float position[3], bool local);
uint32_t AvSoundGetItemClass(uint32_t itemType);

// The model sound key of a footstep, 0 outside the table. Tile type 1 and
// tile types 2 and 12 (which share theirs) carry the models' keys; for the
// other tile types the keys are placeholders that the world's models use:
// base 0x3634EAA8 + (tile type - 2) x 0x100000. Within a tile type each step
// class adds 0x211 and the second foot 0x8A. The key is read by its index
// 20 x (tile - 1) + 2 x (step - 1) + foot alone.
uint32_t AvSoundFootstepKey(uint32_t tileType, uint32_t stepClass, uint32_t foot);
// The hit sound file id of a class and one armour bit, 0 for none.
uint32_t AvSoundHitFileId(uint32_t soundClass, uint32_t armorBit);
