/*
 * Exercises the handle layer: HandleCreate ties a reference-counted object to a record with a key,
 * HandleLookup gives the object back if the key fits, HandleDuplicate makes a second handle to the
 * same object, and the last HandleClose destroys it. The tests share the counter s_destroyed, so
 * they compare it with a value read at their start, not with a fixed number. The death tests match
 * pieces of the assertion text, so rewording those conditions makes them fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "base/rtl/handle.h"

namespace {

DECLARE_HANDLE(HFile);

constexpr uint32_t KEY_FILE = HandleKey("file");
constexpr uint32_t KEY_GRTX = HandleKey("grtx");

// Atomic because the threaded test destroys objects on four threads at once.
std::atomic<int> s_destroyed{0};

struct TestObject : HandleObject {
    int value;
    explicit TestObject(int v = 0) : value(v) {}
    ~TestObject() override { ++s_destroyed; }
};

HFile MakeFile(TestObject* object, uint32_t key = KEY_FILE) {
    return static_cast<HFile>(HandleCreate(object, "HFile", key, nullptr, nullptr));
}

TEST(Handle, KeysPutTheFirstLetterHighest) {
    EXPECT_EQ(KEY_FILE, 0x66696C65u);
    // Three letters leave the top byte zero: 0x63, 0x6D and 0x64 fill the lower three.
    EXPECT_EQ(HandleKey("cmd"), 0x00636D64u);
    EXPECT_EQ(HandleKey("mdl "), 0x6D646C20u);
}

TEST(Handle, LookupChecksTheKeyUnlessTheRecordHasNone) {
    TestObject* object = new TestObject(7);
    HFile h = MakeFile(object);
    EXPECT_EQ(HandleLookup(h, KEY_FILE), object);
    // A new object starts without references and the handle holds the first, so the test never
    // releases the object itself.
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(HandleLookup(nullptr, KEY_FILE), nullptr);

    TestObject* open = new TestObject;
    // Key 0 at creation turns the check off for this record, so both a foreign key and 0 find the
    // object.
    void* unchecked = HandleCreate(open, "HProfile", 0, nullptr, nullptr);
    EXPECT_EQ(HandleLookup(unchecked, KEY_GRTX), open);
    EXPECT_EQ(HandleLookup(unchecked, 0), open);
    HandleClose(unchecked);
    HandleClose(h);
    HandleCloseSafe(nullptr);
}

TEST(Handle, DuplicatesShareTheObjectUntilTheLastClose) {
    int before = s_destroyed;
    TestObject* object = new TestObject;
    HFile a = MakeFile(object);
    void* b = HandleDuplicate(a);
    EXPECT_NE(b, (void*)a);
    EXPECT_EQ(object->GetRefCount(), 2u);
    EXPECT_EQ(HandleLookup(b, KEY_FILE), object);
    HandleClose(a);
    EXPECT_EQ(s_destroyed, before);
    EXPECT_EQ(HandleLookup(b, KEY_FILE), object);
    HandleClose(b);
    EXPECT_EQ(s_destroyed, before + 1);
}

// The callbacks are plain functions with no context argument, so the log has to be static. A close
// is stored with a null second handle, which tells it from a duplication.
struct CallbackLog {
    static inline std::vector<std::pair<void*, void*>> calls;
};
void OnClose(void* handle) {
    CallbackLog::calls.push_back({handle, nullptr});
}
void OnDuplicate(void* oldHandle, void* newHandle) {
    CallbackLog::calls.push_back({oldHandle, newHandle});
}

TEST(Handle, CallbacksRunOnDuplicateAndClose) {
    CallbackLog::calls.clear();
    void* a = HandleCreate(new TestObject, "HTest", KEY_FILE, OnClose, OnDuplicate);
    void* b = HandleDuplicate(a);
    HandleClose(a);
    HandleClose(b);
    std::vector<std::pair<void*, void*>> expected = {{a, b}, {a, nullptr}, {b, nullptr}};
    EXPECT_EQ(CallbackLog::calls, expected);
}

TEST(Handle, ClosedRecordIsReusedAsLateAsPossible) {
    TestObject* object = new TestObject;
    object->AddRef();  // keeps it alive across the closes
    void* first = HandleCreate(object, "HFile", KEY_FILE, nullptr, nullptr);
    HandleClose(first);
    // The next records come from the other list; the closed one returns only
    // after that list ran dry, within the records of one more chunk.
    std::vector<void*> held;
    // The bound keeps a failure finite: if the closed record never comes back, held reaches 600
    // entries and the upper check below fails.
    for (int i = 0; i < 600; ++i) {
        void* h = HandleCreate(object, "HFile", KEY_FILE, nullptr, nullptr);
        if (h == first)
            break;
        held.push_back(h);
    }
    EXPECT_GE(held.size(), 1u);
    EXPECT_LT(held.size(), 600u);
    std::set<void*> distinct(held.begin(), held.end());
    EXPECT_EQ(distinct.size(), held.size());
    // The loop stopped when this record was handed out again, and it was not put in held, so it
    // needs a close of its own.
    HandleClose(first);
    for (void* h : held)
        HandleClose(h);
    EXPECT_EQ(object->GetRefCount(), 1u);
    object->Release();
}

TEST(Handle, ManyThreadsCreateDuplicateAndClose) {
    int before = s_destroyed;
    constexpr int THREADS = 4, ROUNDS = 3000;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < ROUNDS; ++i) {
                TestObject* object = new TestObject(t * ROUNDS + i);
                void* a = HandleCreate(object, "HFile", KEY_FILE, nullptr, nullptr);
                void* b = HandleDuplicate(a);
                // Each object's value is unique, for example 2 * 3000 + 5 = 6005 for thread 2 in
                // round 5, so a handle that led to another thread's object would be counted.
                if (static_cast<TestObject*>(HandleLookup(b, KEY_FILE))->value != t * ROUNDS + i)
                    ++wrong;
                HandleClose(a);
                HandleClose(b);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(s_destroyed, before + THREADS * ROUNDS);
}

TEST(HandleDeathTest, KeyMismatchNamesBothKeys) {
    TestObject* object = new TestObject;
    HFile h = MakeFile(object);
    EXPECT_DEATH(HandleLookup(h, KEY_GRTX), "accessKey \\(0x67727478\\) != rec->accessKey \\(0x66696c65\\)");
    // Passing 0 does not skip the check; only a record created with key 0 does that.
    EXPECT_DEATH(HandleLookup(h, 0), "accessKey \\(0x0\\) != rec->accessKey \\(0x66696c65\\)");
    HandleClose(h);
}

TEST(HandleDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(HandleClose(nullptr), "Assertion: handle");
    EXPECT_DEATH(HandleDuplicate(nullptr), "Assertion: handle");
    EXPECT_DEATH(HandleCreate(nullptr, "HFile", KEY_FILE, nullptr, nullptr), "Assertion: object");
    EXPECT_DEATH(
        {
            TestObject object;
            object.Release();
        },
        "prevCount");
    // Deleting an object directly while a reference is still held trips the check on the count;
    // objects are meant to go through Release.
    EXPECT_DEATH(
        {
            TestObject* object = new TestObject;
            object->AddRef();
            delete object;
        },
        "!m_refCount");
}

TEST(HandleDeathTest, UseAfterCloseHitsTheRecordCheck) {
    HFile h = MakeFile(new TestObject);
    HandleClose(h);
    // A closed record has no object, and all three calls stop on that. This holds only until the
    // record is reused: then the same handle value is valid again, as the reuse test shows.
    EXPECT_DEATH(HandleLookup(h, KEY_FILE), "rec->object");
    EXPECT_DEATH(HandleClose(h), "rec->object");
    EXPECT_DEATH(HandleDuplicate(h), "rec->object");
}

TEST(HandleDeathTest, StaleHandleAfterTheLastCloseStillHitsTheRecordCheck) {
    // Every handle closed: the record's memory must stay readable.
    std::vector<void*> all;
    for (int i = 0; i < 300; ++i)
        all.push_back(HandleCreate(new TestObject, "HFile", KEY_FILE, nullptr, nullptr));
    for (void* h : all)
        HandleClose(h);
    EXPECT_DEATH(HandleLookup(all[5], KEY_FILE), "rec->object");
    EXPECT_DEATH(HandleLookup(all[299], KEY_FILE), "rec->object");
    // New handles keep working afterwards.
    void* h = HandleCreate(new TestObject(3), "HFile", KEY_FILE, nullptr, nullptr);
    EXPECT_EQ(static_cast<TestObject*>(HandleLookup(h, KEY_FILE))->value, 3);
    HandleClose(h);
}

}  // namespace
