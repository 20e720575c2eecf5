#include "base/rtl/cmd.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/os/oscmd.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"

namespace {

constexpr uint32_t CMD_KEY = HandleKey("cmd");
constexpr char16_t TOKEN_SEPARATORS[] = u" \"\t\r\n\x1A";
constexpr char16_t NAME_SEPARATORS[] = u" \"\t\r\n\x1A-/=:+";
constexpr char16_t UNICODE_BOM = 0xFEFF;
// Response files may name further response files; a file that names itself
// would otherwise recurse until the stack runs out.
constexpr unsigned MAX_RESPONSE_DEPTH = 8;
// Depth alone still lets ten names per file open 10^7 files over seven levels.
constexpr unsigned MAX_RESPONSE_FILES = 256;
// Texts quoted in a message are cut to this many characters.
constexpr unsigned MAX_SHOWN_CHARS = 48;

struct CmdArg {
    uint32_t flags;
    const char16_t* name;
    uint32_t id;
    uintptr_t value;
    char16_t* string;
    unsigned nameLen;
    bool given;
    bool ranged;
    int64_t minValue;
    int64_t maxValue;
};

unsigned ArgKind(uint32_t flags) { return flags & 0xFF; }
bool IsNamed(const CmdArg& arg) { return ArgKind(arg.flags) == CMD_ARG_NAMED; }
uint32_t ArgType(const CmdArg& arg) { return arg.flags & CMD_TYPE_MASK; }
uintptr_t FlagDefault(const CmdArg& arg) { return (arg.flags & CMD_FLAG_DEFAULT_ON) ? 1 : 0; }

bool IsNameSeparator(char16_t ch) {
    return ch && StrChr(NAME_SEPARATORS, ch) != nullptr;
}

// An argument may be a secret (a password): its copies are wiped before
// their memory goes back.
void WipeAndFree(char16_t* text) {
    if (text)
        MemWipe(text, (StrLen(text) + 1) * sizeof(char16_t));
    MemFree(text);
}

void WipeText(TArray<char16_t>* text) {
    if (text->Count())
        MemWipe(text->Ptr(), text->Count() * sizeof(char16_t));
}

class CCmdParser : public HandleObject {
public:
    TArray<CmdArg> m_args;
    TArray<unsigned> m_idIndex;     // row index + 1 by id; 0 = none
    TArray<unsigned> m_positional;  // required rows first, then optional
    unsigned m_required = 0;

    ~CCmdParser() override {
        for (unsigned i = 0; i < m_args.Count(); ++i)
            WipeAndFree(m_args[i].string);
    }

