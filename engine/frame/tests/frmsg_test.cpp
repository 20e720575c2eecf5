/*
 * Tests how a frame's stack of message procedures is built, called and torn down, and how
 * broadcasts and notifications travel. The shared procedures funnel into Common, which logs the
 * message, answers the class query with a base, lets s_hook act, and passes the higher-numbered
 * messages down through FrameDefProc. A test typically creates frames, installs a lambda in
 * s_hook, triggers messages and compares s_log, or values the lambda captured, with what it
 * expects. The log and the hook are global, so the fixture resets them for each test. C is built
 * on B and B on A, while P has no base.
 */
#include <functional>
#include <string>
#include <vector>

#include "engine/frame/tests/frametest.h"

namespace {

// Every call a test class receives: "<class>:<message>".
std::vector<std::string> s_log;
// What the classes do besides logging, per message (null: nothing).
std::function<int32_t(char, const FrameMsgHdr*, uintptr_t, uintptr_t)> s_hook;

void Log(char cls, uint32_t msg) {
    s_log.push_back(std::string(1, cls) + ":" + std::to_string(msg));
}

int32_t ProcA(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t ProcB(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t ProcC(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// Shared body of the logging procedures; base is the class reported as lying beneath this one,
// null for the bottom of a chain.
int32_t Common(char cls, FrameProc base, const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    Log(cls, hdr->msgId);
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        // The query carries pointers for the class to fill in. Returning straight after means
        // s_hook is never called for a query.
        auto* q = reinterpret_cast<FrameClassQuery*>(first);
        *q->baseProc = base;
        return 0;
    }
    // A negative result from the hook means "not handled" and falls through to the default below;
    // zero or more ends the message here, so classes further down don't see it.
    if (s_hook) {
        int32_t r = s_hook(cls, hdr, first, second);
        if (r >= 0)
            return r;
    }
    // Only messages from FRAME_MSG_EX up are handed on here. Create and destroy reach each class
    // without it, which is why they are logged once per class.
    if (hdr->msgId >= FRAME_MSG_EX && hdr->frameId)
        return FrameDefProc(hdr, first, second);
    return 0;
}

int32_t ProcA(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return Common('A', nullptr, hdr, first, second);
}
int32_t ProcB(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return Common('B', ProcA, hdr, first, second);
}
int32_t ProcC(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return Common('C', ProcB, hdr, first, second);
}
int32_t ProcP(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return Common('P', nullptr, hdr, first, second);
}

class FrameMsgTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Cleared after the base set-up, so whatever that logs is dropped along with entries from
        // an earlier test.
        s_log.clear();
        s_hook = nullptr;
    }
    void TearDown() override {
        // The hook goes first: its lambda captures locals of the finished test body by reference,
        // and a message sent during the base teardown would otherwise run it on dead variables.
        s_hook = nullptr;
        FrameTest::TearDown();
    }
};

TEST_F(FrameMsgTest, ClassChainIsBuiltBaseFirstAndDestroyedDerivedFirst) {
    std::vector<std::string> duringCreateOfA;
    s_hook = [&](char cls, const FrameMsgHdr* hdr, uintptr_t, uintptr_t) -> int32_t {
        if (cls == 'A' && hdr->msgId == FRAME_MSG_CREATE) {
            // An index is kept rather than an iterator because the nested send appends to s_log
            // and may reallocate it. A:9 was logged before the hook ran, so it isn't in the slice.
            size_t before = s_log.size();
            FrameSendMsg(hdr->frameId, 80, 0, 0);
            duringCreateOfA.assign(s_log.begin() + (ptrdiff_t)before, s_log.end());
        }
        return -1;
    };
    Frame* f = FrameObjectCreate(root, 0, 1, ProcC, nullptr, nullptr);
    ASSERT_NE(nullptr, f);
    // Registration (5) and query (4) per class, most derived first; then the
    // creates base first; then the created message (10) to the top.
    // Then notification 2 (47 to the frame's top class) and message 10.
    EXPECT_EQ((std::vector<std::string>{"C:5", "C:4", "B:5", "B:4", "A:5", "A:4", "A:9", "A:80", "B:9", "C:9",
                                        "C:47", "C:10"}),
              s_log);
    // While A was being created only A was dispatchable.
    EXPECT_EQ(std::vector<std::string>{"A:80"}, duringCreateOfA);
    s_hook = nullptr;

    s_log.clear();
    FrameSendMsg(FrameGetId(f), 90, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"C:90", "B:90", "A:90"}), s_log);

    // A second frame of the same class registers nothing.
    s_log.clear();
    // The log starting with C:4 instead of C:5 shows that the class was already known and only its
    // base was asked for.
    Frame* g = FrameObjectCreate(root, 0, 2, ProcC, nullptr, nullptr);
    EXPECT_EQ("C:4", s_log.front());

    s_log.clear();
    // The top class alone gets 47, then 11 runs from C down to A, the reverse of the create order.
    FrameObjectDestroy(g);
    EXPECT_EQ((std::vector<std::string>{"C:47", "C:11", "B:11", "A:11"}), s_log);
}

