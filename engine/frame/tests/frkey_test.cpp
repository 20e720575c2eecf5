// Keyboard focus and keys as scripted input streams: precedence, remapping,
// the modal stack, key-up routing, characters and the input-method events.
#include <cstring>

#include "engine/frame/tests/frinput.h"
#include "tests/support/testlog.h"

namespace {

using Log = std::vector<std::string>;

// Three frames side by side, with the focus on E. Each test starts with an empty log, because
// SetUp takes out what creation and focusing wrote.
class FrameKeyTest : public FrameInputTest {
public:
    FrameId edit = 0, hot = 0, hot2 = 0;
    void SetUp() override {
        FrameInputTest::SetUp();
        edit = Make("E", 0, 10, 10, 100, 20);
        hot = Make("H", 0, 200, 10, 100, 20);
        hot2 = Make("G", 0, 400, 10, 100, 20);
        FrameSetFocus(edit);
        Take();
    }
};

// Who receives one key-down, and as which key.
struct RouteCase {
    const char* name;
    // Runs on a freshly built fixture, before the key is pressed.
    std::function<void(FrameKeyTest*)> setup;
    uint32_t key, mods;
    // An entry is the frame's name, a letter for the kind (d key-down, u key-up, c character, f
    // focus) and a value: "H:d36" is key 36 going down at H. An r marks a repeat. A w follows
    // key-ups that come from a real release and is missing when disabling a frame causes them.
    Log expected;
};

TEST_F(FrameKeyTest, KeyDownsGoByPrecedence) {
    // Changes one entry and writes the whole table back, so the other keys keep their mapping.
    auto remap = [](uint32_t from, uint32_t to) {
        uint32_t table[FRAME_KEYS];
        FrameGetKeyRemapTable(FRAME_KEYS, table);
        table[from] = to;
        FrameSetKeyRemapTable(FRAME_KEYS, table);
    };
    const RouteCase cases[] = {
        {"a function key registration beats the focus", [](FrameKeyTest* t) { FrameRegisterKey(t->hot, 36, 0); },
         36, 0, {"H:d36"}},
        {"a letter stays with the focus", [](FrameKeyTest* t) { FrameRegisterKey(t->hot, 65, 0); }, 65, 0, {"E:d65"}},
        {"priority beats the focus", [](FrameKeyTest* t) { FrameRegisterKey(t->hot, 65, FRAME_KEY_PRIORITY); }, 65,
         0, {"H:d65"}},
        {"of equal registrations the one drawn above wins",
         [](FrameKeyTest* t) {
             // A letter registration without priority loses to the focus, so the focus has to be
             // empty for the two registrations to compete.
             FrameSetFocus(0);
             FrameRegisterKey(t->hot2, 70, 0);
             FrameRegisterKey(t->hot, 70, 0);
             FrameSetLayer(FrameFromId(t->hot2), 1);
         },
         70, 0, {"G:d70"}},
        {"of equal depth the earlier registration",
         [](FrameKeyTest* t) {
             FrameSetFocus(0);
             // G registers first although H was created first, so the result shows registration
             // order and not creation order.
             FrameRegisterKey(t->hot2, 70, 0);
             FrameRegisterKey(t->hot, 70, 0);
         },
         70, 0, {"G:d70"}},
        {"a registration wanting Control misses a plain press",
         [](FrameKeyTest* t) { FrameRegisterKey(t->hot, 36, FRAME_KEY_CTRL); }, 36, 0, {"E:d36"}},
        {"a registration wanting Control takes Control and the key",
         [](FrameKeyTest* t) { FrameRegisterKey(t->hot, 36, FRAME_KEY_CTRL); }, 36, EVT_MOD_CONTROL, {"H:d36"}},
        {"any modifiers match", [](FrameKeyTest* t) { FrameRegisterKey(t->hot, 36, FRAME_KEY_ANY_MODIFIERS); }, 36,
         EVT_MOD_SHIFT | EVT_MOD_ALT, {"H:d36"}},
        {"a remapped key reaches its registration as the remapped key",
         [&](FrameKeyTest* t) {
             remap(65, 66);
             // Key 66 is a letter, so without priority the focus would take it and the remapping
             // would not show.
             FrameRegisterKey(t->hot, 66, FRAME_KEY_PRIORITY);
         },
         65, 0, {"H:d66"}},
        {"a remapped key without registration reaches the focus as the incoming key", [&](FrameKeyTest*) { remap(65, 66); },
         65, 0, {"E:d65"}},
        {"a hidden registration counts for nothing",
         [](FrameKeyTest* t) {
             FrameRegisterKey(t->hot, 36, 0);
             FrameStateChange(FrameFromId(t->hot), FRAME_STATE_HIDDEN, 0, 0);
         },
         36, 0, {"E:d36"}},
        {"a disabled focus still gets what no registration takes",
         [](FrameKeyTest* t) { FrameStateChange(FrameFromId(t->edit), FRAME_STATE_DISABLED, 0, 0); }, 65, 0,
         {"E:d65"}},
        {"a modal frame keeps keys from frames outside it",
         [](FrameKeyTest* t) {
             // H would take key 36 if the modal frame were not there. Creating that frame also
             // clears the focus, so E does not get the key either and the log stays empty.
             FrameRegisterKey(t->hot, 36, 0);
             FrameId modal = t->Make("M", 0, 600, 100, 100, 100, FRAME_STYLE_MODAL);
             FrameRegisterKey(modal, 37, 0);
             Take();
         },
         36, 0, {}},
        {"the focus outside a modal frame still gets its keys",
         [](FrameKeyTest* t) {
             t->Make("M", 0, 600, 100, 100, 100, FRAME_STYLE_MODAL);
             // Creating the modal frame took the focus from E, so it is set again afterwards.
             FrameSetFocus(t->edit);
             Take();
         },
         65, 0, {"E:d65"}},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture for each case, so registrations, remapping and focus do not leak
        // into the next. The calls stay paired with the SetUp and TearDown that the test framework
        // makes around the body.
        TearDown();
        SetUp();
        c.setup(this);
        // Drops what the case's setup logged, such as focus changes, leaving only the effect of
        // the key.
        Take();
        KeyDown(c.key, 0, c.mods);
        EXPECT_EQ(c.expected, Take());
    }
}

// A key-up follows the record made at key-down, both for the receiver and for the key's number.
// Neither the present focus nor a new lookup decides it.
TEST_F(FrameKeyTest, KeyUpsGoWhereTheKeyDownWent) {
    FrameRegisterKey(hot, 36, 0);
    uint32_t table[FRAME_KEYS];
    FrameGetKeyRemapTable(FRAME_KEYS, table);
    table[35] = 36;
    FrameSetKeyRemapTable(FRAME_KEYS, table);
    KeyDown(35);          // remapped: H gets 36
    FrameSetFocus(hot2);  // the focus moves meanwhile
    KeyUp(35);
    KeyUp(35);  // no key-down record left
    // The release of 35 arrives at H as 36 although G has the focus by then, and the second
    // release adds nothing.
    EXPECT_EQ((Log{"H:d36", "E:f0", "G:f1", "H:u36w"}), Take());
}

// The flag 0x4000 marks a repeat. A second press without it is dropped while the key counts as
// down; a repeat reaches a registration only if that asked for repeats, while the focus gets it
// anyway.
TEST_F(FrameKeyTest, ASecondFirstPressIsDroppedAndRepeatsNeedTheRepeatFlag) {
    FrameRegisterKey(hot, 36, 0);
    FrameRegisterKey(hot2, 37, FRAME_KEY_REPEAT);
    KeyDown(36);
    KeyDown(36);         // no key-up in between
    KeyDown(36, 0x4000);  // a repeat without the flag
    KeyDown(37);
    KeyDown(37, 0x4000);
    KeyDown(65);
    KeyDown(65, 0x4000);  // the focus takes repeats
    EXPECT_EQ((Log{"H:d36", "G:d37", "G:d37r", "E:d65", "E:d65r"}), Take());
}

// A character goes to an all-keys registration if there is one, otherwise to the focus, and then
// only while the focus holds a key that went down at it.
TEST_F(FrameKeyTest, CharactersGoToAllKeysRegistrationsOrAFocusHoldingAKey) {
    Char(u'a');  // the focus holds no key
    KeyDown(65);
    Char(u'a');
    KeyUp(65);
    EXPECT_EQ((Log{"E:d65", "E:c97", "E:u65w"}), Take());
    FrameRegisterKey(hot, 66, 0);
    KeyDown(66, 0, 0);  // no letter registration wins over the focus: E
    FrameRegisterKey(hot, 67, FRAME_KEY_PRIORITY);
    KeyDown(67);  // to H: the character of C is not the edit's
    // E lets go of its only key here. 67 is still down but belongs to H, so the 'c' that follows
    // reaches nobody.
    KeyUp(66);
    Char(u'c');
    KeyUp(67);
    // Changes the route of characters only: E still gets key 68, and though it holds that key the
    // 'd' (100) goes to G.
    FrameRegisterAllKeys(hot2, 0);
    KeyDown(68);
    Char(u'd');
    Char(u'd', 0x4000);  // a repeat without the flag reaches nobody
    EXPECT_EQ((Log{"E:d66", "H:d67", "E:u66w", "H:u67w", "E:d68", "G:c100"}), Take());
}

// Disabling a frame sends it a key-up for each key it holds, so it is not left believing the key
// is down. The physical key still counts as pressed until its real release.
TEST_F(FrameKeyTest, DisablingAFrameLetsGoOfItsKeys) {
    FrameRegisterKey(hot, 36, 0);
    KeyDown(36);
    FrameStateChange(FrameFromId(hot), FRAME_STATE_DISABLED, 0, 0);
    KeyDown(36);  // dropped until the real key-up
    // Logs nothing, as H already had its key-up when it was disabled. It does end the press, so
    // the next key-down counts as new.
    KeyUp(36);
    // The second argument sets state bits and the third clears them, so this enables H again.
    FrameStateChange(FrameFromId(hot), 0, FRAME_STATE_DISABLED, 0);
    KeyDown(36);
    EXPECT_EQ((Log{"H:d36", "H:u36", "H:d36"}), Take());
    // A disabled focus receives no characters.
    KeyDown(65);
    FrameStateChange(FrameFromId(edit), FRAME_STATE_DISABLED, 0, 0);
    // Being disabled does not stop key-downs to the focus, so E gets 66, but the 'b' after it is
    // lost.
    KeyDown(66);
    Char(u'b');
    EXPECT_EQ((Log{"E:d65", "E:u65", "E:d66"}), Take());
}

TEST_F(FrameKeyTest, ModalFramesSaveAndGiveBackTheFocus) {
    // Creating a modal frame remembers the focus, E, and clears it; destroying the modal frame
    // gives it back.
    FrameId modal = Make("M", 0, 600, 100, 100, 100, FRAME_STYLE_MODAL);
    EXPECT_EQ(0u, FrameGetFocus());
    FrameId inner = Make("I", modal, 10, 10, 20, 20);
    FrameSetFocus(inner);
    FrameObjectDestroy(FrameFromId(modal));
    EXPECT_EQ(edit, FrameGetFocus());
    // I loses the focus while it is torn down, past its classes' hearing.
    EXPECT_EQ((Log{"E:f0", "I:f1", "E:f1"}), Take());
    // The saved frame destroyed meanwhile: no focus afterwards.
    modal = Make("M", 0, 600, 100, 100, 100, FRAME_STYLE_MODAL);
    // E is the remembered frame, so when the modal frame goes there is nothing left to give the
    // focus to.
    FrameObjectDestroy(FrameFromId(edit));
    FrameObjectDestroy(FrameFromId(modal));
    EXPECT_EQ(0u, FrameGetFocus());
    // The saved frame hidden: the focus does not change.
    FrameSetFocus(hot);
    modal = Make("M", 0, 600, 100, 100, 100, FRAME_STYLE_MODAL);
    // H had already lost the focus to the modal frame. Being hidden it does not get it back, so
    // the focus stays empty.
    FrameStateChange(FrameFromId(hot), FRAME_STATE_HIDDEN, 0, 0);
    FrameObjectDestroy(FrameFromId(modal));
    EXPECT_EQ(0u, FrameGetFocus());
}

TEST_F(FrameKeyTest, AFocusHandlerChoosingAnotherFocusWins) {
    // The hook answers E's loss of focus by choosing G, while the outer call that wants H is still
    // running.
    Of(edit).hook = [&](uint32_t msg, uintptr_t first) {
        if (msg == FRAME_MSG_FOCUS && !first)
            FrameSetFocus(hot2);
    };
    FrameSetFocus(hot);
    EXPECT_EQ(hot2, FrameGetFocus());
    // H is missing: the outer change gives way to the nested one, so H never hears that it has the
    // focus.
    EXPECT_EQ((Log{"E:f0", "G:f1"}), Take());
    // Hiding the focus's parent takes the focus away.
    FrameStateChange(FrameFromId(hot2), FRAME_STATE_HIDDEN, 0, 0);
    EXPECT_EQ(0u, FrameGetFocus());
}

TEST_F(FrameKeyTest, EnumeratingTheRemapTableAndRegistrationsGoing) {
    uint32_t table[FRAME_KEYS];
    FrameGetKeyRemapTable(FRAME_KEYS, table);
    // 50 still maps to itself, so three incoming keys now lead to it.
    table[10] = 50;
    table[90] = 50;
    FrameSetKeyRemapTable(FRAME_KEYS, table);
    uint32_t index = 0, os = 0;
    std::vector<uint32_t> found;
    // index keeps the place between calls. Keys come in ascending order, and the call that finds
    // no more returns false and leaves os at 116.
    while (FrameEnumKeyMap(50, &index, &os))
        found.push_back(os);
    EXPECT_EQ((std::vector<uint32_t>{10, 50, 90}), found);
    EXPECT_EQ(116u, os);
    // Unregistering by flags, and all-keys registrations replaced.
    FrameRegisterKey(hot, 36, FRAME_KEY_CTRL);
    FrameRegisterKey(hot, 36, 0);
    // Only the registration with the same flags goes. The Control one stays: H takes Control and
    // 36, and the plain press falls to E.
    FrameUnregisterKey(hot, 36, 0);
    KeyDown(36, 0, EVT_MOD_CONTROL);
    KeyUp(36);
    KeyDown(36);
    EXPECT_EQ((Log{"H:d36", "H:u36w", "E:d36"}), Take());
    // Removes the remaining Control registration too, so the same press with Control now goes to
    // E.
    FrameClearKeys(hot);
    // Releases the plain press that E still holds; without this the next key-down would be dropped
    // as a second press.
    KeyUp(36);
    KeyDown(36, 0, EVT_MOD_CONTROL);
    EXPECT_EQ((Log{"E:u36w", "E:d36"}), Take());
}

TEST_F(FrameKeyTest, PayloadsTheHandlersCannotUseAreDroppedWithALogLine) {
    LogCapture capture;
    // 117 and 200 are beyond the keys the handlers accept, both for key-down and for key-up.
    KeyDown(117);
    KeyUp(200);
    EvtKeyData k{65, 0, 0};
    // Key 65 itself would be fine; the drop comes from the declared size of 8 bytes, less than the
    // payload needs.
    Dispatch(FrameKeyOnKeyDown, EVENT_KEY_DOWN, &k, 8);  // short
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(3u, s_logged.size());
}

// Input-method events: forwarded to an eligible focus; counts that do not
// fit the payload are dropped.
TEST_F(FrameKeyTest, CompositionEventsReachTheFocusWhenTheyHoldTogether) {
    std::vector<std::u16string> texts;
    std::vector<uint32_t> clauses;
    // Handlers send the message during Dispatch, so a growing texts is the sign of delivery.
    Of(edit).hook = [&](uint32_t msg, uintptr_t first) {
        if (msg != FRAME_MSG_IME_COMPOSITION)
            return;
        auto* m = reinterpret_cast<const FrameImeCompositionMsg*>(first);
        texts.emplace_back(m->text, m->textChars - 1);
        clauses.push_back(m->clauseCount);
    };
    // Builds a payload from its real counts, while the sizes written into the header are given
    // separately, so that a case can make them disagree.
    auto event = [](uint32_t textChars, uint32_t clauseCount, uint32_t declaredText, uint32_t declaredClauses,
                    uint32_t declaredTotal) {
        // Nine header words make 36 bytes, then 2 for each character and 12 for each clause: 3
        // characters and 1 clause give 36 + 6 + 12 = 54.
        std::vector<uint8_t> bytes(36 + textChars * 2 + clauseCount * 12);
        // The last four words are the clause count, the text bytes, the clause bytes and their
        // sum. For the 54 byte example, 1, 6, 12 and 18 agree.
        uint32_t w[9] = {0, 1, 1, 1, 0, clauseCount, declaredText, declaredClauses, declaredTotal};
        std::memcpy(bytes.data(), w, sizeof(w));
        // The last character stays zero as the terminator. Written as i + 1, the test also holds
        // for 0 characters, where textChars - 1 would wrap around.
        for (uint32_t i = 0; i + 1 < textChars; ++i)
            bytes[36 + i * 2] = 'x';
        return bytes;
    };
    struct Case {
        uint32_t chars, clauses, text, clauseBytes, total;
        // Dropped are text or clause bytes beyond the payload, a total that is not their sum, a
        // clause count that needs more bytes than declared (2 clauses in 12) and a text without
        // even its zero.
        bool delivered;
    } cases[] = {
        {3, 0, 6, 0, 6, true},       {3, 1, 6, 12, 18, true},  {3, 0, 8, 0, 8, false},
        {3, 1, 6, 24, 30, false},    {3, 0, 6, 0, 99, false},  {3, 2, 6, 12, 18, false},
        {0, 0, 0, 0, 0, false},
    };
    LogCapture capture;
    for (const Case& c : cases) {
        std::vector<uint8_t> e = event(c.chars, c.clauses, c.text, c.clauseBytes, c.total);
        size_t before = texts.size();
        Dispatch(FrameKeyOnImeComposition, EVENT_IME_COMPOSITION, e.data(), (uint32_t)e.size());
        EXPECT_EQ(c.delivered, texts.size() > before) << c.chars << "/" << c.clauses << "/" << c.total;
    }
    // The first two cases are the delivered ones, so index 0 is the plain text and index 1 the one
    // with a clause.
    EXPECT_EQ(u"xx", texts[0]);
    EXPECT_EQ(1u, clauses[1]);
}

// Candidate and reading events reach the focus only when what they count
// lies in the payload; a composition's text must end with its zero.
TEST_F(FrameKeyTest, CandidateReadingAndCompositionCountsMustFitThePayload) {
    std::vector<uint32_t> received;
    Of(edit).hook = [&](uint32_t msg, uintptr_t) {
        // The input state message has a number inside this range but is no input-method event, so
        // it is left out.
        if (msg >= FRAME_MSG_IME_CANDIDATE_CHANGE && msg <= FRAME_MSG_IME_COMPOSITION && msg != FRAME_MSG_INPUT_STATE)
            received.push_back(msg);
    };
    const uint32_t none = 0;
    struct Case {
        const char* name;
        EvtHandler handler;
        uint32_t id;
        // The 32-bit header. For candidates, words 1 and 6 both hold the count and word 7 the
        // string bytes: "ab" and "c" with their zeros are 5 units, so 10. A reading's last word is
        // its byte size, 8 for four units.
        std::vector<uint32_t> words;
        // The UTF-16 text that follows the header directly, with its zeros written out.
        std::vector<uint16_t> units;
        uint32_t message;  // 0: dropped
    } cases[] = {
        {"two candidates", FrameKeyOnImeCandidate, EVENT_IME_CANDIDATE_OPEN, {1, 2, 1, 0, 0, 9, 2, 10},
         {'a', 'b', 0, 'c', 0}, FRAME_MSG_IME_CANDIDATE_OPEN},
        {"a changed list", FrameKeyOnImeCandidate, EVENT_IME_CANDIDATE_CHANGE, {1, 1, 1, 0, 0, 9, 1, 4}, {'a', 0},
         FRAME_MSG_IME_CANDIDATE_CHANGE},
        {"no candidates", FrameKeyOnImeCandidate, EVENT_IME_CANDIDATE_OPEN, {1, 0, 1, 0, 0, 9, 0, 0}, {},
         FRAME_MSG_IME_CANDIDATE_OPEN},
        {"three candidates counted, two given", FrameKeyOnImeCandidate, EVENT_IME_CANDIDATE_OPEN,
         {1, 3, 1, 0, 0, 9, 3, 10}, {'a', 'b', 0, 'c', 0}, none},
        {"a candidate without its zero", FrameKeyOnImeCandidate, EVENT_IME_CANDIDATE_CHANGE, {1, 1, 1, 0, 0, 9, 1, 4},
         {'a', 'b'}, none},
        {"string bytes past the payload", FrameKeyOnImeCandidate, EVENT_IME_CANDIDATE_OPEN, {1, 1, 1, 0, 0, 9, 1, 8},
         {'a', 0}, none},
        {"a reading", FrameKeyOnImeReading, EVENT_IME_READING, {1, 2, (uint32_t)-1, 8}, {'x', 0, 'y', 0},
         FRAME_MSG_IME_READING},
        {"an empty reading closes it", FrameKeyOnImeReading, EVENT_IME_READING, {1, 0, (uint32_t)-1, 0}, {},
         FRAME_MSG_IME_READING_CLOSE},
        {"a reading counting more than it holds", FrameKeyOnImeReading, EVENT_IME_READING, {1, 3, (uint32_t)-1, 8},
         {'x', 0, 'y', 0}, none},
        {"a composition", FrameKeyOnImeComposition, EVENT_IME_COMPOSITION, {0, 1, 1, 1, 0, 0, 4, 0, 4}, {'x', 0},
         FRAME_MSG_IME_COMPOSITION},
        {"a composition whose text lacks its zero", FrameKeyOnImeComposition, EVENT_IME_COMPOSITION,
         {0, 1, 1, 1, 0, 0, 4, 0, 4}, {'x', 'y'}, none},
    };
    LogCapture capture;
    size_t dropped = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> payload(c.words.size() * 4 + c.units.size() * 2);
        std::memcpy(payload.data(), c.words.data(), c.words.size() * 4);
        // An empty vector's data may be null, which memcpy does not allow even for a size of zero.
        if (!c.units.empty())
            std::memcpy(payload.data() + c.words.size() * 4, c.units.data(), c.units.size() * 2);
        received.clear();
        Dispatch(c.handler, c.id, payload.data(), (uint32_t)payload.size());
        dropped += !c.message;
        EXPECT_EQ(c.message ? std::vector<uint32_t>{c.message} : std::vector<uint32_t>{}, received) << c.name;
    }
    // Five cases expect a drop, and the log must hold just as many lines, so delivered events must
    // not add any.
    EXPECT_EQ(dropped, s_logged.size());
}

}  // namespace
