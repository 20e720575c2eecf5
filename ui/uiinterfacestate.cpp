// The state chain of the account and store dialogs.
#include "ui/uiinterfacestate.h"

#include "base/rtl/rtlassert.h"

// The links have to exist before the start state is checked, because ValidateState compares it
// with their count.
CUiInterfaceState::CUiInterfaceState(uint32_t stateCount, int32_t initialState) {
    Reset(stateCount);
    ASSERTMSG(ValidateState(initialState), "ValidateState(newState)");
    m_state = initialState;
}

// Links start at -1, which cast to unsigned is 4294967295, so ValidateState reads it as no state.
void CUiInterfaceState::Reset(uint32_t stateCount) {
    m_links.SetCapacity(stateCount, stateCount);
    for (uint32_t i = 0; i < stateCount; ++i)
        m_links[i] = {-1, -1};
}

// SetState has to name a state before the link getters or the Go calls can be used.
void CUiInterfaceState::InitEmpty(uint32_t stateCount) {
    Reset(stateCount);
    m_state = -1;
}

int32_t CUiInterfaceState::GetNextState() const {
    const int32_t fromState = m_state;
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    return m_links[(uint32_t)fromState].next;
}

int32_t CUiInterfaceState::GetPrevState() const {
    const int32_t fromState = m_state;
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    return m_links[(uint32_t)fromState].prev;
}

void CUiInterfaceState::SetNextState(int32_t toState) {
    SetNextOf(m_state, toState);
}

void CUiInterfaceState::SetNextOf(int32_t fromState, int32_t toState) {
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    ASSERTMSG(fromState != toState, "fromState != toState");
    m_links[(uint32_t)fromState].next = toState;
}

// Only the source is range-checked. ReplaceState relies on this to store -1 when the current state
// has no way back.
void CUiInterfaceState::SetPrevOf(int32_t fromState, int32_t toState) {
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    ASSERTMSG(fromState != toState, "fromState != toState");
    m_links[(uint32_t)fromState].prev = toState;
}

// A jump leaves the links alone, so GoBack then follows whatever back link the new state already
// had.
void CUiInterfaceState::SetState(int32_t newState) {
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    m_state = newState;
}

int32_t CUiInterfaceState::GoNext() {
    const int32_t newState = GetNextState();
    // A next link never set names no state: that is the failure to report.
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    // Must run before m_state moves on, since it records the state being left.
    SetPrevOf(newState, m_state);
    m_state = newState;
    return newState;
}

int32_t CUiInterfaceState::GoBack() {
    const int32_t newState = GetPrevState();
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    m_state = newState;
    return newState;
}

// After going 0 to 1, ReplaceState(3) makes 0 lead to 3 and 3 return to 0. The new state must not
// be the previous one, or SetNextOf asserts on a link to itself.
bool CUiInterfaceState::ReplaceState(int32_t newState) {
    if (newState == m_state)
        return false;
    const int32_t prev = GetPrevState();
    if (ValidateState(prev))
        SetNextOf(prev, newState);
    SetPrevOf(newState, prev);
    m_state = newState;
    return true;
}
