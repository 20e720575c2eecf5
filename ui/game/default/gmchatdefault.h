// The chat window's neighbours as the program has them. Template codes do
// not decode until the account's templates land: quoted codes stay text.
#pragma once

#include "ui/game/gmchat.h"

void GmChatServicesInstallDefault();
