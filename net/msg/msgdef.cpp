/*
 * Checks a message definition field by field while adding up the slots of its unpacked record,
 * starting with 4 bytes for the id. A count field carries its largest array size forward to the
 * array that must come next, and a struct field marks where the repeated item begins, so its size
 * is known only once the walk ends.
 */
#include "base/rtl/rtlassert.h"
#include "net/msg/msgfield.h"

uint32_t MsgDefGetRecordBytes(const uint32_t* cmds, uint32_t count, uint32_t maxFieldBytes) {
    ASSERT(count);
    ASSERT(cmds);
    // Kept wide so that a runaway definition cannot wrap the size.
    uint64_t bytes = sizeof(uint32_t);
    uint32_t lastFieldMaxVarBytes = 0;  // the array size a count announced
    uint64_t structCmdStartBytes = 0;
    uint32_t structMaxCount = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t type = MSG_FIELD_TYPE_GET(cmds[i]);
        const uint32_t cmdBytes = MSG_FIELD_COUNT_GET(cmds[i]);
        // A count must be followed directly by its array; a size still pending at any other field
        // is a fault, as it is at the end of the definition.
        if (type != MSG_FIELD_ARRAY && type != MSG_FIELD_ARRAY_2)
            ASSERT(!lastFieldMaxVarBytes);
        switch (type) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_FLOAT:
                bytes += 4;
                break;
            case MSG_FIELD_FLOAT2:
                bytes += 8;
                break;
            case MSG_FIELD_FLOAT3:
                bytes += 12;
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_2:
                ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
                ASSERT(cmdBytes <= sizeof(uint32_t));
                // The count is only the width on the wire; the record always holds a full word, so
                // a 1-byte integer still takes 4.
                bytes += 4;
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_2:
                ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
                bytes += cmdBytes;
                break;
            case MSG_FIELD_COUNT: {
                const uint32_t shift = MSG_FIELD_INDEX_GET(cmds[i]);
                // A product that overflows is too large as well.
                const uint64_t currFieldMaxVarBytes64 = (uint64_t)cmdBytes << shift;
                // Clamping to one past the limit keeps the value in 32 bits and still fails the
                // next check: 200 elements of 4 bytes against a limit of 512 give 513, not 800.
                const uint32_t currFieldMaxVarBytes =
                    currFieldMaxVarBytes64 > maxFieldBytes ? maxFieldBytes + 1 : (uint32_t)currFieldMaxVarBytes64;
                ASSERT(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes));
                lastFieldMaxVarBytes = currFieldMaxVarBytes;
                bytes += 4;
                break;
            }
            case MSG_FIELD_ARRAY:
            case MSG_FIELD_ARRAY_2:
                ASSERT(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes));
                // The slot has the largest size the count allows, not the size in use, so later
                // fields keep fixed offsets within an item.
                bytes += lastFieldMaxVarBytes;
                lastFieldMaxVarBytes = 0;
                break;
            case MSG_FIELD_STRING: {
                const uint32_t strChars = cmdBytes;
                ASSERT(strChars && (strChars <= maxFieldBytes / sizeof(char16_t)));
                // The mask is 4 / 2 - 1 = 1, so an odd number of units is refused and a string
                // slot is always whole 32-bit words.
                ASSERTMSG(!(strChars & (sizeof(uint32_t) / sizeof(char16_t) - 1)),
                          "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))");
                ASSERTMSG(1u << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(char16_t),
                          "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)");
                bytes += (uint64_t)strChars * 2;
                break;
            }
            case MSG_FIELD_STRUCT:
                // Zero can mean "no struct yet" because the id and count words put any real start
                // at 8 or more. A second struct, nested or following, is refused.
                ASSERT(!structCmdStartBytes);
                structMaxCount = cmdBytes;
                ASSERT(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT));
                bytes += 4;
                structCmdStartBytes = bytes;
                break;
            default:
                ASSERT_SWITCH(cmds[i]);
        }
    }
    ASSERT(!lastFieldMaxVarBytes);
    if (structCmdStartBytes) {
        // For an id, a struct of up to 10, a dword and a float pair, the item starts at 8 and ends
        // at 20, so it is 12 bytes and the total is 20 + 12 * 10 = 140.
        const uint64_t structItemBytes = bytes - structCmdStartBytes;
        ASSERT(structItemBytes);
        // Room for one item more than the count: the first was counted above.
        bytes += structItemBytes * structMaxCount;
    }
    // Saturates, so an oversized definition cannot come out as a small number.
    return bytes > UINT32_MAX ? UINT32_MAX : (uint32_t)bytes;
}
