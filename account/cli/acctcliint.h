// The account client's record and its template store.
#pragma once

#include <cstdint>
#include <string>

#include "account/cli/acctcli.h"
#include "base/rtl/array.h"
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

struct AccountCliContext {
    TArray<AccountFeatureCounter> features;  // sorted by feature, one each
    AccountCliTemplateStore store;
};

AccountCliContext* AccountCliGetContext();
// Every record removed, both types unloaded.
void AccountCliTemplateReset(AccountCliTemplateStore* store);
