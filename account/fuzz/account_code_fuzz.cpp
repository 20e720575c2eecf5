// Any 16-bit text through both decoders and the classifier: nothing fatal,
// a failed decode leaves a zeroed record, and a decode that succeeds
// encodes again to a code that decodes to the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "account/acctmplcode.h"

namespace {

template <typename Data>
void Check(const char16_t* code, bool (*decode)(const char16_t*, Data*, uint32_t*),
           void (*encode)(const Data&, char16_t*, uint32_t)) {
    Data data;
    memset(&data, 0x5A, sizeof(data));
    uint32_t error = 99;
    const Data zero = {};
    if (!decode(code, &data, &error)) {
        if (error != ACCOUNT_TEMPLATE_ERROR_INVALID || memcmp(&data, &zero, sizeof(data)))
            abort();
        return;
    }
    if (error != ACCOUNT_TEMPLATE_ERROR_NONE)
        abort();
    char16_t again[ACCOUNT_TEMPLATE_CODE_CHARS];
    encode(data, again, ACCOUNT_TEMPLATE_CODE_CHARS);
    Data back;
    if (!decode(again, &back, &error) || memcmp(&back, &data, sizeof(data)))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::vector<char16_t> code(size / 2 + 1, 0);
    for (size_t i = 0; i + 1 < size; i += 2)
        code[i / 2] = (char16_t)(bytes[i] | bytes[i + 1] << 8);
    Check<AccountTemplateDataSkill>(code.data(), AccountTemplateSkillDecode, AccountTemplateSkillEncode);
    Check<AccountTemplateDataEquip>(code.data(), AccountTemplateEquipDecode, AccountTemplateEquipEncode);
    const uint32_t kind = AccountTemplateGetCodeType(code.data());
    if (kind > ACCOUNT_TEMPLATE_CODE_INVALID)
        abort();
    return 0;
}
