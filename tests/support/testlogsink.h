// The log lines of every thread, as "severity:text", kept while the capture
// is installed (the sink of tests whose code logs from the socket, lookup
// and timer threads).
#pragma once

#include <string>
#include <vector>

bool LogCaptureAllInstall();
void LogCaptureAllRemove();
void LogCaptureAllClear();
std::vector<std::string> LogCaptureAllLines();
// Lines equal to the line, and lines that contain the text.
int LogCaptureAllCount(const std::string& line);
int LogCaptureAllContaining(const std::string& text);
