// The pickers' order built for a given operating-system language, for the
// module's start-up and its tests.
#pragma once

#include "lang/langapi.h"

void LangEnumFill(LanguageId osLanguage);
