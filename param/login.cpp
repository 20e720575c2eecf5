// The login record's byte form.
#include "param/login.h"

#include <initializer_list>

#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

namespace {

// Reading and writing share this one list, so their field order cannot drift apart. The order is
// the byte form itself: 19 dwords (76 bytes), two texts of 512 bytes and one of 40 make 1140.
template <typename Io>
void Fields(Io& io, LoginRecord* r) {
    io.U32(r->flags);
    io.U32(r->prefFlag54);
    io.U32(r->prefFlag78);
    io.Text(r->email, LOGIN_EMAIL_CHARS);
    io.U32(r->modifiersHeld);
    io.U32(r->prefFlag44);
    io.U32(r->prefFlag55);
    io.U32(r->prefFlag56);
    io.Text(r->password, LOGIN_PASSWORD_CHARS);
    io.Text(r->characterName, LOGIN_CHARACTER_CHARS);
    for (uint32_t* v : {&r->prefEnum2, &r->prefEnum4, &r->prefEnum5, &r->prefValue22, &r->prefFlag84,
                        &r->prefValue39, &r->prefValue27, &r->prefValue24, &r->prefValue25, &r->prefValue26,
                        &r->prefValue28, &r->prefValue19})
        io.U32(*v);
}

struct Out {
    ByteWriter writer;
    void U32(uint32_t& v) { writer.U32(v); }
    void Text(char16_t* text, uint32_t chars) { writer.Utf16(text, chars); }
};

struct In {
    ByteReader reader;
    void U32(uint32_t& v) { v = reader.U32(); }
    void Text(char16_t* text, uint32_t chars) {
        reader.Utf16(text, chars);
        // A text that fills its slot loses its last character: 20 characters of a name come back
        // as 19.
        text[chars - 1] = 0;
    }
};

}  // namespace

void LoginRecordWrite(const LoginRecord* record, uint8_t dest[LOGIN_RECORD_BYTES]) {
    ASSERT(record);
    Out out{ByteWriter(dest, LOGIN_RECORD_BYTES)};
    // The cast only lets both directions share Fields; Out does not write to the record.
    Fields(out, const_cast<LoginRecord*>(record));
    ASSERT(out.writer.Ok() && out.writer.Offset() == LOGIN_RECORD_BYTES);
}

bool LoginRecordRead(const void* data, uint32_t bytes, LoginRecord* record) {
    ASSERT(record);
    // Cleared before the length check, so a wrong length leaves an all-zero record.
    MemZero(record, sizeof(*record));
    if (bytes != LOGIN_RECORD_BYTES)
        return false;
    In in{ByteReader(data, bytes)};
    Fields(in, record);
    return in.reader.AtEnd();
}