TEST_F(FrameMsgTest, LastFrameGoneUnregistersEveryClassHighestAddressFirst) {
    FrameObjectCreate(root, 0, 1, ProcC, nullptr, nullptr);
    FrameObjectCreate(root, 0, 2, ProcP, nullptr, nullptr);
    s_log.clear();
    FrameObjectDestroy(root);
    // Function addresses depend on the build, so the expected order is computed at run time
    // instead of being written out. A and B are listed because creating C registers them as its
    // bases.
    std::vector<std::pair<uintptr_t, char>> procs = {
        {(uintptr_t)ProcA, 'A'}, {(uintptr_t)ProcB, 'B'}, {(uintptr_t)ProcC, 'C'}, {(uintptr_t)ProcP, 'P'}};
    // Sorting through reverse iterators leaves the vector in descending order, highest address
    // first.
    std::sort(procs.rbegin(), procs.rend());
    std::vector<std::string> expected;
    for (auto& p : procs)
        expected.push_back(std::string(1, p.second) + ":6");
    std::vector<std::string> got;
    for (const std::string& s : s_log) {
        // Strips the letter and colon, so "A:6" gives "6"; the destroy messages logged in between
        // are ignored.
        if (s.size() > 2 && s.substr(2) == "6")
            got.push_back(s);
    }
    EXPECT_EQ(expected, got);
}

TEST_F(FrameMsgTest, DefProcOfAClassLevelMessageDoesNothing) {
    // Everything but msgId is zero, including the frame id, so there is no frame whose class stack
    // could be walked.
    FrameMsgHdr hdr = {0, FRAME_MSG_CLASS_QUERY, nullptr, 0, 0, 0};
    EXPECT_EQ(0, FrameDefProc(&hdr, 0, 0));
}

TEST_F(FrameMsgTest, PushedClassGetsANullCreateParameterAndBecomesTheTop) {
    Frame* f = FrameObjectCreate(root, 0, 1, ProcA, (void*)0x1234, nullptr);
    // Starts as a non-null value, so finding null later proves that the create handler of P really
    // ran.
    void* seen = (void*)1;
    s_hook = [&](char cls, const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) -> int32_t {
        if (cls == 'P' && hdr->msgId == FRAME_MSG_CREATE)
            seen = *reinterpret_cast<void**>(first);
        return -1;
    };
    // The returned value is the new class's index: A holds 0, so P gets 1, the same index that
    // FramePopClass takes below.
    EXPECT_EQ(1u, FramePushClass(FrameGetId(f), ProcP, 0));
    EXPECT_EQ(nullptr, seen);
    EXPECT_TRUE(FrameHasClass(FrameGetId(f), ProcP));
    s_log.clear();
    FrameSendMsg(FrameGetId(f), 75, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"P:75", "A:75"}), s_log);
    FramePopClass(FrameGetId(f), 1);
    EXPECT_FALSE(FrameHasClass(FrameGetId(f), ProcP));
}

