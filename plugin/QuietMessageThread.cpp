// SPDX-License-Identifier: GPL-3.0-or-later

// Threads: the shared state is reached from four sides.
//  - The thread that runs JUCE's event loop calls readyCallback(): JUCE's
//    plug-in message thread, which waits there, or, while the host drives the
//    loop, the host's thread, which never waits; the re-arm timer's callback
//    runs on the same threads.
//  - Whoever stops JUCE's message thread (the wrapper, on the host's thread)
//    calls exitSignalSent() through juce::Thread's listener list.
//  - The last processor's destructor calls close() on the host's thread.
//  - A callback that JUCE's loop had already picked up may still arrive after
//    close(); it holds only a weak reference and finds the state closed.
// `lock` guards closed, waiting and listeningTo, and `idle` lets close() wait
// until the callback has left poll(). The eventfds carry the wake-ups; a
// system call on them needs no further ordering. exitSignalSent() takes no
// lock of ours, since JUCE calls it under its own listener lock, which
// readyCallback() takes inside ours when it registers (close() removes the
// listener outside ours).

#include "plugin/QuietMessageThread.h"

#if JUCE_LINUX || JUCE_BSD

 #include <vector>

 #include <juce_events/native/juce_linux_EventLoopInternal.h>

 #include <condition_variable>
 #include <cerrno>
 #include <cstdint>
 #include <mutex>
 #include <utility>

 #include <poll.h>
 #include <sys/eventfd.h>
 #include <unistd.h>

namespace
{
// The name JUCE gives the thread that its Linux plug-in wrappers start.
const juce::String pluginMessageThreadName ("JUCE Plugin Message Thread");

// While the host drives the loop, how often to look whether JUCE's thread runs it again.
constexpr int rearmPeriodMs = 50;

bool onPluginMessageThread()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->getThreadName() == pluginMessageThreadName;
}

void signal (int fd) noexcept
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
}

void drain (int fd) noexcept
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
}
}

struct QuietMessageThread::State : private juce::Thread::Listener,
                                   private juce::Timer
{
    State()
        : ready (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)),
          wake (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }

    ~State() override
    {
        stopTimer();

        for (auto fd : { ready, wake })
            if (fd >= 0)
                ::close (fd);
    }

    void start (const std::shared_ptr<State>& self)
    {
        if (ready < 0 || wake < 0)
            return;

        juce::LinuxEventLoop::registerFdCallback (ready, [weak = std::weak_ptr<State> (self)] (int) {
            if (auto alive = weak.lock())
                alive->readyCallback();
        });

        registered = true;
        signal (ready);
    }

    void close()
    {
        if (registered)
            juce::LinuxEventLoop::unregisterFdCallback (ready);

        juce::Thread* listened = nullptr;

        {
            std::unique_lock<std::mutex> guard (lock);
            closed = true;

            if (wake >= 0)
                signal (wake);

            idle.wait (guard, [this] { return ! waiting; });
            listened = std::exchange (listeningTo, nullptr);
        }

        if (listened != nullptr)
            listened->removeListener (this);

        stopTimer();
    }

private:
    void readyCallback()
    {
        drain (ready);

        if (! onPluginMessageThread())
        {
            // The host's thread: never wait here, come back once JUCE's thread runs the loop.
            startTimer (rearmPeriodMs);
            return;
        }

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (closed)
                return;

            if (listeningTo == nullptr)
            {
                listeningTo = juce::Thread::getCurrentThread();
                listeningTo->addListener (this);
            }

            if (listeningTo->threadShouldExit())
            {
                signal (ready);
                return;
            }

            waiting = true;
        }

        std::vector<pollfd> descriptors;

        for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            if (fd != ready)
                descriptors.push_back ({ fd, POLLIN, 0 });

        descriptors.push_back ({ wake, POLLIN, 0 });

        while (::poll (descriptors.data(), (nfds_t) descriptors.size(), -1) < 0 && errno == EINTR)
        {
        }

        drain (wake);

        {
            const std::lock_guard<std::mutex> guard (lock);
            waiting = false;

            // Back next time round, after JUCE has dispatched what woke us.
            if (! closed)
                signal (ready);
        }

        idle.notify_all();
    }

    void exitSignalSent() override
    {
        signal (wake);
    }

    void timerCallback() override
    {
        if (onPluginMessageThread())
        {
            stopTimer();
            signal (ready);
        }
    }

    const int ready, wake;
    bool registered = false;

    std::mutex lock;
    std::condition_variable idle;
    bool closed = false, waiting = false;
    juce::Thread* listeningTo = nullptr;
};

QuietMessageThread::QuietMessageThread()
    : state (std::make_shared<State>())
{
    state->start (state);
}

QuietMessageThread::~QuietMessageThread()
{
    state->close();
}

#else

struct QuietMessageThread::State
{
};

QuietMessageThread::QuietMessageThread() = default;
QuietMessageThread::~QuietMessageThread() = default;

#endif