    CmdArg* Find(uint32_t id) {
        if (id < m_idIndex.Count()) {
            unsigned index = m_idIndex[id];
            return index ? &m_args[index - 1] : nullptr;
        }
        for (unsigned i = 0; i < m_args.Count(); ++i)
            if (m_args[i].id == id)
                return &m_args[i];
        return nullptr;
    }
};

// State of one parse, shared by the response files it reads.
struct ParseState {
    CCmdParser* parser;
    FCmdUnknownArg unknownProc;
    FCmdError errorProc;
    void* param;
    CmdArg* pending;  // option waiting for its value in the next token
    unsigned positionalUsed;
    unsigned depth;
    unsigned files;
    bool ok;
    bool stop;
    // What a message may show of the token at hand: a password's value, or
    // what follows it and may be more of it, is not shown.
    OsCmdShowState show;
    bool hideText;
};

// A text as a message shows it: an empty one says so, control characters
// become "?" and a long one is cut with its length given.
void ShowText(const char16_t* text, char16_t* out, unsigned chars) {
    unsigned len = StrLen(text);
    if (!len) {
        StrCopy(out, u"\"\" (empty)", chars);
        return;
    }
    unsigned shown = len > MAX_SHOWN_CHARS ? MAX_SHOWN_CHARS : len;
    unsigned n = 0;
    for (; n < shown && n + 1 < chars; ++n)
        out[n] = text[n] < 0x20 || text[n] == 0x7F ? u'?' : text[n];
    out[n] = 0;
    if (shown < len)
        StrPrintf(out + n, chars - n, u"... (%u characters)", len);
}

void ReportError(ParseState* s, unsigned code, const char16_t* text1, const char16_t* text2) {
    if (!s->errorProc)
        return;
    if (!text1)
        text1 = u"";
    if (!text2)
        text2 = u"";
    if (s->hideText) {
        text1 = code == CMD_ERROR_INVALID_VALUE ? text1 : u"*";
        text2 = u"*";
    }
    constexpr unsigned SHOWN = MAX_SHOWN_CHARS + 32;
    char16_t shown1[SHOWN];
    char16_t shown2[SHOWN];
    ShowText(text1, shown1, SHOWN);
    ShowText(text2, shown2, SHOWN);
    unsigned chars = 2 * SHOWN + 256;
    char16_t* message = (char16_t*)MEMALLOC(chars * sizeof(char16_t), 0);
    switch (code) {
        case CMD_ERROR_INVALID_ARGUMENT:
            StrPrintf(message, chars, u"Invalid argument: %s", shown1);
            break;
        case CMD_ERROR_INVALID_FILE:
            StrPrintf(message, chars, u"Invalid file: %s", shown1);
            break;
        case CMD_ERROR_INVALID_VALUE:
            StrPrintf(message, chars, u"Argument %s invalid value: %s", shown1, shown2);
            break;
        case CMD_ERROR_TOO_FEW_ARGUMENTS:
            StrPrintf(message, chars, u"Too few arguments");
            break;
        case CMD_ERROR_TOO_MANY_ARGUMENTS:
            StrPrintf(message, chars, u"Too many arguments: %s", shown1);
            break;
        default:
            ASSERT_SWITCH(errorCode);
    }
    s->errorProc(message, code, text1, text2, s->param);
    MemFree(message);
}

// Sets a row from text; a bad value is reported but does not fail the parse.
void SetValue(ParseState* s, CmdArg* arg, const char16_t* text) {
    arg->given = true;
    bool bad = false;
    switch (ArgType(*arg)) {
        case CMD_TYPE_FLAG:
            if (!text[0])
                arg->value = !FlagDefault(*arg);
            else if (text[0] == u'+' && !text[1])
                arg->value = 1;
            else if (text[0] == u'-' && !text[1])
                arg->value = 0;
            else
                bad = true;
            break;
        case CMD_TYPE_FLOAT: {
            const char16_t* end = text;
            float f = StrToFloat(text, &end);
            uint32_t bits;
            memcpy(&bits, &f, sizeof(bits));
            arg->value = bits;
            bad = end == text || *end;
            break;
        }
        case CMD_TYPE_INT:
        case CMD_TYPE_UNSIGNED: {
            // Out of the row's range the value is refused, never wrapped.
            const char16_t* end = text;
            int64_t number = StrToInt64(text, &end, 0);
            bool isInt = ArgType(*arg) == CMD_TYPE_INT;
            int64_t low = arg->ranged ? arg->minValue : isInt ? INT32_MIN : 0;
            int64_t high = arg->ranged ? arg->maxValue : isInt ? INT32_MAX : UINT32_MAX;
            bad = end == text || *end;
            if (number < low || number > high)
                bad = true;
            else if (end != text)
                arg->value = (uint32_t)number;
            break;
        }
        case CMD_TYPE_STRING:
            WipeAndFree(arg->string);
            arg->string = StrDup(text);
            arg->value = (uintptr_t)arg->string;
            break;
        default:
            ASSERT_SWITCH(argType);
    }
    if (bad)
        ReportError(s, CMD_ERROR_INVALID_VALUE, arg->name, text);
}

bool NameMatches(const CmdArg& arg, unsigned skip, const char16_t* text, unsigned textLen,
                 unsigned* matchLen) {
    if (arg.nameLen <= skip)
        return false;
    unsigned len = arg.nameLen - skip;
    if (len > textLen)
        return false;
    const char16_t* name = arg.name + skip;
    int cmp = (arg.flags & CMD_FLAG_CASE_SENSITIVE) ? StrCmp(name, text, len)
                                                    : StrCmpI(name, text, len);
    if (cmp)
        return false;
    *matchLen = len;
    return true;
}

// The row whose remaining name (after `skip` characters) is the longest
// prefix of the text; an exact match wins at once, a later row wins a tie.
// With a previous row, only rows that share exactly `skip` leading
// characters with it take part.
CmdArg* MatchName(CCmdParser* parser, const CmdArg* previous, unsigned skip,
                  const char16_t* text, unsigned textLen, unsigned* matchLen) {
    CmdArg* best = nullptr;
    unsigned bestLen = 0;
    for (unsigned i = 0; i < parser->m_args.Count(); ++i) {
        CmdArg& arg = parser->m_args[i];
        if (!IsNamed(arg))
            continue;
        if (previous) {
            if (arg.nameLen < skip || previous->nameLen < skip)
                continue;
            bool caseSensitive = (arg.flags & CMD_FLAG_CASE_SENSITIVE) != 0;
            if (caseSensitive ? StrCmp(arg.name, previous->name, skip)
                              : StrCmpI(arg.name, previous->name, skip))
                continue;
        }
        unsigned len;
        if (!NameMatches(arg, skip, text, textLen, &len))
            continue;
        if (len == textLen) {
            *matchLen = len;
            return &arg;
        }
        if (len >= bestLen) {
            best = &arg;
            bestLen = len;
        }
    }
    *matchLen = bestLen;
    return best;
}

// Matches the leftover of a run-together flag: first against rows sharing the
// whole previous name, then one character fewer, down to sharing nothing.
CmdArg* MatchLeftover(CCmdParser* parser, const CmdArg* previous, const char16_t* text,
                      unsigned textLen, unsigned* matchLen) {
    for (unsigned skip = previous->nameLen + 1; skip-- > 0;) {
        if (CmdArg* arg = MatchName(parser, previous, skip, text, textLen, matchLen))
            return arg;
    }
    return nullptr;
}

// Parses an option token (after its "-" or "/"); false when a name part
// matched no row.
bool ParseOptions(ParseState* s, const char16_t* p) {
    for (;;) {
        while (*p && IsNameSeparator(*p))
            ++p;
        if (!*p)
            return true;
        const char16_t* part = p;
        while (*p && !IsNameSeparator(*p))
            ++p;
        unsigned partLen = (unsigned)(p - part);

        unsigned matchLen;
        CmdArg* arg = MatchName(s->parser, nullptr, 0, part, partLen, &matchLen);
        if (!arg) {
            TArray<char16_t> text;
            text.Append(part, partLen);
            text.Add(0);
            ReportError(s, CMD_ERROR_INVALID_ARGUMENT, text.Ptr(), nullptr);
            return false;
        }
        const char16_t* rest = part + arg->nameLen;
        while (ArgType(*arg) == CMD_TYPE_FLAG && rest < p) {
            SetValue(s, arg, u"");
            unsigned leftLen = (unsigned)(p - rest);
            CmdArg* next = MatchLeftover(s->parser, arg, rest, leftLen, &matchLen);
            if (!next) {
                TArray<char16_t> text;
                text.Append(rest, leftLen);
                text.Add(0);
                ReportError(s, CMD_ERROR_INVALID_ARGUMENT, text.Ptr(), nullptr);
                return false;
            }
            rest += matchLen;
            arg = next;
        }

        if (*p == u'=' || *p == u':') {
            SetValue(s, arg, p + 1);
            return true;
        }
        if (ArgType(*arg) != CMD_TYPE_FLAG) {
            if (rest < p) {
                TArray<char16_t> value;
                value.Append(rest, (unsigned)(p - rest));
                value.Add(0);
                SetValue(s, arg, value.Ptr());
                WipeText(&value);
            } else {
                s->pending = arg;
            }
            continue;
        }
        if (*p == u'+' || *p == u'-') {
            SetValue(s, arg, *p == u'+' ? u"+" : u"-");
            ++p;
        } else {
            SetValue(s, arg, u"");
        }
    }
}

void ParseLine(ParseState* s, const char16_t* line);

// Reads a UTF-16 little-endian file whole; an odd last byte is dropped.
bool ReadResponseFile(const char16_t* fileName, TArray<char16_t>* text) {
    // The archive is not open while the command line is read; a name that
    // spells a file id is no response file.
    if (ExtractArchiveFileId(fileName, nullptr))
        return false;
    HFile file = FileOpen(fileName, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
    // Whole units only: an odd last byte is not text.
    uint32_t start = text->Count();
    text->SetCount(start + bytes / 2);
    ByteReader(data, bytes).Utf16(text->Ptr() + start, bytes / 2);
    FileUnlock(file, data);
    HandleClose(file);
    return true;
}

void ParseResponseFile(ParseState* s, const char16_t* fileName) {
    if (s->depth >= MAX_RESPONSE_DEPTH || s->files >= MAX_RESPONSE_FILES) {
        LogMsgW(LOG_ERROR, s->depth >= MAX_RESPONSE_DEPTH
                               ? u"Command line: response files nested too deep at %s"
                               : u"Command line: too many response files at %s",
                fileName);
        ReportError(s, CMD_ERROR_INVALID_FILE, fileName, nullptr);
        s->ok = false;
        s->stop = true;
        return;
    }
    ++s->files;
    TArray<char16_t> text;
    if (!ReadResponseFile(fileName, &text) || !text.Count() || text[0] != UNICODE_BOM) {
        ReportError(s, CMD_ERROR_INVALID_FILE, fileName, nullptr);
        s->ok = false;
        s->stop = true;
        return;
    }
    text.Add(0);
    ++s->depth;
    ParseLine(s, text.Ptr() + 1);
    --s->depth;
}

void ParseToken(ParseState* s, const char16_t* token) {
    if (s->pending) {
        CmdArg* arg = s->pending;
        s->pending = nullptr;
        SetValue(s, arg, token);
        return;
    }
    if (token[0] == u'-' || token[0] == u'/') {
        if (ParseOptions(s, token + 1))
            return;
        s->ok = false;
        s->pending = nullptr;
    } else if (token[0] == u'@') {
        ParseResponseFile(s, token + 1);
        return;
    }
    CCmdParser* parser = s->parser;
    if (s->positionalUsed < parser->m_positional.Count()) {
        CmdArg* arg = &parser->m_args[parser->m_positional[s->positionalUsed++]];
        SetValue(s, arg, token);
        return;
    }
    if (s->unknownProc && s->unknownProc(token, s->param))
        return;
    ReportError(s, CMD_ERROR_TOO_MANY_ARGUMENTS, token, nullptr);
    s->ok = false;
    s->stop = true;
}

// Whether messages about the token must not show it: it is (or holds) the
// password's value, or follows it.
bool HideToken(ParseState* s, const char16_t* token) {
    const OsCmdShowState before = s->show;
    TArray<char> narrow;
    narrow.SetCount(OsStrNarrowBytes(token) + 1);
    OsStrToNarrow(narrow.Ptr(), token, narrow.Count());
    std::string shown = OsCmdShownArgument(narrow.Ptr(), &s->show);
    const bool hide = before != OS_CMD_SHOW_PLAIN || StrCmpA(shown.c_str(), narrow.Ptr());
    MemWipe(narrow.Ptr(), narrow.Count());
    if (!shown.empty())
        MemWipe(shown.data(), shown.size());
    return hide;
}

void ParseLine(ParseState* s, const char16_t* line) {
    const char16_t* pos = line;
    for (;;) {
        TArray<char16_t> token;
        if (!StrGetTokenArray(&pos, &token, TOKEN_SEPARATORS))
            return;
        s->hideText = HideToken(s, token.Ptr());
        ParseToken(s, token.Ptr());
        s->hideText = false;
        WipeText(&token);
        if (s->stop)
            return;
    }
}

// The process's command line without the program path and the blanks after it.
const char16_t* SkipProgramPath(const char16_t* line) {
    char16_t path[1];
    StrGetToken(&line, path, 0, TOKEN_SEPARATORS);
    while (*line == u' ' || *line == u'\t')
        ++line;
    return line;
}

CCmdParser* Lookup(HCmdParser handle) {
    CCmdParser* parser = static_cast<CCmdParser*>(HandleLookup(handle, CMD_KEY));
    ASSERTMSG(parser, "ptr");
    return parser;
}

}  // namespace

HCmdParser CmdParserCreate(const CmdArgDef* defs, unsigned count) {
    CCmdParser* parser = new CCmdParser;
    uint32_t maxId = 0;
    for (unsigned loop = 0; loop < count; ++loop) {
        bool flagged = ArgKind(defs[loop].flags) == CMD_ARG_NAMED;
        ASSERTMSG(flagged || !defs[loop].name, "flagged || !def[loop].name");
        switch (defs[loop].flags & CMD_TYPE_MASK) {
            case CMD_TYPE_FLAG:
            case CMD_TYPE_FLOAT:
            case CMD_TYPE_INT:
            case CMD_TYPE_STRING:
            case CMD_TYPE_UNSIGNED:
                break;
            default:
                ASSERT_SWITCH(argType);
        }
        CmdArg arg = {};
        arg.flags = defs[loop].flags;
        arg.name = defs[loop].name;
        arg.id = defs[loop].id;
        arg.nameLen = arg.name ? StrLen(arg.name) : 0;
        if ((arg.flags & CMD_TYPE_MASK) == CMD_TYPE_FLAG)
            arg.value = FlagDefault(arg);
        else if ((arg.flags & CMD_TYPE_MASK) == CMD_TYPE_STRING) {
            arg.string = StrDup(u"");
            arg.value = (uintptr_t)arg.string;
        }
        parser->m_args.Add(arg);
        if (arg.id > maxId)
            maxId = arg.id;
    }

    unsigned indexCount = count ? (maxId + 1 < 2 * count ? maxId + 1 : 2 * count) : 0;
    parser->m_idIndex.SetCount(indexCount);
    for (unsigned i = 0; i < indexCount; ++i)
        parser->m_idIndex[i] = 0;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t id = parser->m_args[i].id;
        if (id < indexCount && !parser->m_idIndex[id])
            parser->m_idIndex[id] = i + 1;
    }

