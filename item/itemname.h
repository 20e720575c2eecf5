// Item names: the quantity formatter of the name composer.
#pragma once

#include <cstdint>

// Coded text of an amount in thousands: thousands and rest, the rest alone
// or the thousands alone; `flag` picks the combined form. In the context's
// temporary text buffer.
const char16_t* ItemNameFormatQuantity(uint32_t amount, bool flag);
