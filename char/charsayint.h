// Handlers of the stats, chat and vendor window messages; each answers
// false for ids it does not handle.
#pragma once

#include <cstdint>

#include "base/rtl/byteio.h"

bool CharStatMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes);
bool CharChatMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes);
bool CharVendorMsgHandle(uint32_t id, const uint8_t* record, uint32_t bytes);

// Logs a count beyond its field's maximum.
void LogCount(uint32_t id, uint32_t count, uint32_t max);

// A text field of a record, copied out terminated even when the server
// filled every unit.
template <uint32_t UNITS>
class CharMsgText {
public:
    explicit CharMsgText(ByteReader* reader) {
        for (uint32_t i = 0; i < UNITS; ++i)
            m_units[i] = (char16_t)reader->U16();
        m_units[UNITS] = 0;
    }
    const char16_t* Get() const { return m_units; }

private:
    char16_t m_units[UNITS + 1];
};

// The values of a count and its array field of MAX elements; a count
// beyond MAX is logged and reads as none.
template <uint32_t MAX>
class CharMsgValues {
public:
    CharMsgValues(ByteReader* reader, uint32_t id) {
        m_count = reader->U32();
        for (uint32_t& value : m_values)
            value = reader->U32();
        if (m_count > MAX) {
            LogCount(id, m_count, MAX);
            m_count = 0;
        }
    }
    uint32_t Count() const { return m_count; }
    const uint32_t* Values() const { return m_values; }

private:
    uint32_t m_count;
    uint32_t m_values[MAX];
};
