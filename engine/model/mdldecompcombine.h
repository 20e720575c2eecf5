// The combination of a packed model's skeleton with the animation files it
// names (chunk 3005): accepted files are recorded for the lineage chunk and
// their sequences and events merged with the model's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/services/riff.h"
#include "engine/model/mdldecompint.h"

constexpr uint32_t MDL_ANIM_LIST_CHUNK = 3005;

// Walks a full skeleton chunk, recording its header, events and sequences;
// false when it is not well formed.
bool MdlSkelWalk(const void* data, size_t size, MdlSkelInfo* info);

// Appends one info per accepted animation file named by the packed
// container (and, recursively, by theirs) and their names (each with its
// terminator) to names; infos[0] is the model's own, whose header gives the
// signatures and track count. Never fails; rejected files are logged.
// Answers the number of files combined.
uint32_t MdlCombineSkeletons(const char16_t* modelName, HRiff packed, std::vector<MdlSkelInfo>* infos,
                             std::vector<uint8_t>* names);

// The merged sequences and events of at least two infos; false (and
// nothing merged) when the merged events do not fit the byte-wide event
// indexes of a sequence.
bool MdlMergeSequences(const std::vector<MdlSkelInfo>& infos, std::vector<MdlSeq>* sequences,
                       std::vector<int32_t>* eventTimes, std::vector<uint8_t>* eventKinds);
