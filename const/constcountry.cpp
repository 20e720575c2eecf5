// Countries and regions: two-letter codes and the texts of their names.
#include <iterator>

#include "const/constdataint.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"

namespace {

// ISO 3166 codes of the member and observer states, and Taiwan.
const char s_countryCodes[][3] = {
    "AD", "AE", "AF", "AG", "AL", "AM", "AO", "AR", "AT", "AU", "AZ", "BA", "BB", "BD", "BE", "BF", "BG", "BH",
    "BI", "BJ", "BN", "BO", "BR", "BS", "BT", "BW", "BY", "BZ", "CA", "CD", "CF", "CG", "CH", "CI", "CL", "CM",
    "CN", "CO", "CR", "CU", "CV", "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "ER", "ES",
    "ET", "FI", "FJ", "FM", "FR", "GA", "GB", "GD", "GE", "GH", "GM", "GN", "GQ", "GR", "GT", "GW", "GY", "HN",
    "HR", "HT", "HU", "ID", "IE", "IL", "IN", "IQ", "IR", "IS", "IT", "JM", "JO", "JP", "KE", "KG", "KH", "KI",
    "KM", "KN", "KP", "KR", "KW", "KZ", "LA", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA",
    "MC", "MD", "ME", "MG", "MH", "MK", "ML", "MM", "MN", "MR", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA",
    "NE", "NG", "NI", "NL", "NO", "NP", "NR", "NZ", "OM", "PA", "PE", "PG", "PH", "PK", "PL", "PS", "PT", "PW",
    "PY", "QA", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE", "SG", "SI", "SK", "SL", "SM", "SN", "SO",
    "SR", "SS", "ST", "SV", "SY", "SZ", "TD", "TG", "TH", "TJ", "TL", "TM", "TN", "TO", "TR", "TT", "TV", "TW",
    "TZ", "UA", "UG", "US", "UY", "UZ", "VA", "VC", "VE", "VN", "VU", "WS", "YE", "ZA", "ZM", "ZW",
};

// The states, the capital district, the territories and the forces'
// postal regions, then other.
const char s_regionCodes[][3] = {
    "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS",
    "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY",
    "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV",
    "WI", "WY", "DC", "AS", "GU", "MP", "PR", "VI", "UM", "AA", "AE", "AP", "Ot",
};

// Codes and names are separate tables joined only by index, so an entry must be added, removed or
// moved at the same place in both. This check catches a difference in length but not in order.
static_assert(std::size(s_countryCodes) == CONST_COUNTRIES && std::size(s_countryNameRows) == CONST_COUNTRIES);
// The last region, index 60, is the "Ot" entry, and its name row must stay last too.
static_assert(std::size(s_regionCodes) == CONST_REGIONS && std::size(s_regionNameRows) == CONST_REGIONS);

}  // namespace

// Each entry holds two letters and a terminator, so the result is an ordinary C string in constant
// memory. An index past the end gives null, which lets a caller list the countries without knowing
// the count.
const char* ConstCountryGetCode(uint32_t index) {
    return index < CONST_COUNTRIES ? s_countryCodes[index] : nullptr;
}

// The row holds a text id, which TextMakeCoded turns into the returned string; index 0 names the
// country whose code is "AD".
const char16_t* ConstCountryGetName(uint32_t index) {
    return index < CONST_COUNTRIES ? TextMakeCoded(s_countryNameRows[index]) : nullptr;
}

// Some codes stand in both lists, such as "AL" and "AE", so a code alone does not tell a region
// from a country.
const char* ConstRegionGetCode(uint32_t index) {
    return index < CONST_REGIONS ? s_regionCodes[index] : nullptr;
}

// Takes the same index as ConstRegionGetCode, so index 4 names the region whose code is "CA".
const char16_t* ConstRegionGetName(uint32_t index) {
    return index < CONST_REGIONS ? TextMakeCoded(s_regionNameRows[index]) : nullptr;
}
