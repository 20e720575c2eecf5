// The numbered state chain of wizard-like dialogs: one current state and,
// for every state, where "next" leads and where "back" returns. GoNext
// records where it came from, so GoBack returns along the path taken.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

class CUiInterfaceState {
public:
    struct Link {
        int32_t next;
        int32_t prev;
        bool operator==(const Link&) const = default;
    };

    CUiInterfaceState() = default;
    CUiInterfaceState(uint32_t stateCount, int32_t initialState);
    CUiInterfaceState(const CUiInterfaceState&) = delete;
    CUiInterfaceState& operator=(const CUiInterfaceState&) = delete;

    void InitEmpty(uint32_t stateCount);
    int32_t GetState() const { return m_state; }
    bool ValidateState(int32_t state) const { return (uint32_t)state < m_links.Count(); }
    int32_t GetNextState() const;
    int32_t GetPrevState() const;
    void SetNextState(int32_t toState);
    void SetNextOf(int32_t fromState, int32_t toState);
    void SetPrevOf(int32_t fromState, int32_t toState);
    void SetState(int32_t newState);
    int32_t GoNext();
    int32_t GoBack();
    // Puts another state in the current one's place on the back path; false
    // when it is the current state already.
    bool ReplaceState(int32_t newState);

private:
    void Reset(uint32_t stateCount);

    int32_t m_state = -1;
    TArray<Link> m_links;
};
