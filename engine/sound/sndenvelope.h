// Envelopes: keys {value, time ms} in ascending time, read as a line through
// them while time passes; a sound's volume, pitch or pan follows one.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlassert.h"

template <typename T>
class TSndEnvelope {
public:
    struct Key {
        T value;
        uint32_t time;
    };

    // Scripts add keys in loops; beyond this many they are refused, or a
    // script that never plays would grow its envelope without end.
    static constexpr size_t MAX_KEYS = 256;

    // A key earlier than the last is refused; a first key after time 0 is
    // preceded by the same value at 0.
    bool Add(T value, uint32_t time) {
        if (!m_keys.empty() && time < m_keys.back().time)
            return false;
        if (m_keys.size() + (m_keys.empty() && time ? 2 : 1) > MAX_KEYS)
            return false;
        if (m_keys.empty() && time)
            m_keys.push_back(Key{value, 0});
        m_keys.push_back(Key{value, time});
        return true;
    }

    // The value after dt more milliseconds.
    T Evaluate(uint32_t dt) {
        ASSERTMSG(!m_keys.empty(), "m_keys.Count()");
        m_elapsed += dt;
        while (m_index + 1 < m_keys.size() && m_elapsed >= m_keys[m_index + 1].time)
            ++m_index;
        if (m_index + 1 >= m_keys.size())
            return m_keys[m_index].value;
        const Key& a = m_keys[m_index];
        const Key& b = m_keys[m_index + 1];
        const double f = (double)(m_elapsed - a.time) / (double)(b.time - a.time);
        return (T)((double)a.value + f * ((double)b.value - (double)a.value));
    }

    bool AtEnd() const { return m_index + 1 >= m_keys.size(); }
    bool Empty() const { return m_keys.empty(); }
    void Clear() {
        m_keys.clear();
        m_index = 0;
        m_elapsed = 0;
    }

private:
    std::vector<Key> m_keys;
    size_t m_index = 0;
    uint32_t m_elapsed = 0;
};
