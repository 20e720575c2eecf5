// Locks: critical sections (recursive, as the program's code re-enters its
// own locks) and the single-instance lock.
#pragma once

#include <mutex>

struct CritSect {
    std::recursive_mutex m_mutex;
};

void CritSectInit(CritSect* cs);
void CritSectDelete(CritSect* cs);
void CritSectEnter(CritSect* cs);
void CritSectLeave(CritSect* cs);

class CritSectScope {
public:
    explicit CritSectScope(CritSect* cs) : m_cs(cs) { CritSectEnter(m_cs); }
    ~CritSectScope() { CritSectLeave(m_cs); }
    CritSectScope(const CritSectScope&) = delete;
    CritSectScope& operator=(const CritSectScope&) = delete;

private:
    CritSect* m_cs;
};

// 0: this process may run (it now holds the lock until it ends, also when the
// previous holder ended without releasing it). 1: another copy is running;
// its window was raised or it has none, or, with *timedOut set, it did not
// answer in time.
unsigned InstanceLockAcquire(const char* windowTitle, bool* timedOut);
unsigned InstanceLockAcquireWait(const char* windowTitle, bool* timedOut, unsigned waitMs);

// The holder's answer to a second copy: the window layer installs a function
// that raises the program's window and tells whether one was found
// (OsWindowApiSet does).
using InstanceRaiseFunc = bool (*)();
void InstanceLockSetRaise(InstanceRaiseFunc raise);
// Answers second copies that are waiting; the holder calls it while it runs
// (OsWindowPump does, on the windows' thread, and the game context each
// frame).
void InstanceLockPoll();
void InstanceLockRelease();