TEST_F(FrameMsgTest, ParameterSlotStaysPutWhileItsHandlerPushesClasses) {
    // The stack grows well past 21 entries, and so moves whatever its
    // allocation, while the top class's handler holds its slot.
    Frame* f = FrameObjectCreate(root, 0, 1, ProcA, nullptr, nullptr);
    // A sits at index 0 and the loop adds P at 1 to 20, leaving 21 entries with index 20 on top.
    FrameId id = FrameGetId(f);
    for (uint32_t i = 1; i < 21; ++i)
        ASSERT_EQ(i, FramePushClass(id, ProcP, 0));
    void* kept = nullptr;
    s_hook = [&](char cls, const FrameMsgHdr* hdr, uintptr_t, uintptr_t) -> int32_t {
        // The test relies on hdr->reserved holding the index of the class being called, which
        // singles out one P among many. The write through hdr->param comes after 79 more pushes
        // (21 to 99), so it lands in the right slot only if param still points there once the
        // stack has grown.
        if (cls == 'P' && hdr->msgId == 75 && hdr->reserved == 20) {
            for (uint32_t i = 21; i < 100; ++i)
                EXPECT_EQ(i, FramePushClass(hdr->frameId, ProcP, 0));
            *hdr->param = (void*)0x5EED;
            return 0;
        }
        if (cls == 'P' && hdr->msgId == 76 && hdr->reserved == 20) {
            kept = *hdr->param;
            return 0;
        }
        return -1;
    };
    FrameSendMsg(id, 75, 0, 0);
    // Message 76 enters at index 99. Each P above 20 gets -1 from the hook and forwards through
    // FrameDefProc, until index 20 reads back what it stored.
    FrameSendMsg(id, 76, 0, 0);  // the new top passes it down
    EXPECT_EQ((void*)0x5EED, kept);
}

TEST_F(FrameMsgTest, CreateParametersFollowTheBasesChoice) {
    // Static because the member functions of a local struct can't use the automatic variables of
    // the enclosing function.
    static void* s_seen[3];
    struct Local {
        static int32_t Derived(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
            if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
                // The derived class picks its base's create parameter and flags, while the style
                // is OR-ed in so that bits already set survive.
                auto* q = reinterpret_cast<FrameClassQuery*>(first);
                *q->baseProc = Base;
                *q->baseCreateParam = (void*)0xB;
                *q->baseFlags = 0x5;
                *q->styles |= FRAME_STYLE_HIDDEN;
            } else if (hdr->msgId == FRAME_MSG_CREATE) {
                s_seen[0] = *reinterpret_cast<void**>(first);
            }
            return 0;
        }
        static int32_t Base(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
            if (hdr->msgId == FRAME_MSG_CREATE) {
                s_seen[1] = *reinterpret_cast<void**>(first);
                // Exactly 0x5 is expected: CLASS_FLAG_DISPATCHABLE is not yet in the flags while
                // the class handles its create message.
                s_seen[2] = (void*)(uintptr_t)hdr->classFlags;
            }
            return 0;
        }
    };
    Frame* f = FrameObjectCreate(root, 0, 1, Local::Derived, (void*)0xD, nullptr);
    EXPECT_EQ((void*)0xD, s_seen[0]);
    EXPECT_EQ((void*)0xB, s_seen[1]);
    EXPECT_EQ((void*)0x5, s_seen[2]);
    EXPECT_TRUE(FrameStateTest(f, FRAME_STATE_HIDDEN));
    EXPECT_FALSE(FrameIsVisibleRecord(f));
}

