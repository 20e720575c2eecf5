/*
 * Turns the preferences of the account or of a character into a blob for the server, and applies
 * such a blob to the store. A blob is a two-byte version followed by sections, each a letter, a
 * length and a body. Saving walks a location's rows, builds the blob and sends it if it is within
 * the size limit. Loading first brings an older blob up to the current version, then passes one
 * shared reader from section to section. The write and read functions mirror each other field by
 * field, so a layout change on one side needs the same change on the other.
 */
#include "pref/prdata.h"

#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/services/bitio.h"
#include "char/charpref.h"
#include "net/gamelib/gccompat.h"
#include "pref/prapiint.h"
#include "pref/prdataint.h"

namespace {

constexpr uint32_t STRING_UNITS_WRITTEN = PREF_STRING_CHARS - 1;  // with the terminator
// Indexed by a two-bit code in the blob, so there is no room for a fifth width, and the order of
// these four is part of the format.
constexpr uint32_t WIDTH_BITS[4] = {4, 8, 16, 32};

// Keeps the low 8 bits, which PutPair counts on for negative margins: -5 is 0xFFFB there, goes out
// as 0xFB and is read back as a signed byte.
void PutU8(TArray<uint8_t>* blob, uint32_t value) {
    blob->Add((uint8_t)value);
}

// Low byte first: 0x1234 goes out as 34 12. ByteStoreU16 and ByteLoadU16 patch and read fields
// written here, so the orders must agree.
void PutU16(TArray<uint8_t>* blob, uint32_t value) {
    blob->Add((uint8_t)value);
    blob->Add((uint8_t)(value >> 8));
}

// The letter and a length patched in by EndSection.
uint32_t BeginSection(TArray<uint8_t>* blob, uint8_t letter) {
    PutU8(blob, letter);
    uint32_t at = blob->Count();
    PutU16(blob, 0);
    return at;
}

// Takes an offset, not a pointer, since the blob may have moved while it grew. The length leaves
// out its own two bytes: a character's strings section, which has no strings, is the letter and a
// length of 0.
void EndSection(TArray<uint8_t>* blob, uint32_t at) {
    uint32_t length = blob->Count() - at - 2;
    ASSERT(length <= 0xFFFF);
    ByteStoreU16(blob->Ptr() + at, (uint16_t)length);
}

void SetBit(uint8_t* mask, uint32_t bit) {
    mask[bit / 8] |= (uint8_t)(1u << (bit % 8));
}

bool TestBit(const uint8_t* mask, uint32_t bit) {
    return mask[bit / 8] & (1u << (bit % 8));
}

// A mask's size: whole 32-bit words up to the highest key; none without keys.
uint32_t MaskBytes(const TArray<uint32_t>& keys) {
    uint32_t highest = 0;
    for (uint32_t key : keys)
        highest = key > highest ? key : highest;
    // With a highest key of 40, 40 / 32 is 1, so the mask has two words, 8 bytes. No keys needs
    // its own case because highest is 0 for key 0 as well, which takes 4 bytes.
    return keys.Count() ? 4 * (highest / 32 + 1) : 0;
}

// Appends a mask of n bytes with the keys' bits; answers its offset.
uint32_t PutMask(TArray<uint8_t>* blob, uint32_t n, const TArray<uint32_t>& keys) {
    ASSERT(n <= 0xFF);
    uint32_t at = blob->Count();
    blob->SetCount(at + n);
    blob->ZeroRange(at, n);
    for (uint32_t key : keys)
        SetBit(blob->Ptr() + at, key);
    return at;
}

// Writes two masks of the same length: which flags the section covers, and which of those are on.
// With only the second, the reader could not tell a flag that is off from one the blob does not
// cover.
void WriteFlags(uint32_t location, TArray<uint8_t>* blob) {
    uint32_t section = BeginSection(blob, PREF_SECTION_FLAGS);
    TArray<uint32_t> present, set;
    PrefFlagRow row;
    for (uint32_t pref = 0; PrefNextFlag(location, &pref, &row); ++pref) {
        present.Add(row.key);
        if (PrefGetFlag(pref))
            set.Add(row.key);
    }
    uint32_t n = MaskBytes(present);
    PutU8(blob, n);
    PutMask(blob, n, present);
    PutMask(blob, n, set);
    EndSection(blob, section);
}

// Writes only bindings that differ from the defaults, 4 bytes for each. The count stands before
// the entries, so they are counted in a loop of their own, and both loops must use the same test.
void WriteKeys(TArray<uint8_t>* blob) {
    uint32_t section = BeginSection(blob, PREF_SECTION_KEYS);
    const uint32_t* keys = PrefGetKeys();
    const uint32_t* defaults = ConstKeyGetDefaultBindings();
    uint32_t count = 0;
    for (uint32_t i = 0; i < KEYS; ++i)
        count += keys[i] != defaults[i];
    PutU16(blob, count);
    for (const uint32_t* keyPtr = keys; keyPtr != keys + KEYS; ++keyPtr) {
        if (*keyPtr == defaults[keyPtr - keys])
            continue;
        ASSERTMSG((keyPtr - keys) <= (uint16_t)-1, "(keyPtr - keys) <= (word)-1");
        ASSERTMSG(*keyPtr <= (uint16_t)-1, "*keyPtr <= (word)-1");
        PutU16(blob, (uint32_t)(keyPtr - keys));
        PutU16(blob, *keyPtr);
    }
    EndSection(blob, section);
}

// Strings go out without keys, so the reader matches them to rows by position. An empty text still
// writes a count of 1 and its terminator; a text of 300 characters writes 254 of them and a count
// of 255.
void WriteStrings(uint32_t location, TArray<uint8_t>* blob) {
    uint32_t section = BeginSection(blob, PREF_SECTION_STRINGS);
    PrefStringRow row;
    for (uint32_t pref = 0; PrefNextString(location, &pref, &row); ++pref) {
        const char16_t* text = PrefGetString(pref);
        // A count byte holds at most 255 units: a longer text loses its end.
        uint32_t chars = StrLen(text);
        if (chars > STRING_UNITS_WRITTEN - 1)
            chars = STRING_UNITS_WRITTEN - 1;
        PutU8(blob, chars + 1);
        for (uint32_t i = 0; i < chars; ++i)
            PutU16(blob, text[i]);
        PutU16(blob, 0);
    }
    EndSection(blob, section);
}

// The narrowest width code the value fits, counting its significant bits
// (zero has one).
uint32_t WidthCode(uint32_t value) {
    uint32_t bits = 1;
    while (bits < 32 && (value >> bits))
        ++bits;
    // 7 has three significant bits and goes out in 4; 8 has four and goes out in 8; 128 has eight
    // and goes out in 16. The reader takes the width from the code, so these limits affect the
    // size and not the format.
    return bits < 4 ? 0 : bits < 8 ? 1 : bits < 16 ? 2 : 3;
}

void WriteValues(uint32_t location, TArray<uint8_t>* blob) {
    uint32_t section = BeginSection(blob, PREF_SECTION_VALUES);
    TArray<uint32_t> keys;
    PrefValueRow row;
    for (uint32_t pref = 0; PrefNextValue(location, &pref, &row); ++pref)
        keys.Add(row.key);
    uint32_t n = MaskBytes(keys);
    PutU8(blob, n);
    uint32_t mask = PutMask(blob, n, keys);
    TArray<uint8_t> stream;
    BitWriter writer;
    BitWriterInit(&writer, &stream);
    // Values go out by ascending key, not by id, because the mask is all the reader has to tell
    // which value comes next.
    for (uint32_t key = 0; key < 8 * n; ++key) {
        uint32_t pref;
        if (!TestBit(blob->Ptr() + mask, key) || !PrefFindValue(key, &pref, nullptr))
            continue;
        uint32_t stored = PrefGetValueStored(pref);
        uint32_t code = WidthCode(stored);
        BitWriterWrite(&writer, 2, code);
        BitWriterWrite(&writer, WIDTH_BITS[code], stored);
    }
    // The last value may end inside a byte, so the flush has to come before the append or its
    // final bits could be missing from the blob.
    BitWriterFlush(&writer);
    blob->Append(stream.Ptr(), stream.Count());
    EndSection(blob, section);
}

// One pair of margins: {i16 p, u16 q}, or {i8 p, u8 q} when short. Only the
// low 16 bits count, so the margins are added and subtracted unsigned: far
// apart, they would overflow 32 signed bits.
bool PutPair(TArray<uint8_t>* pairs, int32_t nearMargin, int32_t farMargin, bool nearAnchored, bool farAnchored) {
    const uint32_t near = (uint32_t)nearMargin, far = (uint32_t)farMargin;
    uint16_t p, q;
    // Near anchored with margins 10 and 210, p is 10 and q is 200. Far anchored with 210 and 10, p
    // is again 10 and q 200. With no anchor, 100 and 50 give p 100 and the sum, 150, as q. An axis
    // with both anchors takes the first branch, and ReadPair must test in the same order to undo
    // this.
    if (nearAnchored) {
        p = (uint16_t)near;
        q = (uint16_t)(far - near);
    } else if (farAnchored) {
        p = (uint16_t)far;
        q = (uint16_t)(near - far);
    } else {
        p = (uint16_t)near;
        q = (uint16_t)(far + near);
    }
    // Near anchored margins of 50 and 20 make q -30, which is written as 0, so both margins come
    // back as 50.
    if ((int16_t)q < 0)
        q = 0;
    int32_t magnitude = (int16_t)p < 0 ? -(int32_t)(int16_t)p : (int16_t)p;
    bool isShort = q < 255 && magnitude < 127;
    if (isShort) {
        PutU8(pairs, p);
        PutU8(pairs, q);
    } else {
        PutU16(pairs, p);
        PutU16(pairs, q);
    }
    return isShort;
}

void PutWindow(const PrefWindow& record, TArray<uint8_t>* blob) {
    uint8_t b = 0;
    if (record.flags & PREF_WINDOW_VISIBLE)
        b |= PREF_ENTRY_VISIBLE;
    if (record.flags & PREF_WINDOW_ANCHOR_LEFT)
        b |= PREF_ENTRY_ANCHOR_LEFT;
    if (record.flags & PREF_WINDOW_ANCHOR_TOP)
        b |= PREF_ENTRY_ANCHOR_TOP;
    if (record.flags & PREF_WINDOW_ANCHOR_RIGHT)
        b |= PREF_ENTRY_ANCHOR_RIGHT;
    if (record.flags & PREF_WINDOW_ANCHOR_BOTTOM)
        b |= PREF_ENTRY_ANCHOR_BOTTOM;
    if (record.flags & PREF_WINDOW_DEFAULT)
        b |= PREF_ENTRY_DEFAULT;
    // The pairs are built in a buffer of their own because the entry byte stands before them, yet
    // its two short bits are known only afterwards. The axes shrink independently, so an entry
    // takes 5 to 9 bytes.
    TArray<uint8_t> pairs;
    if (PutPair(&pairs, PrefRoundMargin(record.left), PrefRoundMargin(record.right),
                record.flags & PREF_WINDOW_ANCHOR_LEFT, record.flags & PREF_WINDOW_ANCHOR_RIGHT))
        b |= PREF_ENTRY_SHORT_X;
    if (PutPair(&pairs, PrefRoundMargin(record.top), PrefRoundMargin(record.bottom),
                record.flags & PREF_WINDOW_ANCHOR_TOP, record.flags & PREF_WINDOW_ANCHOR_BOTTOM))
        b |= PREF_ENTRY_SHORT_Y;
    PutU8(blob, b);
    blob->Append(pairs.Ptr(), pairs.Count());
}

// Windows in their default record are left out: the reader starts from the
// defaults. Every other window is written, its default placement with it.
bool WindowWritten(uint32_t pref) {
    return !PrefIsWindowDefault(pref);
}

void WriteWindows(uint32_t location, TArray<uint8_t>* blob) {
    uint32_t section = BeginSection(blob, PREF_SECTION_WINDOWS);
    TArray<uint32_t> keys;
    PrefWindowRow row;
    for (uint32_t pref = 0; PrefNextWindow(location, &pref, &row); ++pref) {
        if (WindowWritten(pref))
            keys.Add(row.key);
    }
    uint32_t n = MaskBytes(keys);
    PutU8(blob, n);
    // Kept as an offset because PutWindow makes the blob grow inside the loop, and a pointer to
    // the mask could go stale.
    uint32_t mask = PutMask(blob, n, keys);
    for (uint32_t key = 0; key < 8 * n; ++key) {
        uint32_t pref;
        if (!TestBit(blob->Ptr() + mask, key) || !PrefFindWindow(key, &pref, nullptr))
            continue;
        PrefWindow record;
        PrefGetWindow(pref, &record);
        PutWindow(record, blob);
    }
    EndSection(blob, section);
}

// Readers: each reads its section's layout from the rest of the blob and
// answers false on a fault, which ends the parse.

bool ReadFlags(uint32_t location, ByteReader* reader) {
    uint32_t n = reader->U8();
    const uint8_t* present = reader->Take(n);
    const uint8_t* set = reader->Take(n);
    if (reader->Failed())
        return false;
    for (uint32_t key = 0; key < 8 * n; ++key) {
        uint32_t pref;
        PrefFlagRow row;
        // A key without a row, or with a row in another location, is passed over. A flag absent
        // from the first mask keeps its current state.
        if (TestBit(present, key) && PrefFindFlag(key, &pref, &row) && row.location == location)
            PrefSetFlagInternal(pref, TestBit(set, key), false);
    }
    return true;
}

// Starts from the current bindings, so a key the section does not list keeps what it has. Since
// WriteKeys leaves out default bindings, a load gives back the saved set only if the store holds
// the defaults beforehand.
bool ReadKeys(uint32_t location, ByteReader* reader, bool shortForm) {
    uint32_t keys[KEYS];
    memcpy(keys, PrefGetKeys(), sizeof(keys));
    uint32_t count = shortForm ? reader->U8() : reader->U16();
    bool complete = reader->Ok();
    for (uint32_t i = 0; complete && i < count; ++i) {
        uint32_t index = shortForm ? reader->U8() : reader->U16();
        uint32_t binding = shortForm ? reader->U8() : reader->U16();
        complete = reader->Ok() && index < KEYS;
        if (!complete)
            break;
        // A key holds an action code or itself (unbound); anything else
        // would reach the frame system's remapping as a key of its own.
        if (binding != index && (binding < CONST_KEY_FIRST || binding >= CONST_KEY_TERM)) {
            LogMsg(LOG_WARNING, "Preferences: key %u bound to %u, no action; unbound", index, binding);
            binding = index;
        }
        keys[index] = binding;
    }
    // Runs after a fault too, so bindings read before it are kept, while the false answer still
    // ends the parse. For a character the entries are read past but not applied.
    if (location == PREF_LOCATION_ACCT)
        PrefSetKeysInternal(KEYS, keys, false);
    return complete;
}

bool ReadStrings(uint32_t location, ByteReader* reader) {
    PrefStringRow row;
    for (uint32_t pref = 0; PrefNextString(location, &pref, &row); ++pref) {
        uint32_t n = reader->U8();
        const uint8_t* units = reader->Take(2 * (size_t)n);
        if (reader->Failed())
            return false;
        // A count of 0 leaves the string as it is, whereas a count of 1 holds just the terminator
        // and sets an empty text.
        if (!n)
            continue;
        char16_t text[PREF_STRING_CHARS];
        uint32_t chars = n < STRING_UNITS_WRITTEN ? n : STRING_UNITS_WRITTEN;
        for (uint32_t i = 0; i < chars; ++i)
            text[i] = ByteLoadU16(units + 2 * i);
        text[chars] = 0;
        PrefSetStringInternal(pref, text, false);
    }
    return true;
}

bool ReadValues(uint32_t location, ByteReader* reader) {
    uint32_t n = reader->U8();
    const uint8_t* mask = reader->Take(n);
    if (reader->Failed())
        return false;
    BitReader stream;
    BitReaderInit(&stream, reader->Data() + reader->Offset(), (uint32_t)reader->Remaining());
    for (uint32_t key = 0; key < 8 * n; ++key) {
        if (!TestBit(mask, key))
            continue;
        uint32_t code = BitReaderRead(&stream, 2);
        // Read before the key is looked up: a value that is then dropped must still be consumed,
        // or those after it would be taken from the wrong bits.
        uint32_t stored = BitReaderRead(&stream, WIDTH_BITS[code]);
        if (stream.m_error)
            return false;
        uint32_t pref;
        PrefValueRow row;
        if (PrefFindValue(key, &pref, &row) && row.location == location)
            PrefSetValueStored(pref, stored, false);
    }
    // The bit stream has a position of its own, so the byte reader is moved past it here for the
    // next section to start in the right place.
    return reader->Skip(BitReaderBytesUsed(&stream));
}

// A pair gives the near and far margins of an axis back.
void ReadPair(ByteReader* reader, bool isShort, bool nearAnchored, bool farAnchored, float* near, float* far) {
    // p is signed and q unsigned at both widths, as PutPair wrote them; with no anchor, p 100 and
    // q 150 give back 100 and 50.
    int32_t p = isShort ? reader->I8() : reader->I16();
    int32_t q = isShort ? reader->U8() : reader->U16();
    if (nearAnchored) {
        *near = (float)p;
        *far = (float)(p + q);
    } else if (farAnchored) {
        *far = (float)p;
        *near = (float)(p + q);
    } else {
        *near = (float)p;
        *far = (float)(q - p);
    }
}

bool ReadWindow(ByteReader* reader, PrefWindow* record) {
    uint8_t b = reader->U8();
    *record = PrefWindow{};
    if (b & PREF_ENTRY_VISIBLE)
        record->flags |= PREF_WINDOW_VISIBLE;
    if (b & PREF_ENTRY_ANCHOR_LEFT)
        record->flags |= PREF_WINDOW_ANCHOR_LEFT;
    if (b & PREF_ENTRY_ANCHOR_TOP)
        record->flags |= PREF_WINDOW_ANCHOR_TOP;
    if (b & PREF_ENTRY_ANCHOR_RIGHT)
        record->flags |= PREF_WINDOW_ANCHOR_RIGHT;
    if (b & PREF_ENTRY_ANCHOR_BOTTOM)
        record->flags |= PREF_WINDOW_ANCHOR_BOTTOM;
    if (b & PREF_ENTRY_DEFAULT)
        record->flags |= PREF_WINDOW_DEFAULT;
    ReadPair(reader, b & PREF_ENTRY_SHORT_X, b & PREF_ENTRY_ANCHOR_LEFT, b & PREF_ENTRY_ANCHOR_RIGHT, &record->left,
             &record->right);
    ReadPair(reader, b & PREF_ENTRY_SHORT_Y, b & PREF_ENTRY_ANCHOR_TOP, b & PREF_ENTRY_ANCHOR_BOTTOM, &record->top,
             &record->bottom);
    return reader->Ok();
}

bool ReadWindows(uint32_t location, ByteReader* reader) {
    uint32_t n = reader->U8();
    const uint8_t* mask = reader->Take(n);
    if (reader->Failed())
        return false;
    for (uint32_t key = 0; key < 8 * n; ++key) {
        if (!TestBit(mask, key))
            continue;
        PrefWindow record;
        if (!ReadWindow(reader, &record))
            return false;
        uint32_t pref;
        PrefWindowRow row;
        if (PrefFindWindow(key, &pref, &row) && row.location == location)
            PrefSetWindowInternal(pref, &record, false);
    }
    return true;
}

// The section readers share this copy of the reader by pointer, so each starts where the one
// before stopped. The stated length is checked against what remains and used to skip an unknown
// letter; a known section advances by its own layout. A fault ends the parse, but what was already
// stored stays.
void ReadSections(uint32_t location, ByteReader reader) {
    while (reader.Remaining()) {
        uint8_t letter = reader.U8();
        uint32_t length = reader.U16();
        if (reader.Failed() || length > reader.Remaining())
            return;
        bool ok;
        switch (letter) {
            case PREF_SECTION_FLAGS:
                ok = ReadFlags(location, &reader);
                break;
            case PREF_SECTION_KEYS:
            case PREF_SECTION_KEYS_SHORT:
                ok = ReadKeys(location, &reader, letter == PREF_SECTION_KEYS_SHORT);
                break;
            case PREF_SECTION_STRINGS:
                ok = ReadStrings(location, &reader);
                break;
            case PREF_SECTION_VALUES:
                ok = ReadValues(location, &reader);
                break;
            case PREF_SECTION_WINDOWS:
                ok = ReadWindows(location, &reader);
                break;
            default:
                ok = reader.Skip(length);
                break;
        }
        if (!ok)
            return;
    }
}

// Windows whose place changed meaning in an account version: blobs from
// before it put them back where they belong by default.
void ResetMovedWindows(uint32_t version) {
    static const struct {
        uint32_t version;
        uint32_t window;
    } s_moved[] = {{4, 18}, {4, 56}, {5, 7}, {6, 73}, {7, 55}};
    for (const auto& moved : s_moved) {
        // An entry applies only if its version equals the blob's: version 4 resets windows 18 and
        // 56, version 5 window 7. These are ids, not keys.
        if (moved.version != version)
            continue;
        PrefWindow record;
        PrefDefaultWindowRecord(moved.window, &record);
        PrefSetWindowInternal(moved.window, &record, false);
    }
}

}  // namespace

