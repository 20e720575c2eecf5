// What the rest of the program does with a model instance besides creating
// it: links, attach points, header values, textures, alpha, layers,
// collision layers, placement and the frame's animation. Every call looks
// its handle up; calls that need content give their neutral value on an
// instance that is not loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/model/mdlinst.h"

// Linking.
uint32_t ModelLink(HModel parent, uint32_t attachKey, HModel child, uint32_t linkFlags);
void ModelUnlink(HModel parent, uint32_t attachKey, HModel child);

// Attach points and header values.
void ModelFindAttachPoints(HModel model, uint32_t attachKey, TArray<Coord3f>* positions, TArray<Coord3f>* directions);
void ModelGetAttachKeys(HModel model, TArray<uint32_t>* keys);
uint32_t ModelGetMarkerPoint(HModel model, uint32_t kind, Coord3f* pointOut, float* radiusOut);
uint32_t ModelGetAttachId(HModel model);
void ModelGetBoundingCylinder(HModel model, uint32_t slot, float* radius, float* top, float* bottom);
uint32_t ModelGetFileFlags(HModel model);
uint32_t ModelGetSkeletonFlags(HModel model);
float ModelGetFileScale(HModel model);
void ModelGetFileName(HModel model, uint32_t size, char16_t* buffer);
uint32_t ModelIsLoaded(HModel model);
uint32_t ModelHasPosedAttachPoints(HModel model);
void ModelGetSoundFiles(HModel model, uint32_t sequenceIndex, TArray<const char16_t*>* files);

// Textures, alpha and display.
void ModelGetTexture(HModel model, uint32_t blitTexId, HGrTexture* blitOut, HGrTexture* sourceOut);
void ModelSetBlitTexture(HModel model, uint32_t blitTexId, HGrTexture texture);
void ModelRestoreBlitTexture(HModel model, uint32_t blitTexId);
void ModelAddTextureId(HModel model, uint32_t id);
void ModelRemoveTextureId(HModel model, uint32_t id);
void ModelSetTargetAlpha(HModel model, uint32_t targetAlpha);
void ModelSetAlphaValue(HModel model, uint32_t value, uint32_t isTarget);
void ModelApplyMaterials(HModel model);
void ModelSetShaderParam(HModel model, uint32_t index, const float value[4]);
// Material display mode 0 (as built), 1 (tinted by mip level) or 2 (flat,
// coloured by complexity); 0 for another mode.
uint32_t ModelSetMaterialDisplay(HModel model, uint32_t mode);
void ModelSetLayer(HModel model, uint32_t layer);
void ModelSetImpostorDistance(HModel model, float distance);
float ModelGetImpostorDistance(HModel model);

// Collision layers, counted from 1, in the world space of the world
// stack's top.
uint32_t ModelCollideLayer(HModel model, const Coord3f* point, uint32_t layer, float radius, HGrGeoset* geosetInOut,
                           uint32_t* checksumInOut, uint32_t* changedOut);
uint32_t ModelRayTestLayers(HModel model, const Coord3f* origin, const Coord3f* direction, float radius,
                            float* distanceInOut, uint32_t* layerOut);
uint32_t ModelGetLayerHeight(HModel model, const Coord3f* point, uint32_t layer, float radius, float* heightOut);
uint32_t ModelGetCollisionLayerCount(HModel model);

// Placement and the frame.
void ModelSetPosition(HModel model, const float position[3], const float forward[3], const float up[3]);
void ModelSetPositionForward(HModel model, const float position[3], const float forward[3]);
void ModelSetTranslation(HModel model, const float position[3]);
void ModelSetScale(HModel model, float scale);
float ModelGetScale(HModel model);
void ModelAnimate(HModel model, float seconds, std::vector<HGrModel>* queue, uint32_t animateFlags);
void ModelPlaySequence(HModel model, uint32_t sequenceIndex, uint32_t playFlags);
void ModelPlayAnim(HModel model, uint32_t animationId, uint32_t playFlags);

// Sequences, blends and layers of the instance's skeleton.
void ModelBlendSequence(HModel model, uint32_t sequenceIndex, float startTime, float blendTime, float rampIn,
                        float rampOut, float blendRatio);
void ModelAddAnimLayer(HModel model, uint32_t animationId, float weight, uint32_t playFlags);
void ModelSetAnimLayerPhase(HModel model, uint32_t animationId, float phase);
void ModelRemoveAnimLayer(HModel model, uint32_t animationId);
void ModelSetAnimLayerWeight(HModel model, uint32_t animationId, float weight);
// An animation variable of the instance by name hash; 0 until set.
void ModelSetAnimFlag(HModel model, uint32_t nameHash, uint32_t value);
uint32_t ModelGetAnimFlag(HModel model, uint32_t nameHash);
void ModelFindSequences(HModel model, uint32_t animationId, uint32_t* countOut, uint32_t* startOut);
void ModelGetSequenceInfo(HModel model, uint32_t sequenceIndex, ModelSequenceInfo* data);
std::vector<ModelSequenceEvent> ModelGetSequenceEvents(HModel model, uint32_t sequenceIndex);
void ModelGetSequenceIds(HModel model, std::vector<uint32_t>* ids);

// Effects: stops the particle emitters of the model and its linked models
// (stopping: the meshes hide too) and answers the longest life left to their
// particles; sets a sound-script variable on every sound the model plays now
// and later.
float ModelStopEffects(HModel model, bool stopping);
void ModelSetSoundVar(HModel model, uint32_t variableId, int32_t value);
// The cloth weight and rigidness every model's cloth steps with; 0 keeps
// each cloth's own.
void ModelSetClothOverrides(float weight, uint32_t rigidness);

// The instance's graphics model (tests, debug display).
HGrModel ModelGetGrModel(HModel model);