TEST_F(FrameMsgTest, BroadcastsReachRegistrationsInOrderAndSurviveDestruction) {
    Frame* x = FrameObjectCreate(root, 0, 1, ProcP, nullptr, nullptr);
    Frame* y = FrameObjectCreate(root, 0, 2, ProcP, nullptr, nullptr);
    Frame* z = FrameObjectCreate(root, 0, 3, ProcP, nullptr, nullptr);
    Frame* w = FrameObjectCreate(root, 0, 4, ProcP, nullptr, nullptr);
    // Ids are kept because a frame pointer can't be used after destruction, whereas FrameIsValid
    // can still be asked about an id.
    FrameId ids[] = {FrameGetId(x), FrameGetId(y), FrameGetId(z), FrameGetId(w)};
    for (int i = 0; i < 3; ++i)
        FrameRegisterMsg(ids[i], 100);
    FrameRegisterMsg(ids[0], 100);  // twice: still once
    std::vector<FrameId> order;
    s_hook = [&](char, const FrameMsgHdr* hdr, uintptr_t, uintptr_t) -> int32_t {
        if (hdr->msgId != 100)
            return -1;
        order.push_back(hdr->frameId);
        // The validity check makes this branch run once, as Z is gone by the second broadcast. It
        // destroys a frame still waiting its turn, adds W, and moves Y to the end of the list, all
        // while the broadcast is running.
        if (hdr->frameId == ids[1] && FrameIsValid(ids[2])) {
            FrameObjectDestroy(FrameFromId(ids[2]));
            FrameRegisterMsg(ids[3], 100);
            FrameUnregisterMsg(ids[1], 100);
            FrameRegisterMsg(ids[1], 100);
        }
        return 0;
    };
    FrameBroadcastMsg(100, 0, 0);
    // Z was destroyed before its turn, and registrations made during a broadcast wait for the next
    // one, so neither W nor the re-registered Y is called here.
    EXPECT_EQ((std::vector<FrameId>{ids[0], ids[1]}), order);
    order.clear();
    FrameBroadcastMsg(100, 0, 0);
    // Y re-registered after W during the first broadcast.
    EXPECT_EQ((std::vector<FrameId>{ids[0], ids[3], ids[1]}), order);
}

TEST_F(FrameMsgTest, NotificationsStopAtTheFrameThatHandlesOrLosesThem) {
    Frame* parent = FrameObjectCreate(root, 0, 1, ProcP, nullptr, nullptr);
    Frame* child = FrameObjectCreate(parent, 0, 7, ProcA, nullptr, nullptr);
    FrameId childId = FrameGetId(child);
    // The hook captures mode by reference, so assigning it between calls changes the child's
    // behaviour without installing a new hook.
    enum { PASS, HANDLE, DIE } mode = PASS;
    std::vector<FrameNotifyRec> atParent;
    s_hook = [&](char cls, const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) -> int32_t {
        // The child is asked first. Setting the flag behind second to 1 marks the notification as
        // handled; otherwise it goes on to the parent, whose result FrameNotify returns, here 42.
        if (cls == 'A' && hdr->msgId == FRAME_MSG_NOTIFY_SELF) {
            if (mode == HANDLE)
                *reinterpret_cast<uint32_t*>(second) = 1;
            if (mode == DIE)
                FrameObjectDestroy(FrameFromId(hdr->frameId));
        }
        if (cls == 'P' && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
            atParent.push_back(*reinterpret_cast<FrameNotifyRec*>(first));
            return 42;
        }
        return -1;
    };
    EXPECT_EQ(42, FrameNotify(childId, 9, 3, 0x77));
    ASSERT_EQ(1u, atParent.size());
    EXPECT_EQ(childId, atParent[0].frameId);
    EXPECT_EQ(7, atParent[0].controlId);
    EXPECT_EQ(9u, atParent[0].notifyId);
    EXPECT_EQ(3u, atParent[0].notifyData);
    EXPECT_EQ(0x77u, atParent[0].notifyParam);
    mode = HANDLE;
    EXPECT_EQ(0, FrameNotify(childId, 9, 0, 0));
    mode = DIE;
    EXPECT_EQ(0, FrameNotify(childId, 9, 0, 0));
    // Still one record, the one from PASS: neither the handled notification nor the one whose
    // child destroyed itself got to the parent.
    EXPECT_EQ(1u, atParent.size());
    EXPECT_FALSE(FrameIsValid(childId));
}

