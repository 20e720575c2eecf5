// Start-up runs in child processes: each child starts the program's start-up
// over the stand-ins with a command line and a set-up of its own, in a
// folder of its own, and writes what the stand-ins saw to files there that
// the parent reads (and hands to Python).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct StartRun {
    int status = -1;        // exit status, 128 + signal when killed
    std::string err;        // the standard error stream
    std::vector<std::string> log;             // stand-in lines, in order
    std::map<std::string, std::string> facts; // "key value" lines
    std::string folder;
};

// Runs start-up in a child with the arguments; setUp runs in the child first
// (ids of strings without an option, stand-in answers); the child quits with
// SIGTERM a short while after the root frame is made.
StartRun RunStart(const std::vector<std::string>& args, const std::function<void(const std::string&)>& setUp = {});

// A new empty folder under the test home.
std::string StartTempFolder(const std::string& name);
std::u16string StartWide(const std::string& text);
std::string StartNarrow(const std::u16string& text);
// Index of the first log line containing the text at or after `from`, or -1.
int StartFind(const StartRun& run, const std::string& text, int from = 0);
// Runs python3 on the script with the arguments; its output, and the exit
// status in *status.
std::string StartPython(const std::string& script, const std::vector<std::string>& args, int* status);
