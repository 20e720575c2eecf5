// A recording back end for the graphics core's tests. It stands behind
// interface 1, keeps every buffer it is handed, reads the records back field
// by field, answers as scripted, and does what the core relies on a back end
// to do (fill enumeration answers, call the capture conversion, read graph
// descriptions and mark what it holds through the up-calls).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/gr/ddi.h"

struct RecRecord {
    uint32_t type = 0;
    uint32_t size = 0;
    uint32_t offset = 0;  // in its buffer
    // Fields by name, in record order; addresses as their values, floats as
    // their bits.
    std::vector<std::pair<std::string, uint64_t>> fields;
    // Variable parts: planes, prefetch words, graph values.
    std::vector<uint32_t> words;
    std::vector<RecRecord> inner;  // a draw batch's records
    std::string text;

    uint64_t Field(const std::string& name) const;
    float Float(const std::string& name) const;
};

struct RecCall {
    uint32_t deviceIndex = 0;
    std::vector<uint8_t> bytes;
    std::vector<RecRecord> records;
    uint32_t result = 0;
};

struct RecAdapter {
    std::u16string name;
    uint32_t flags = 0;
    uint32_t info = 0;
    std::vector<std::vector<uint32_t>> modes;  // width, height, colour bits, refresh
};

class RecBackend {
public:
    RecBackend();
    ~RecBackend();
    RecBackend(const RecBackend&) = delete;
    RecBackend& operator=(const RecBackend&) = delete;

    std::vector<RecCall> calls;
    // The answer to one record; 0 unless a test says otherwise.
    std::function<uint32_t(uint32_t deviceIndex, const RecRecord& record)> answer;
    // Runs inside the execution of each record, as up-calls would.
    std::function<void(uint32_t deviceIndex, const RecRecord& record)> during;
    std::vector<RecAdapter> adapters;
    void* window = (void*)0x5150;
    // What the capture conversion receives: null bits mean no readable
    // back buffer.
    const void* captureBits = nullptr;
    uint32_t captureFormat = 0;
    Coord2u captureSize = {0, 0};
    uint32_t capturePitch = 0;
    // Graph descriptions read from the up-calls, by device and graph id.
    std::map<std::pair<uint32_t, uint32_t>, std::u16string> graphTitles;
    std::set<std::pair<uint32_t, uint32_t>> graphsIgnored;

    const DdiUpcalls* Upcalls(uint32_t deviceIndex) const;
    // All records handed over since the last Clear, in order.
    std::vector<RecRecord> Records() const;
    std::vector<uint32_t> Types() const;
    void Clear() { calls.clear(); }
    // The records as text, one line per record, the way the independent
    // decoder writes them.
    std::string Text() const;
    // What the independent decoder reads from every buffer seen (empty
    // when it fails).
    std::string Decoded() const;
    // Runs the independent decoder over every buffer seen and compares.
    void CheckWithDecoder() const;

    static uint32_t Execute(uint32_t deviceIndex, uint32_t bytes, const void* records);

private:
    uint32_t Run(uint32_t deviceIndex, const uint8_t* record, const RecRecord& parsed);

    std::vector<RecCall> m_all;
    std::map<uint32_t, const DdiUpcalls*> m_upcalls;
    DdiExecuteProc m_previous;
};

// Parses a buffer of records; a malformed buffer fails the test.
std::vector<RecRecord> RecParse(const uint8_t* bytes, uint32_t size);
