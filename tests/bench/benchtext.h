// English-like plain text for benchmarks, made from a fixed word list and
// seed so every machine measures the same bytes: words drawn with a skewed
// (Zipf-like) frequency, sentences with commas and capitals, lines wrapped
// at 72 columns and paragraphs between blank lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace benchtext {

// Returns exactly the asked number of bytes, none for 0. With one seed, a shorter text is the
// beginning of a longer one, since the size decides only where generation stops.
inline std::vector<uint8_t> Make(size_t bytes, uint32_t seed = 0x5EED7E47) {
    // Order sets frequency: earlier words are drawn more often. Each word must start with a
    // lowercase ASCII letter for the capital below. Any edit changes the measured text.
    static const char* const words[] = {"the", "of", "and", "to", "a", "in", "that", "it", "was", "he", "for", "on",
        "is", "with", "as", "his", "they", "be", "at", "one", "have", "this", "from", "by", "had", "not", "but",
        "what", "all", "were", "when", "we", "there", "can", "an", "your", "which", "their", "said", "if", "do",
        "will", "each", "about", "how", "up", "out", "them", "then", "she", "many", "some", "so", "these", "would",
        "other", "into", "has", "more", "her", "two", "like", "him", "see", "time", "could", "no", "make", "than",
        "first", "been", "its", "who", "now", "people", "my", "made", "over", "did", "down", "only", "way", "find",
        "use", "may", "water", "long", "little", "very", "after", "words", "called", "just", "where", "most",
        "know", "river", "mountain", "village", "harbour", "winter", "lantern", "travellers", "market", "stone",
        "bridge", "ancient", "quietly", "remembered", "northern", "against", "beneath", "although", "together",
        "country", "evening", "morning", "answered", "questions", "garden", "kingdom", "forest", "shadow",
        "distant", "journey", "letters", "window", "silver", "narrow", "houses", "merchant", "soldiers",
        "carried", "brought", "wondered", "thought", "believed", "everything", "nothing", "himself", "herself",
        "through", "between", "another", "without", "because", "before", "always", "never", "perhaps",
        "afterwards", "understood", "particular", "difference", "government", "attention", "impossible",
        "necessary", "beautiful", "certainly", "discovered", "remained", "followed", "whispered", "returned"};
    constexpr uint32_t COUNT = sizeof(words) / sizeof(words[0]);
    uint64_t x = seed;
    auto next = [&x] {
        // A linear congruential step modulo 2^64. The upper 31 bits are returned because the low
        // bits of such a generator repeat after short periods.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(x >> 33);
    };
    // Skewed choice: the product of two uniform draws favours low indices.
    auto word = [&] { return words[(uint64_t)(next() % COUNT) * (next() % COUNT) / COUNT]; };

    std::string text;
    text.reserve(bytes + 128);
    size_t column = 0;
    auto put = [&](const std::string& w) {
        // The 1 is the joining space. At column 68 a three-letter word ends at 72 and stays; a
        // four-letter word moves to the next line.
        if (column && column + 1 + w.size() > 72) {
            text += '\n';
            column = 0;
        } else if (column) {
            text += ' ';
            ++column;
        }
        text += w;
        column += w.size();
    };
    while (text.size() < bytes) {
        // Gives 2 to 7 sentences of 4 to 21 words. Every draw advances the same generator, so
        // adding or removing one changes all text after it.
        const unsigned sentences = 2 + next() % 6;
        for (unsigned s = 0; s < sentences; ++s) {
            const unsigned length = 4 + next() % 18;
            for (unsigned i = 0; i < length; ++i) {
                std::string w = word();
                if (!i)
                    w[0] = (char)(w[0] - 'a' + 'A');
                // Punctuation joins the word before put, so it counts towards the line width. The
                // last word gets a full stop seven times in eight and no comma.
                if (i + 1 == length)
                    w += (next() % 8) ? "." : (next() % 2 ? "?" : "!");
                else if (next() % 9 == 0)
                    w += ',';
                put(w);
            }
        }
        text += "\n\n";
        // The next paragraph then starts without a leading space or an extra line break.
        column = 0;
    }
    // The loop finishes whole paragraphs and so overshoots; the cut may fall inside a word.
    text.resize(bytes);
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace benchtext
