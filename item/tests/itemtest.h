// The item client's tests: a property context with agents, text and the
// item client; the item module's receive rows on the game channel; a
// broadcast recorder; recorders in place of the network and download
// layers; and builders of the records the message layer hands handlers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agentview/fake/avitemfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "item/cli/itemcliint.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testrecord.h"

using Words = std::vector<uint32_t>;

// A record as the channel unpacks it: 32-bit slots, texts and arrays
// inline, padded with zeros to the record's size.
using Rec = TestRecord;

// Item creation fields.
struct ItemSpec {
    uint32_t id;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t fileId = 0x1000;
    std::u16string name = u"";
    uint32_t quantity = 1;
    Words codes = {};
    uint32_t value = 0;
};

class ItemTest : public testing::Test {
public:
    struct Sent {
        std::vector<uint8_t> bytes;
        Words Slots() const {
            Words out(bytes.size() / 4);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = ByteLoadU32(bytes.data() + 4 * i);
            return out;
        }
    };
    static std::vector<Sent> s_sent;
    static std::vector<std::pair<Words, uint32_t>> s_queued;
    static std::vector<void (*)()> s_whenDone;
    static uint32_t s_removed;

    void SetUp() override;
    void TearDown() override;

    // Hands the record to the item module's handler for its id; its answer.
    static int Deliver(const Rec& rec);
    static ItemCliContext* Ctx() { return ItemCliGetContext(); }
    static CItem* Find(uint32_t id) { return ItemFind(Ctx(), id); }
    static std::vector<std::string> Logged();
    static int LoggedContaining(const std::string& text);

    // Script pieces.
    static void Inventory(uint32_t agent, uint32_t notLocal = 0) { Deliver(Rec(323).U(agent).U(notLocal)); }
    static void Create(const ItemSpec& s, uint32_t id = 352);
    static void CreateLow(uint32_t item, uint32_t type, uint32_t flags = 0, uint32_t fileId = 0x1000,
                          uint32_t id = 349);
    static void Bag(uint32_t agent, uint32_t type, uint32_t bagSlot, uint32_t bagId, uint32_t size,
                    uint32_t bagItem = 0) {
        Deliver(Rec(318).U(agent).U(type).U(bagSlot).U(bagId).U(size).U(bagItem));
    }
    static void Place(uint32_t agent, uint32_t item, uint32_t bagId, uint32_t slot) {
        Deliver(Rec(317).U(agent).U(item).U(bagId).U(slot));
    }
    // The player's inventory: agent 1, a basic bag 100 (bag item 10) of 5
    // slots in bag slot 0, an equipment bag 200, items 11 (in 100 slot 0),
    // 12 (a slot-0 weapon) and 13 (a slot-1 shield) equipped, gold 500.
    static void PlayerScript();
    // A text describing the whole state (inventories, bags, items), to
    // compare before and after a message that must change nothing.
    static std::string Snapshot();

protected:
    PropContext* m_property = nullptr;
    std::unique_ptr<BroadcastRecorder> m_ui;
};

// The ids of the item module's broadcasts.
std::vector<uint32_t> ItemUiIds();
