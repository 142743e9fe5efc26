// What a frame needs from the glue that embeds a signal path: the lock that
// guards the state it shares with other threads, a way to tell a status view
// that there is something new to show, and the sample rate.
#pragma once

#include <cstdint>

namespace zk {

class FrameHost {
public:
    // Guard the settings, tracker, voices and track count; never nested.
    virtual void LockState() = 0;
    virtual void UnlockState() = 0;
    // Never waits for the window and takes none of the owner's locks, so it may
    // be called with the state locked.
    virtual void RequestStatusRefresh() = 0;
    // The host's rate in Hz; any value, including 0 or negative ones.
    virtual int32_t SampleRate() = 0;

protected:
    ~FrameHost() = default;
};

// Holds the state lock for one scope.
class StateLockScope {
public:
    explicit StateLockScope(FrameHost& host) : host_(host) { host_.LockState(); }
    ~StateLockScope() { host_.UnlockState(); }
    StateLockScope(const StateLockScope&) = delete;
    StateLockScope& operator=(const StateLockScope&) = delete;

private:
    FrameHost& host_;
};

}  // namespace zk
