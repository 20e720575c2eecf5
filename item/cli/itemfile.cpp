// The item client's smaller tables: the files items need, assignment
// timers, book pages, market lists and the world agents that show items on
// the ground; and where requests and downloads go.
#include "agentview/fake/avitemfake.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "composite/composite.h"
#include "download/download.h"
#include "item/cli/itemcliint.h"
#include "net/gamelib/gcapi.h"
#include "net/msg/msgconn.h"

namespace {

// Without a game connection the record is dropped silently; nothing is kept for sending later.
void RealSend(uint32_t bytes, const void* record) {
    if (MsgConn* conn = GcGetGameConnection())
        MsgConnSendStruct(conn, bytes, record);
}

const ItemNetOps s_realNet = {RealSend, DownloadQueueFiles, DownloadCallWhenDone, DownloadRemoveCallback};
// Sends and downloads of this file go through this table, so ItemCliSetNet can redirect them all
// at once.
const ItemNetOps* s_net = &s_realNet;

// Answers null when no context is set. The callbacks below use it because they may run when the
// item client is not there.
ItemCliContext* CurrentContext() {
    return static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM));
}

void OnFilesDone() {
    ItemCliContext* context = CurrentContext();
    if (!context)
        return;
    ItemFileTable& files = context->files;
    // The list is taken first: a broadcast may add files.
    std::vector<uint32_t> waiting;
    waiting.swap(files.waiting);
    // Cleared before the broadcasts: a listener that adds files then finds no callback registered
    // and registers a new one. Cleared afterwards, that new registration would be forgotten.
    files.callbackRegistered = 0;
    // The whole table is marked done, so a later FileTableAdd naming these files finds nothing
    // pending and neither queues nor waits.
    for (auto& [fileId, done] : files.entries)
        done = 1;
    if (!files.notify)
        return;
    for (uint32_t itemId : waiting) {
        const uint32_t payload[5] = {itemId};
        ItemCliBroadcast(ITEM_UI_FILES_READY, payload);
    }
}

// A world agent that shows an item on the ground.
struct WorldItem {
    // 0 until the agent's created notice arrives.
    uint32_t agent;
    uint32_t item;
};

// The agent's parameter is the WorldItem made by WorldFactory. The item is looked up again on each
// notice, since it can be deleted while the agent still stands.
void OnWorldNotify(const AgentNotification* n) {
    WorldItem* record = reinterpret_cast<WorldItem*>(n->param);
    if (!record)
        return;
    ItemCliContext* context = CurrentContext();
    CItem* item = context ? ItemFind(context, record->item) : nullptr;
    switch (n->kind) {
        case AGENT_NOTIFY_CREATED: {
            record->agent = n->agent;
            if (!item) {
                LogMsg(LOG_WARNING, "Item: world agent %u shows item %u that the client does not have", n->agent,
                       record->item);
                return;
            }
            item->agent = n->agent;
            AvItemCreate(n->agent, record->item);
            // The assignment may have started before the agent appeared, when there was nothing to
            // show it on. The value kept in the timer makes up for that.
            if (item->IsAssigned()) {
                const auto found = context->timers.find(item->id);
                if (found != context->timers.end())
                    AvItemSetValue(n->agent, found->second->m_value);
                else
                    LogMsg(LOG_WARNING, "Item: assigned item %u has no timer", item->id);
            }
            return;
        }
        case AGENT_NOTIFY_DESTROYED:
            // The item may by now be shown by another agent, whose id must not be wiped by the end
            // of this one.
            if (item && item->agent == n->agent)
                item->agent = 0;
            if (record->agent)
                AvItemRelease(n->agent);
            // The record belongs to the agent and ends with it; nothing may use it after this
            // notice.
            delete record;
            return;
        default:
            return;
    }
}

// The agent's data word is the id of the item it shows. The record allocated here is freed in
// OnWorldNotify on the destroyed notice.
void WorldFactory(AgentId agent, uint32_t data, uint32_t serverData, AgentNotifyFunc* func, uintptr_t* param, float*,
                  uint32_t*) {
    if (serverData)
        LogMsg(LOG_WARNING, "Item: world agent %u carries server data %u, ignored", agent, serverData);
    *func = OnWorldNotify;
    *param = reinterpret_cast<uintptr_t>(new WorldItem{0, data});
}

}  // namespace

// Null restores the real network. The table is kept by pointer, so it must outlive its use.
void ItemCliSetNet(const ItemNetOps* ops) {
    s_net = ops ? ops : &s_realNet;
}

