// The steps that bring older account and character blobs to the current
// version, one version a step. A step that meets data it cannot convert
// stops the chain, and the blob is then ignored.
#include "base/rtl/byteio.h"
#include "base/services/dataupgrade.h"
#include "pref/prdataint.h"

namespace {

constexpr uint32_t ACCOUNT_VERSION = 8;
constexpr uint32_t CHARACTER_VERSION = 5;
// Account windows whose visibility version 4 no longer kept, by key.
constexpr uint32_t HIDDEN_FIRST_KEY = 44;
constexpr uint32_t HIDDEN_LAST_KEY = 72;

void PutU8(TArray<uint8_t>* out, uint32_t value) {
    out->Add((uint8_t)value);
}

void PutU16(TArray<uint8_t>* out, uint32_t value) {
    out->Add((uint8_t)value);
    out->Add((uint8_t)(value >> 8));
}

void PutBytes(TArray<uint8_t>* out, const uint8_t* data, size_t bytes) {
    out->Append(data, (uint32_t)bytes);
}

// A reader past the version word.
ByteReader Body(uint32_t size, const void* data) {
    ByteReader reader(data, size);
    reader.U16();
    return reader;
}

// Copies a short key section {u8 count, count byte pairs}.
bool CopyShortKeys(ByteReader* reader, TArray<uint8_t>* target) {
    uint32_t count = reader->U8();
    const uint8_t* pairs = reader->Take(2 * (size_t)count);
    if (reader->Failed())
        return false;
    PutU8(target, count);
    PutBytes(target, pairs, 2 * (size_t)count);
    return true;
}

// The early forms: sections without lengths, only flags, converted by the
// step, and short key bindings, copied.
bool UpgradeEarly(uint32_t size, const void* data, uint32_t version, bool (*flags)(ByteReader*, TArray<uint8_t>*),
                  TArray<uint8_t>* target) {
    ByteReader reader = Body(size, data);
    PutU16(target, version);
    while (reader.Ok() && reader.Remaining()) {
        uint8_t letter = reader.U8();
        PutU8(target, letter);
        if (letter == PREF_SECTION_FLAGS) {
            if (!flags(&reader, target))
                return false;
        } else if (letter != PREF_SECTION_KEYS_SHORT || !CopyShortKeys(&reader, target)) {
            return false;
        }
    }
    return reader.Ok();
}

// Account 1 -> 2: the flags were one word of bits (keys 3 to 6).
bool Account1(uint32_t size, const void* data, void*, TArray<uint8_t>* target) {
    return UpgradeEarly(size, data, 2, [](ByteReader* reader, TArray<uint8_t>* out) {
        uint32_t old = reader->U16();
        PutU16(out, 0x0078);
        PutU16(out, (old & 0x38) | (~old & 0x40));
        return reader->Ok();
    }, target);
}

// Account 2 -> 3: the flag masks gain their byte count.
bool Account2(uint32_t size, const void* data, void*, TArray<uint8_t>* target) {
    return UpgradeEarly(size, data, 3, [](ByteReader* reader, TArray<uint8_t>* out) {
        const uint8_t* masks = reader->Take(4);
        if (!masks)
            return false;
        PutU8(out, 2);
        PutBytes(out, masks, 4);
        return true;
    }, target);
}

size_t EntryBytes(uint8_t b) {
    return 1 + ((b & PREF_ENTRY_SHORT_X) ? 2 : 4) + ((b & PREF_ENTRY_SHORT_Y) ? 2 : 4);
}

// The window section of version 3 with the visibility of keys 44 to 72
// dropped: {u8 n, mask, entries}.
bool UpgradeWindows3(ByteReader* reader, TArray<uint8_t>* payload) {
    uint32_t n = reader->U8();
    const uint8_t* mask = reader->Take(n);
    if (reader->Failed())
        return false;
    PutU8(payload, n);
    PutBytes(payload, mask, n);
    for (uint32_t key = 0; key < 8 * n; ++key) {
        if (!(mask[key / 8] & (1u << (key % 8))))
            continue;
        const uint8_t* head = reader->Take(1);
        if (!head)
            return false;
        size_t bytes = EntryBytes(*head);
        reader->Seek(reader->Offset() - 1);
        const uint8_t* entry = reader->Take(bytes);
        if (!entry)
            return false;
        uint32_t at = payload->Count();
        PutBytes(payload, entry, bytes);
        if (key >= HIDDEN_FIRST_KEY && key <= HIDDEN_LAST_KEY)
            (*payload)[at] &= (uint8_t)~PREF_ENTRY_VISIBLE;
    }
    return true;
}

// Account 3 -> 4: every section gains its length.
bool Account3(uint32_t size, const void* data, void*, TArray<uint8_t>* target) {
    ByteReader reader = Body(size, data);
    PutU16(target, 4);
    while (reader.Ok() && reader.Remaining()) {
        uint8_t letter = reader.U8();
        TArray<uint8_t> payload;
        if (letter == PREF_SECTION_FLAGS) {
            uint32_t n = reader.U8();
            const uint8_t* masks = reader.Take(2 * (size_t)n);
            if (reader.Failed())
                return false;
            PutU8(&payload, n);
            PutBytes(&payload, masks, 2 * (size_t)n);
        } else if (letter == PREF_SECTION_KEYS_SHORT) {
            if (!CopyShortKeys(&reader, &payload))
                return false;
        } else if (letter == PREF_SECTION_STRINGS) {
            uint32_t n = reader.U8();
            const uint8_t* units = reader.Take(2 * (size_t)n);
            if (reader.Failed())
                return false;
            PutU8(&payload, n);
            PutBytes(&payload, units, 2 * (size_t)n);
        } else if (letter == PREF_SECTION_WINDOWS) {
            if (!UpgradeWindows3(&reader, &payload))
                return false;
        } else {
            return false;
        }
        if (payload.Count() > 0xFFFF)
            return false;
        PutU8(target, letter);
        PutU16(target, payload.Count());
        PutBytes(target, payload.Ptr(), payload.Count());
    }
    return reader.Ok();
}

// Account 4 -> 5 ... 7 -> 8: only the version changes; the reader puts the
// windows of each version back afterwards.
bool AccountVersionOnly(uint32_t size, const void* data, void*, TArray<uint8_t>* target) {
    if (size < 2)
        return false;
    PutU16(target, ByteLoadU16(data) + 1);
    PutBytes(target, (const uint8_t*)data + 2, size - 2);
    return true;
}

// Character 2 -> 3: {u16 2, u8 flag bits, byte pairs to the end}.
bool Character2(uint32_t size, const void* data, void*, TArray<uint8_t>* target) {
    ByteReader reader = Body(size, data);
    uint32_t bits = reader.U8();
    if (reader.Failed())
        return false;
    PutU16(target, 3);
    PutU8(target, PREF_SECTION_FLAGS);
    PutU16(target, ((bits & 1) ? 0x8 : 0) | ((bits & 2) ? 0x10 : 0) | ((bits & 4) ? 0x20 : 0));
    // A stray last byte is no pair.
    size_t pairs = reader.Remaining() / 2;
    if (pairs) {
        PutU8(target, PREF_SECTION_KEYS_SHORT);
        PutU8(target, (uint32_t)(pairs % 256));
        PutBytes(target, reader.Take(2 * pairs), 2 * pairs);
    }
    return true;
}

// Character 3 -> 4: the flag word becomes present and set words.
bool Character3(uint32_t size, const void* data, void*, TArray<uint8_t>* target) {
    return UpgradeEarly(size, data, 4, [](ByteReader* reader, TArray<uint8_t>* out) {
        uint32_t word = reader->U16();
        PutU16(out, word);
        PutU16(out, word);
        return reader->Ok();
    }, target);
}

// Character 4 -> 5: flags in the sectioned form; key bindings and the old
// window entries go.
bool Character4(uint32_t size, const void* data, void*, TArray<uint8_t>* target) {
    ByteReader reader = Body(size, data);
    PutU16(target, 5);
    while (reader.Ok() && reader.Remaining()) {
        uint8_t letter = reader.U8();
        if (letter == PREF_SECTION_FLAGS) {
            const uint8_t* masks = reader.Take(4);
            if (!masks)
                return false;
            PutU8(target, PREF_SECTION_FLAGS);
            PutU16(target, 5);
            PutU8(target, 2);
            PutBytes(target, masks, 4);
        } else if (letter == PREF_SECTION_KEYS_SHORT) {
            uint32_t count = reader.U8();
            reader.Skip(2 * (size_t)count);
        } else if (letter == PREF_SECTION_WINDOWS) {
            uint32_t count = reader.U8();
            for (uint32_t i = 0; i < count && reader.Ok(); ++i) {
                reader.U8();  // window id
                uint8_t b = reader.U8();
                reader.Skip(EntryBytes(b) - 1);
            }
        } else {
            return false;
        }
    }
    return reader.Ok();
}

const DataUpgradeStep s_accountSteps[ACCOUNT_VERSION] = {
    nullptr, Account1, Account2, Account3, AccountVersionOnly, AccountVersionOnly, AccountVersionOnly,
    AccountVersionOnly,
};

const DataUpgradeStep s_characterSteps[CHARACTER_VERSION] = {nullptr, nullptr, Character2, Character3, Character4};

uint32_t Upgrade(uint32_t bytes, const void* data, uint32_t current, const DataUpgradeStep* steps,
                 TArray<uint8_t>* output) {
    if (bytes < 2 || !data) {
        output->Clear();
        return 0;
    }
    uint32_t version = ByteLoadU16(data);
    if (version >= current) {
        output->Assign((const uint8_t*)data, bytes);
        return version;
    }
    return DataUpgradeRun(bytes, data, version, current, steps, nullptr, output);
}

}  // namespace

uint32_t PrefDataUpgradeAccount(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return Upgrade(bytes, data, ACCOUNT_VERSION, s_accountSteps, output);
}

uint32_t PrefDataUpgradeCharacter(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return Upgrade(bytes, data, CHARACTER_VERSION, s_characterSteps, output);
}