// A bad location leaves the blob as it was, while a good one clears it and writes at least the
// version. PrefDataSave relies on this: its blob stays empty after a refused build, and nothing is
// sent.
void PrefDataBuild(uint32_t location, TArray<uint8_t>* blob) {
    ASSERTMSG(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR,
              "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
    ASSERT(blob);
    if ((location != PREF_LOCATION_ACCT && location != PREF_LOCATION_CHAR) || !blob)
        return;
    blob->Clear();
    PutU16(blob, location == PREF_LOCATION_ACCT ? PREF_DATA_VERSION_ACCT : PREF_DATA_VERSION_CHAR);
    WriteFlags(location, blob);
    if (location == PREF_LOCATION_ACCT)
        WriteKeys(blob);
    WriteStrings(location, blob);
    WriteValues(location, blob);
    WriteWindows(location, blob);
}

void PrefDataSend(uint32_t location, const TArray<uint8_t>& blob) {
    switch (location) {
        case PREF_LOCATION_ACCT:
            if (blob.Count() > PREF_DATA_MAX_BYTES_ACCT) {
                LogMsg(LOG_ERROR, "Pref: account preferences of %u bytes are over the server's limit, not stored",
                       blob.Count());
                return;
            }
            GcUploadAccountPrefs(blob.Count(), blob.Ptr());
            break;
        case PREF_LOCATION_CHAR:
            if (blob.Count() > PREF_DATA_MAX_BYTES_CHAR) {
                LogMsg(LOG_ERROR, "Pref: character preferences of %u bytes are over the server's limit, not stored",
                       blob.Count());
                return;
            }
            CharCliSendPrefs(blob.Count(), blob.Ptr());
            break;
        default:
            ASSERT_SWITCH(location);
            break;
    }
}

void PrefDataSave(uint32_t location) {
    TArray<uint8_t> blob;
    PrefDataBuild(location, &blob);
    if (blob.Count())
        PrefDataSend(location, blob);
}

void PrefDataLoad(uint32_t location, uint32_t bytes, const void* data) {
    uint32_t current;
    switch (location) {
        case PREF_LOCATION_ACCT:
            current = PREF_DATA_VERSION_ACCT;
            break;
        case PREF_LOCATION_CHAR:
            current = PREF_DATA_VERSION_CHAR;
            break;
        default:
            ASSERT_SWITCH(location);
            return;
    }
    if (bytes < 2 || !data)
        return;
    const uint32_t version = ByteLoadU16(data);
    if (version > current) {
        LogMsg(LOG_WARNING, "Pref: preferences of version %u are newer than this program's, ignored", version);
        return;
    }
    // Declared outside the branch because data may point into it until ReadSections is done.
    TArray<uint8_t> upgraded;
    if (version < current) {
        uint32_t reached = location == PREF_LOCATION_ACCT ? PrefDataUpgradeAccount(bytes, data, &upgraded)
                                                          : PrefDataUpgradeCharacter(bytes, data, &upgraded);
        // The answer, the size and the version inside the new blob must agree before any of it
        // reaches the store.
        if (reached != current || upgraded.Count() < 2 || ByteLoadU16(upgraded.Ptr()) != current) {
            LogMsg(LOG_WARNING, "Pref: preferences of version %u cannot be upgraded, ignored", version);
            return;
        }
        data = upgraded.Ptr();
        bytes = upgraded.Count();
    }
    ReadSections(location, ByteReader((const uint8_t*)data + 2, bytes - 2));
    // Comes after the sections, whose records would otherwise overwrite the reset ones, and takes
    // the version the blob arrived with, not the one it was upgraded to.
    if (location == PREF_LOCATION_ACCT)
        ResetMovedWindows(version);
}
