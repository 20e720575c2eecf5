// Password and territory rules of the account and district code.
#pragma once

#include <cstdint>

constexpr int32_t GM_TERRITORY_INTERNATIONAL = -2;

bool GmPasswordIsLongEnough(const char16_t* password);
// Whether a player of territory a may meet one of territory b.
bool GmTerritoriesCompatible(int32_t a, int32_t b);
// The district language a territory offers for the wanted language (0,
// English, when it offers no such language).
uint32_t GmTerritoryGetLanguage(int32_t territory, uint32_t language);
// The district languages of a territory.
const uint32_t* GmTerritoryGetLanguages(int32_t territory, uint32_t* count);