TEST_F(FrameMsgTest, SetClassReplacesAndClassFlagsChange) {
    Frame* f = FrameObjectCreate(root, 0, 1, ProcA, nullptr, nullptr);
    FrameId id = FrameGetId(f);
    s_log.clear();
    FrameSetClass(id, 0, ProcP, 0x3);
    // Replacing the class at index 0 destroys A before P is registered and created. No P:4
    // appears, so P is not asked for a base.
    EXPECT_EQ((std::vector<std::string>{"A:11", "P:5", "P:9"}), s_log);
    // The third argument is the bits to set and the fourth the bits to clear: 0x3 plus 0x10 minus
    // 0x1 gives the 0x12 checked below.
    FrameSetClassFlags(id, ProcP, 0x10, 0x1);
    uint32_t flags = 0;
    s_hook = [&](char, const FrameMsgHdr* hdr, uintptr_t, uintptr_t) -> int32_t {
        flags = hdr->classFlags;
        return 0;
    };
    FrameSendMsg(id, 70, 0, 0);
    EXPECT_EQ(CLASS_FLAG_DISPATCHABLE | 0x12, flags);
}

TEST_F(FrameMsgTest, FatalMisuse) {
    Frame* f = FrameObjectCreate(root, 0, 1, ProcA, nullptr, nullptr);
    FrameId id = FrameGetId(f);
    // Each EXPECT_DEATH statement runs in a child process, so the frame here is untouched and can
    // be reused by the next check. Its second argument is a regular expression matched against the
    // error output.
    EXPECT_DEATH(FrameSendMsg(id, 69, 0, 0), "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameBroadcastMsg(9, 0, 0), "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameNotify(id, 5, 0, 0), "notifyId >= FRAME_NOTIFY_EX");
    EXPECT_DEATH(FrameNotify(0, 6, 0, 0), "childId");
    EXPECT_DEATH(FramePushClass(0, ProcP, 0), "frameId");
    EXPECT_DEATH(FrameSetClass(id, 3, ProcP, 0), "index < m_classes.Count()");
    EXPECT_DEATH(FrameSetClassFlags(id, ProcA, CLASS_FLAG_DISPATCHABLE, 0), "set & CLASS_FLAG_DISPATCHABLE");
    // Runs outside a death check, so the stack really holds A and P from here on and index 0 is no
    // longer the top.
    FramePushClass(id, ProcP, 0);
    // The parentheses are escaped because a bare () is an empty group and would not match the
    // literal text before " - 1".
    EXPECT_DEATH(FramePopClass(id, 0), "index == m_classes.Count\\(\\) - 1");
    Frame* bare = FrameObjectCreate(root, 0, 2, nullptr, nullptr, nullptr);
    // With no classes, Count() - 1 wraps to the largest uint32_t, the very index passed, so the
    // index comparison would hold and the emptiness check has to catch the call.
    EXPECT_DEATH(FramePopClass(FrameGetId(bare), (uint32_t)-1), "m_classes.Count\\(\\) > 0");
    struct Bad {
        static int32_t Dispatchable(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
            if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
                auto* q = reinterpret_cast<FrameClassQuery*>(first);
                *q->baseProc = ProcA;
                *q->baseFlags = CLASS_FLAG_DISPATCHABLE;
            }
            return 0;
        }
        // Names itself as its own base, which would make the chain endless if it were accepted.
        static int32_t Self(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
            if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
                *reinterpret_cast<FrameClassQuery*>(first)->baseProc = Self;
            return 0;
        }
    };
    EXPECT_DEATH(FrameObjectCreate(root, 0, 2, Bad::Dispatchable, nullptr, nullptr), "baseFlags & CLASS_FLAG");
    EXPECT_DEATH(FrameObjectCreate(root, 0, 2, Bad::Self, nullptr, nullptr), "baseProc != proc");
}

}  // namespace
