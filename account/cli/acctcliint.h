// The account client's record and its template store.
#pragma once

#include <cstdint>
#include <string>

#include "account/cli/acctcli.h"
#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/hash.h"
#include "base/rtl/idmgr.h"

struct AccountFeatureCounter {
    uint32_t feature;
    uint32_t total;
    uint32_t used;
};

struct AccountTemplateDirRecord {
    THashLink m_link;
    uint32_t id = 0;
    std::u16string path;
    uint32_t type = 0;
    THashTableBase* m_table = nullptr;
    ~AccountTemplateDirRecord();
};

// One class per kind; the cache counts as filled when its first word is
// not zero.
class AccountTemplateRecord {
public:
    virtual ~AccountTemplateRecord();
    virtual uint32_t* Cache() = 0;
    virtual uint32_t CacheBytes() const = 0;
    bool CacheFilled() { return Cache()[0] != 0; }

    THashLink m_link;
    uint32_t id = 0;
    std::u16string name;
    uint32_t store = ACCOUNT_TEMPLATE_STORE_LOCAL;
    uint32_t type = 0;
    THashTableBase* m_table = nullptr;
};

class AccountTemplateSkillRecord : public AccountTemplateRecord {
public:
    uint32_t* Cache() override { return &m_data.profPrimary; }
    uint32_t CacheBytes() const override { return sizeof(m_data); }
    AccountTemplateDataSkill m_data = {};
};

class AccountTemplateEquipRecord : public AccountTemplateRecord {
public:
    uint32_t* Cache() override { return &m_data.itemCount; }
    uint32_t CacheBytes() const override { return sizeof(m_data); }
    AccountTemplateDataEquip m_data = {};
};

struct AccountCliTemplateStore {
    uint32_t m_state[ACCOUNT_TEMPLATE_TYPES] = {};
    TIdMgr<AccountTemplateDirRecord> m_templateDirIdManager{64};
    THashTable<AccountTemplateDirRecord> m_dirs;
    TIdMgr<AccountTemplateRecord> m_templateIdManager{64};
    THashTable<AccountTemplateRecord> m_templates;
    AccountCliTemplateStore();
    ~AccountCliTemplateStore();
};

struct AccountPvpUnlockEntry {
    uint32_t unlock;
    uint32_t firstWord;
    uint32_t wordCount;
};

// What the account has unlocked. The entries are sorted by unlock index;
// the staged ones are a list the server is still sending.
struct AccountCliUnlockState {
    CBitArray heroes{64};
    TArray<uint32_t> pool{64};
    TArray<AccountPvpUnlockEntry> entries{21};
    CBitArray pvp{64};
    TArray<uint32_t> stagedPool{64};
    TArray<AccountPvpUnlockEntry> stagedEntries{21};
    CBitArray stagedPvp{64};
    CBitArray skills{64};
    uint32_t flags = 0;
};

struct AccountCliContext {
    TArray<AccountFeatureCounter> features;  // sorted by feature, one each
    AccountCliTemplateStore store;
    AccountCliUnlockState unlocks;
};

// The unlock messages (ids 16-18, 23-29), their records of `bytes`.
int AccountUnlockHandle(uint32_t id, const void* record, uint32_t bytes);
// The game connection ended: a list the server was sending is dropped.
void AccountUnlockDisconnect(AccountCliUnlockState* state);
// The words of the pool no entry references any more.
uint32_t AccountUnlockDeadWords(const TArray<uint32_t>& pool, const TArray<AccountPvpUnlockEntry>& entries);

AccountCliContext* AccountCliGetContext();
// Every record removed, both types unloaded.
void AccountCliTemplateReset(AccountCliTemplateStore* store);
