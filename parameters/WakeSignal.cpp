// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/WakeSignal.h"

#include <system_error>

#if defined(_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#elif defined(__linux__)
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <time.h>
 #include <unistd.h>
#else
 #error "WakeSignal needs a futex or an event for this platform"
#endif

namespace marovel
{
static_assert (std::atomic<uint32_t>::is_always_lock_free, "notify() runs on the audio thread");

#if defined(_WIN32)
WakeSignal::WakeSignal()
    : event (CreateEventW (nullptr, FALSE, FALSE, nullptr))
{
    if (event == nullptr)
        throw std::system_error (int (GetLastError()), std::system_category(), "cannot create the wake-up event");
}

WakeSignal::~WakeSignal() { CloseHandle (event); }
#else
WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;
#endif

void WakeSignal::notify() noexcept
{
    if (state.exchange (notified, std::memory_order_acq_rel) != sleeping)
        return;

#if defined(_WIN32)
    SetEvent (event);
#else
    // FUTEX_WAKE never blocks.
    syscall (SYS_futex, reinterpret_cast<uint32_t*> (&state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#endif
}

bool WakeSignal::wait (std::chrono::milliseconds timeout) noexcept
{
    auto expected = uint32_t (idle);

    if (state.compare_exchange_strong (expected, sleeping, std::memory_order_acq_rel, std::memory_order_acquire))
    {
#if defined(_WIN32)
        // A stale set from an earlier round only makes one wait end early.
        (void) WaitForSingleObject (event, timeout.count() < 0 ? INFINITE : DWORD (timeout.count()));
#else
        timespec limit {};
        limit.tv_sec = time_t (timeout.count() / 1000);
        limit.tv_nsec = long (timeout.count() % 1000) * 1000000L;

        // Returns at once unless the state is still `sleeping`, so a notify()
        // between the CAS and this call is not lost. EINTR and spurious
        // returns end the wait early, which the caller tolerates.
        syscall (SYS_futex, reinterpret_cast<uint32_t*> (&state), FUTEX_WAIT_PRIVATE, uint32_t (sleeping),
                 timeout.count() < 0 ? nullptr : &limit, nullptr, 0);
#endif
    }

    return state.exchange (idle, std::memory_order_acq_rel) == notified;
}
}
