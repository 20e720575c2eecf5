/*
 * Answers the partner-name question from a session flag and a name that tests set; a null name
 * ends the session.
 */
#include "trade/fake/tradechatfake.h"

#include <string>

#include "base/rtl/str.h"

namespace {

bool s_trading;
std::u16string s_partner;

}  // namespace

bool TradeCliIsPartnerName(const char16_t* name) {
    return s_trading && name && !StrCmp(s_partner.c_str(), name);
}

void TradeCliFakeSetPartner(const char16_t* name) {
    s_trading = name != nullptr;
    s_partner = name ? name : u"";
}