    for (unsigned i = 0; i < count; ++i)
        if (ArgKind(parser->m_args[i].flags) == CMD_ARG_REQUIRED)
            parser->m_positional.Add(i);
    parser->m_required = parser->m_positional.Count();
    for (unsigned i = 0; i < count; ++i) {
        unsigned kind = ArgKind(parser->m_args[i].flags);
        if (kind != CMD_ARG_NAMED && kind != CMD_ARG_REQUIRED)
            parser->m_positional.Add(i);
    }

    return (HCmdParser)HandleCreate(parser, "HCmdParser", CMD_KEY, nullptr, nullptr);
}

bool CmdParse(HCmdParser handle, FCmdUnknownArg unknownProc, FCmdError errorProc,
              const char16_t* cmdLine, void* param) {
    ParseState s = {};
    s.parser = Lookup(handle);
    s.unknownProc = unknownProc;
    s.errorProc = errorProc;
    s.param = param;
    s.ok = true;
    if (!cmdLine) {
        cmdLine = SkipProgramPath(OsGetCommandLine());
        // An argument the process line could not carry fails the parse
        // rather than going missing.
        if (const char16_t* lost = OsGetCommandLineLostArgument()) {
            ReportError(&s, CMD_ERROR_INVALID_ARGUMENT, lost, nullptr);
            s.ok = false;
        }
    }
    ParseLine(&s, cmdLine);
    if (s.stop)
        return false;
    if (s.pending) {
        // An option at the end of the line that never got its value.
        ReportError(&s, CMD_ERROR_INVALID_VALUE, s.pending->name, u"");
    }
    if (s.positionalUsed < s.parser->m_required) {
        ReportError(&s, CMD_ERROR_TOO_FEW_ARGUMENTS, nullptr, nullptr);
        s.ok = false;
    }
    return s.ok;
}

void CmdSetRange(HCmdParser handle, uint32_t id, int64_t minValue, int64_t maxValue) {
    CmdArg* arg = Lookup(handle)->Find(id);
    ASSERTMSG(arg, "arg");
    ASSERT(minValue <= maxValue);
    if (!arg)
        return;
    ASSERT(ArgType(*arg) == CMD_TYPE_INT || ArgType(*arg) == CMD_TYPE_UNSIGNED);
    arg->ranged = true;
    arg->minValue = minValue;
    arg->maxValue = maxValue;
}

uintptr_t CmdGetValue(HCmdParser handle, uint32_t id) {
    CmdArg* arg = Lookup(handle)->Find(id);
    ASSERTMSG(arg, "arg");
    return arg->value;
}
