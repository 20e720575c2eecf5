// The facade's calls that cut-scenes and the character client make on a
// character's sequences, voice and sounds, and the name colour the
// interface asks for. All but the name colour do nothing for an agent
// without a character view.
#pragma once

#include <cstdint>

#include "engine/agent/agent.h"
#include "engine/sound/sndapi.h"

// A cut-scene's sequence by name hash as the character's animation 60
// (looping) or 59 (once), until ended: the variant picks among the model's
// sequences of the hash (0 at random). Answers the current animation's
// priority when that is above 768 (nothing plays), -1 when the model has no
// such sequence, else 0.
constexpr uint32_t AV_CHAR_SCENE_PRIORITY = 768;
int32_t AvCharPlaySequence(AgentId agent, uint32_t hash, uint32_t looping, uint32_t variant);
// Back to the dead pose, or to moving or standing, when a looping cut-scene
// sequence plays.
void AvCharEndSequence(AgentId agent);
// Overlay layers by hash: once (flag set) or once and held at its end.
void AvCharSequenceStart(AgentId agent, uint32_t hash, uint32_t flag);
void AvCharSequenceStop(AgentId agent, uint32_t hash);
// The layer's time in seconds (taken into its sequence's length).
void AvCharSequenceSetTime(AgentId agent, uint32_t hash, float seconds);
// The mouth follows the sound's loudness until it ends or is stopped.
void AvCharLipSyncStart(AgentId agent, HSound sound);
void AvCharLipSyncStop(AgentId agent);
// A sound file from the character, unless its last sound still plays.
void AvCharPlaySound(AgentId agent, const char16_t* fileName, uint32_t flags);
// The name colour (ARGB) into out, which is returned: for characters the
// interface shows; one without a view is a fatal assertion.
uint32_t* AvCharGetNameColor(uint32_t* out, AgentId agent, bool light);

// The cut-scene client's names for the same calls. An animation's offset is
// the variant; a sequence's value is the fraction of its length.
void AvCharAnimate(uint32_t agent, uint32_t animation, uint32_t loop, uint32_t offset);
void AvCharAnimateLoopEnd(uint32_t agent);
void AvCharSequencePlay(uint32_t agent, uint32_t sequence, uint32_t loop);
void AvCharSequenceSetValue(uint32_t agent, uint32_t sequence, float value);
void AvCharLipSyncAttach(uint32_t agent, HSound sound);
