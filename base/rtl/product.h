// The product's identity.
#pragma once

#include <cstdint>

// Declares accessors for fixed identity values, callable without any setup.
const char16_t* ProductGetCode();
const char16_t* ProductGetShortName();
const char16_t* ProductGetName();
uint32_t ProductGetId();
uint32_t ProductGetBuild();
