// The agent view's character calls the records make.
#pragma once

#include <cstdint>

void AvCharResetDisplay(uint32_t agent);
void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
void AvCharSetModel(uint32_t agent, uint32_t classId);
void AvCharClearModel(uint32_t agent);