void ItemCliSend(uint32_t bytes, const void* record) {
    s_net->send(bytes, record);
}

void ItemCliEnableFileNotify() {
    ItemCliGetContext()->files.notify = 1;
}

// ---------------------------------------------------------------------------
// Files

void FileTableAdd(ItemCliContext* context, uint32_t itemId, uint32_t count, const uint32_t* fileIds) {
    if (!count)
        return;
    ItemFileTable& files = context->files;
    bool added = false;
    bool pending = false;
    for (uint32_t i = 0; i < count; ++i) {
        // emplace leaves a known entry as it is, so a finished file stays at 1. With file 5 done
        // and file 7 new, both added and pending become true, and the whole list is queued.
        const auto [entry, inserted] = files.entries.emplace(fileIds[i], 0);
        added |= inserted;
        pending |= !entry->second;
    }
    // With all files already here there is nothing to wait for, and no ready message follows for
    // this item.
    if (!pending)
        return;
    if (added)
        s_net->queueFiles(count, fileIds, DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_NO_DEPENDENCIES);
    // An item whose files an earlier item asked for still waits for them:
    // it is announced with the others.
    if (!files.notify)
        return;
    files.waiting.push_back(itemId);
    if (!files.callbackRegistered) {
        // Set before the call: should the callback run at once, OnFilesDone clears the flag, and
        // setting it afterwards would leave it at 1 with no callback outstanding.
        files.callbackRegistered = 1;
        s_net->callWhenDone(OnFilesDone, 1);
    }
}

void FileTableRequestManifest(ItemCliContext* context, uint32_t fileId) {
    ItemFileTable& files = context->files;
    TArray<uint32_t> list;
    CompositeGetManifest(1, &fileId, &list);
    // Replaces the manifest of the previous request. The copy in the context outlives this
    // function, unlike the local list.
    files.manifest.assign(list.Ptr(), list.Ptr() + list.Count());
    if (!files.manifest.empty())
        s_net->queueFiles((uint32_t)files.manifest.size(), files.manifest.data(), DOWNLOAD_FLAG_HIGH_PRIORITY);
}

