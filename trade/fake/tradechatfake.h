// The trade partner that the chat's friends-only rule asks about, until the
// trade client lands. Tests set it.
#pragma once

// True when a trade session exists and its partner has this name.
bool TradeCliIsPartnerName(const char16_t* name);
// None: no trade session.
void TradeCliFakeSetPartner(const char16_t* name);
