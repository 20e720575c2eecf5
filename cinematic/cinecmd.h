// The table of cinematic statement kinds: for each statement byte of a
// script, the list of fields that the statement holds, in the order the
// script data carries them. A list is a word 0, then entries {target field,
// encoding, unused word}, ended by an entry with target field 24.
#pragma once

#include <cstdint>

constexpr uint32_t CINE_STATEMENTS = 95;

// Encodings of a field.
constexpr uint32_t CINE_ENC_U8 = 0;
constexpr uint32_t CINE_ENC_U16 = 1;
constexpr uint32_t CINE_ENC_U32 = 2;
constexpr uint32_t CINE_ENC_TEXT = 3;
constexpr uint32_t CINE_ENC_U32B = 4;

// Target fields with a meaning of their own.
constexpr uint32_t CINE_FIELD_GROUP_TOKEN = 23;
constexpr uint32_t CINE_FIELD_END = 24;

// The statement's list, or null for a byte that names no statement
// (every byte of 95 or more included): script bytes reach this.
const uint32_t* CineCommandGet(uint32_t statement);
// The program's own look-up: the statement must be below CINE_STATEMENTS.
const uint32_t* CineStatementGetParams(uint32_t statement);
