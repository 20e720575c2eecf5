// The command line as a user or a shortcut hands it over: the input holds the
// argument vector and up to three response files, separated by the line
// "\n@@\n". The arguments are zero-separated; the files are written as they
// stand (a UTF-16 byte-order mark first, or not) and named 1, 2 and 3 in the
// current folder, so "@1" reads the first. Checks: the rebuilt line splits
// back into every argument it can carry; the parse ends; messages are short;
// numbers stay within their rows' bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/oscmd.h"
#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/cmd.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void Quiet(int, const char16_t*) {}

const CmdArgDef OPTIONS[] = {
    {CMD_TYPE_FLAG, u"windowed", 1},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"mute", 2},
    {CMD_TYPE_UNSIGNED, u"port", 3},
    {CMD_TYPE_STRING, u"password", 4},
    {CMD_TYPE_FLAG, u"sndasio", 5},
    {CMD_TYPE_FLAG, u"sndfastbuf", 6},
    {CMD_TYPE_FLOAT, u"scale", 7},
    {CMD_TYPE_INT, u"offset", 8},
    {CMD_TYPE_UNSIGNED, u"fps", 9},
    {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 10},
};

void OnError(const char16_t* message, unsigned code, const char16_t*, const char16_t*, void*) {
    CHECK(code <= CMD_ERROR_TOO_MANY_ARGUMENTS);
    CHECK(StrLen(message) < 200);
}

std::vector<std::string> SplitOn(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The response files live in a folder of their own, entered for each
    // input only: the fuzzer's corpus folders are named relative to where it
    // was started.
    static std::string home, work;
    if (work.empty()) {
        LogSinkInstall(Quiet);
        char dir[] = "/tmp/tqcmdfuzzXXXXXX";
        CHECK(mkdtemp(dir));
        work = dir;
        char* cwd = getcwd(nullptr, 0);
        CHECK(cwd);
        home = cwd;
        free(cwd);
    }
    if (size > 8192)
        return 0;
    CHECK(chdir(work.c_str()) == 0);
    std::vector<std::string> parts = SplitOn(std::string((const char*)data, size), "\n@@\n");
    for (size_t i = 1; i <= 3; ++i) {
        std::string name = std::to_string(i);
        if (i < parts.size()) {
            FILE* f = fopen(name.c_str(), "wb");
            CHECK(f);
            fwrite(parts[i].data(), 1, parts[i].size(), f);
            fclose(f);
        } else {
            unlink(name.c_str());
        }
    }

    std::vector<std::string> args = SplitOn(parts[0], std::string(1, '\0'));
    if (args.size() > 32)
        args.resize(32);
    std::vector<const char*> argv = {"Tq"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    OsSetCommandLine((int)argv.size(), argv.data());

    // The line splits back into the arguments; one it cannot carry is named
    // and stands as an empty token in its place.
    const char16_t* line = OsGetCommandLine();
    bool lost = false;
    for (const char* arg : argv) {
        TArray<char16_t> token;
        CHECK(StrGetTokenArray(&line, &token, u" \"\t\r\n\x1A"));
        std::vector<char16_t> wide(std::string(arg).size() + 1);
        OsStrToWide(wide.data(), arg, (unsigned)wide.size());
        if (std::string(arg).find('"') != std::string::npos) {
            CHECK(!token[0]);
            lost |= arg != argv[0];
        } else {
            CHECK(StrCmp(token.Ptr(), wide.data()) == 0);
        }
    }
    TArray<char16_t> rest;
    CHECK(!StrGetTokenArray(&line, &rest, u" \"\t\r\n\x1A"));
    CHECK(lost == (OsGetCommandLineLostArgument() != nullptr));

    HCmdParser parser = CmdParserCreate(OPTIONS, sizeof(OPTIONS) / sizeof(OPTIONS[0]));
    CmdSetRange(parser, 3, 0, 65535);
    CmdSetRange(parser, 8, -100, 100);
    bool ok = CmdParse(parser, nullptr, OnError, nullptr, nullptr);
    CHECK(!lost || !ok);
    CHECK(CmdGetValue(parser, 3) <= 65535);
    int32_t offset = (int32_t)(uint32_t)CmdGetValue(parser, 8);
    CHECK(offset >= -100 && offset <= 100);
    CHECK(CmdGetValue(parser, 1) <= 1 && CmdGetValue(parser, 2) <= 1);
    HandleClose(parser);
    CHECK(chdir(home.c_str()) == 0);
    return 0;
}