// Removing the callback keeps an old download from reaching a later context. Notification is
// switched off too and must be enabled again before items are announced.
void FileTableReset(ItemCliContext* context) {
    ItemFileTable& files = context->files;
    files.entries.clear();
    files.notify = 0;
    if (files.callbackRegistered) {
        s_net->removeCallback(OnFilesDone);
        files.callbackRegistered = 0;
    }
    files.waiting.clear();
    files.waiting.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Assignments

void ItemAssignTimer::OnDue(uintptr_t, uint32_t) {
    ItemCliContext* context = CurrentContext();
    CItem* item = context ? ItemFind(context, m_key) : nullptr;
    if (!item) {
        LogMsg(LOG_WARNING, "Item: assignment of item %u ended without the item", m_key);
    } else if (!item->IsAssigned()) {
        LogMsg(LOG_WARNING, "Item: assignment of item %u ended while not assigned", m_key);
    } else {
        if (item->agent)
            AvItemSetValue(item->agent, 0);
        item->state &= ~ITEM_STATE_ASSIGNED;
    }
    // The map holds a bare pointer to this timer, so the entry goes first. Destroy comes last
    // because the object must not be touched after it.
    if (context)
        context->timers.erase(m_key);
    Destroy();
}

// An item has at most one timer: a second start for the same item reuses it with the new value and
// delay. The caller sets the assigned state beforehand.
void AssignmentStart(ItemCliContext* context, uint32_t itemId, uint32_t ms, uint32_t value) {
    ItemAssignTimer*& slot = context->timers[itemId];
    if (!slot) {
        slot = new ItemAssignTimer;
        slot->m_key = itemId;
    }
    // A copy of the pointer, since slot refers into the map and OnDue erases that entry when the
    // delay is 0.
    ItemAssignTimer* timer = slot;
    timer->m_value = value;
    // With 0 ms the action falls due here and the timer is gone after.
    ItemTimerAdd(timer, itemId, ms, value);
}

// Callers check first that the item exists. An item that is not assigned is left alone, so a late
// end message does no harm.
void AssignmentEnd(ItemCliContext* context, uint32_t itemId) {
    CItem* item = ItemGet(context, itemId, "item");
    if (!item->IsAssigned())
        return;
    const auto found = context->timers.find(itemId);
    if (found != context->timers.end()) {
        ItemAssignTimer* timer = found->second;
        context->timers.erase(found);
        ItemTimerDestroy(timer);
    }
    if (item->agent)
        AvItemSetValue(item->agent, 0);
    item->state &= ~ITEM_STATE_ASSIGNED;
}

// ---------------------------------------------------------------------------
// Book pages

void BookPageSet(ItemCliContext* context, uint32_t book, uint32_t page, const char16_t* const texts[4]) {
    ASSERT(book < ITEM_BOOK_NONE);
    // The table only grows. Setting page 3 of book 2 in an empty table makes three books, and four
    // cells in the last of them, of which one is filled.
    if (context->books.size() < book + 1)
        context->books.resize(book + 1);
    auto& row = context->books[book];
    if (row.size() < page + 1)
        row.resize(page + 1);
    if (!row[page])
        row[page] = std::make_unique<ItemBookCell>();
    for (uint32_t i = 0; i < 4; ++i)
        row[page]->texts[i] = texts[i];
}

// The texts handed out point into the stored strings and hold until that page is set again. On a
// miss the four pointers are null and the answer is 0.
uint32_t BookPageGet(const ItemCliContext* context, uint32_t book, uint32_t page, const char16_t* texts[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        texts[i] = nullptr;
    if (book >= context->books.size() || page >= context->books[book].size() || !context->books[book][page])
        return 0;
    for (uint32_t i = 0; i < 4; ++i)
        texts[i] = context->books[book][page]->texts[i].c_str();
    return 1;
}

// ---------------------------------------------------------------------------
// Market lists

void MarketAppend(ItemCliContext* context, uint32_t item, uint32_t value1, uint32_t value2, uint32_t age) {
    if (context->marketPending.size() >= ITEM_MARKET_PENDING_MAX) {
        // The log gets one line for the first dropped entry; MarketPublish reports the total and
        // restarts the count.
        if (!context->marketDropped++)
            LogMsg(LOG_WARNING, "Item: market entries beyond %u before a list is published are dropped",
                   ITEM_MARKET_PENDING_MAX);
        return;
    }
    // The server sends an age, which is kept as a point in time: an age of 60 at time 1000 is
    // stored as 940.
    context->marketPending.push_back({item, value1, value2, TimeGetUnix() - age});
}

// Entries carry no list of their own: whatever was appended since the last publication goes to the
// list named here, replacing its former contents.
void MarketPublish(ItemCliContext* context, uint32_t list, uint32_t value) {
    ASSERT(list < ITEM_MARKET_LISTS);
    auto& market = context->market[list];
    if (!market)
        market = std::make_unique<ItemMarketList>();
    market->entries.clear();
    market->value = 0;
    if (context->marketDropped) {
        LogMsg(LOG_WARNING, "Item: market list %u published without %u dropped entries", list, context->marketDropped);
        context->marketDropped = 0;
    }
    // The list was cleared above, so the swap also leaves the pending entries empty for the next
    // publication.
    if (!context->marketPending.empty())
        market->entries.swap(context->marketPending);
    market->value = value;
    const uint32_t payload[5] = {list};
    ItemCliBroadcast(ITEM_UI_MARKET, payload);
}

void MarketRemoveItem(ItemCliContext* context, uint32_t item) {
    for (uint32_t list = 0; list < ITEM_MARKET_LISTS; ++list) {
        ItemMarketList* market = context->market[list].get();
        if (!market)
            continue;
        auto& entries = market->entries;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].item != item)
                continue;
            // The last entry fills the gap, so order is not kept: removing 5 from {5, 7, 9} leaves
            // {9, 7}. One entry per list is removed.
            entries[i] = entries.back();
            entries.pop_back();
            const uint32_t payload[5] = {list};
            ItemCliBroadcast(ITEM_UI_MARKET, payload);
            // Leaving the loop here also means the entries are not read again after a broadcast
            // whose listeners might change them.
            break;
        }
    }
}

void MarketReset(ItemCliContext* context) {
    for (uint32_t list = 0; list < ITEM_MARKET_LISTS; ++list) {
        if (!context->market[list])
            continue;
        // Freed before the broadcast, so listeners that look the list up find it gone.
        context->market[list].reset();
        const uint32_t payload[5] = {list};
        ItemCliBroadcast(ITEM_UI_MARKET, payload);
    }
    context->marketPending.clear();
    context->marketDropped = 0;
}

// ---------------------------------------------------------------------------
// World items

void ItemWorldRegister() {
    AgentSetDefFactory(ITEM_AGENT_DEF, WorldFactory);
}
