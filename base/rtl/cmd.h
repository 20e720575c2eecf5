// Table-driven parser of wide command lines: options introduced by "-" or
// "/", values after "=" or ":" or in the next token, run-together flags,
// quoted tokens and "@" response files.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"

// Low byte of a definition's flags: what kind of argument the row is.
constexpr uint32_t CMD_ARG_NAMED = 0;
constexpr uint32_t CMD_ARG_REQUIRED = 2;
constexpr uint32_t CMD_ARG_OPTIONAL = 1;  // any other non-zero low byte

constexpr uint32_t CMD_TYPE_MASK = 0xFF00;
constexpr uint32_t CMD_TYPE_FLAG = 0x000;
constexpr uint32_t CMD_TYPE_FLOAT = 0x100;
constexpr uint32_t CMD_TYPE_INT = 0x200;
constexpr uint32_t CMD_TYPE_STRING = 0x300;
constexpr uint32_t CMD_TYPE_UNSIGNED = 0x400;

constexpr uint32_t CMD_FLAG_DEFAULT_ON = 0x20000;
constexpr uint32_t CMD_FLAG_CASE_SENSITIVE = 0x1000000;

// Error codes handed to the error procedure.
enum {
    CMD_ERROR_INVALID_ARGUMENT = 0,
    CMD_ERROR_INVALID_FILE = 1,
    CMD_ERROR_INVALID_VALUE = 2,
    CMD_ERROR_TOO_FEW_ARGUMENTS = 3,
    CMD_ERROR_TOO_MANY_ARGUMENTS = 4,
};

struct CmdArgDef {
    uint32_t flags;
    const char16_t* name;  // null for positional arguments
    uint32_t id;
};

DECLARE_HANDLE(HCmdParser);

// Takes a token that no positional slot takes; true when accepted.
typedef bool (*FCmdUnknownArg)(const char16_t* token, void* param);
typedef void (*FCmdError)(const char16_t* message, unsigned code, const char16_t* text1,
                          const char16_t* text2, void* param);

HCmdParser CmdParserCreate(const CmdArgDef* defs, unsigned count);

// A null command line parses the process's own, without the program path.
bool CmdParse(HCmdParser parser, FCmdUnknownArg unknownProc, FCmdError errorProc,
              const char16_t* cmdLine, void* param);

// Bounds of a number row (signed or unsigned): a value outside them is
// reported as invalid and not taken. Without them, the type's own range.
void CmdSetRange(HCmdParser parser, uint32_t id, int64_t minValue, int64_t maxValue);

// The value word of the row with that id: a flag's 0 or 1, a number, a
// float's bits, or a pointer to the parser's copy of a string (valid until
// the parser is closed).
uintptr_t CmdGetValue(HCmdParser parser, uint32_t id);
