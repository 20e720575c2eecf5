// The deck builder's services as the program has them: the character,
// account and mission clients, the skill and profession tables, the sealed
// decks, the preferences and the chat.
#pragma once

#include "ui/game/gmdeckbuilder.h"

const GmDeckBuilderServices& GmDeckBuilderServicesDefault();
void GmDeckBuilderServicesInstallDefault();
