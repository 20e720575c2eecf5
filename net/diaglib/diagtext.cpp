/*
 * Gathers output from several threads in one string and shapes text for the log. A mutex guards
 * the string. Printf formats outside the lock and adds its result by a single Append, so lines
 * from two threads do not mix.
 */
#include <cstdarg>
#include <cstdio>

#include "net/diaglib/diagint.h"

void DiagText::Append(const char* text, size_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_text.append(text, bytes);
}

void DiagText::Append(const char* text) {
    Append(text, std::char_traits<char>::length(text));
}

void DiagText::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    int bytes = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (bytes > 0) {
        // One byte more for vsnprintf's terminator, which is not appended.
        std::string line((size_t)bytes + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, again);
        Append(line.data(), (size_t)bytes);
    }
    va_end(again);
}

// Leaves the text empty, unlike Copy.
std::string DiagText::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::string text;
    text.swap(m_text);
    return text;
}

std::string DiagText::Copy() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_text;
}

// The end tag is searched from behind the six characters of the start tag, so "</body><body>" is
// invalid.
std::string DiagBodyText(const std::string& reply) {
    size_t open = reply.find("<body>");
    size_t close = open == std::string::npos ? open : reply.find("</body>", open + 6);
    if (close == std::string::npos)
        return "Invalid http response\n";
    return reply.substr(open + 6, close - open - 6) + "\n\n";
}

// Existing '\r' are dropped first, so "a\r\nb" does not get a second one.
std::string DiagLogFileBytes(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            bytes += "\r\n";
        else if (c != '\r' && c != '\0')
            bytes += c;
    }
    return bytes;
}
