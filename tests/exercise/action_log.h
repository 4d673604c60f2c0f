// The last actions of the random exercise, kept for the moment something goes
// wrong: a failed check, a crash, a sanitizer report or a hang. Lines are fixed
// buffers so a signal handler can write them out.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

class ActionLog {
public:
    static constexpr int kLines = 64;
    static constexpr int kLineBytes = 300;

    void SetTitle(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(m_title, sizeof m_title, format, args);
        va_end(args);
    }

    // A new action begins: it is the line shown last if the program hangs in it.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        AddV(format, args);
        va_end(args);
    }
    void AddV(const char* format, va_list args) __attribute__((format(printf, 2, 0)))
    {
        const long n = m_count.load();
        char* line = m_lines[n % kLines];
        int used = std::snprintf(line, kLineBytes, "%6ld ", n + 1);
        if (used < 0) used = 0;
        std::vsnprintf(line + used, static_cast<size_t>(kLineBytes - used), format, args);
        m_count.store(n + 1);
        if (m_echo) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%8.3f ", static_cast<double>(NowMs() - m_echoStart) / 1000.0);
            Write(2, stamp);
            Write(2, line);
            Write(2, "\n");
        }
        Touch();
    }
    // Every line goes to standard error as well (for reading a whole run).
    void SetEcho(bool echo) { m_echo = echo; }

    // The running action made progress (or ended).
    void Touch() { m_lastProgressMs.store(NowMs()); }
    long Count() const { return m_count.load(); }
    long MsSinceProgress() const { return NowMs() - m_lastProgressMs.load(); }

    // Writes the title and the kept lines, oldest first, with write(2) only.
    void Dump(int fd) const
    {
        Write(fd, "---- exercise: ");
        Write(fd, m_title);
        Write(fd, "\n---- the last actions, oldest first:\n");
        const long n = m_count.load();
        for (long i = n > kLines ? n - kLines : 0; i < n; ++i) {
            Write(fd, m_lines[i % kLines]);
            Write(fd, "\n");
        }
        Write(fd, "---- end of the action log\n");
    }

    static long NowMs()
    {
        using namespace std::chrono;
        return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

private:
    static void Write(int fd, const char* text)
    {
        size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t done = ::write(fd, text, left);
            if (done <= 0) return;
            text += done;
            left -= static_cast<size_t>(done);
        }
    }

    bool m_echo = false;
    long m_echoStart = NowMs();
    char m_title[200] = "";
    char m_lines[kLines][kLineBytes] = {};
    std::atomic<long> m_count{0};
    std::atomic<long> m_lastProgressMs{NowMs()};
};

inline ActionLog& TheActionLog()
{
    static ActionLog log;
    return log;
}

namespace action_log_detail {

inline std::atomic<bool>& Dumped()
{
    static std::atomic<bool> dumped{false};
    return dumped;
}

inline void DumpOnce()
{
    if (!Dumped().exchange(true)) TheActionLog().Dump(2);
}

inline void OnFatalSignal(int signal)
{
    DumpOnce();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace action_log_detail

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

// The log is written when the process dies of a signal or of a sanitizer report.
inline void DumpActionLogOnCrash()
{
    using namespace action_log_detail;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer owns the fault signals and reports them itself; its death
    // callback comes after the report.
    __sanitizer_set_death_callback([] { DumpOnce(); });
    std::signal(SIGABRT, OnFatalSignal);
#else
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(s, OnFatalSignal);
#endif
}

// Aborts with the log when no action made progress for too long: a modal loop
// nobody closes, a pipeline that never stops.
class HangWatchdog {
public:
    explicit HangWatchdog(int limitSeconds) : m_limitMs(limitSeconds * 1000L)
    {
        TheActionLog().Touch();
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (TheActionLog().MsSinceProgress() > m_limitMs) {
                    char text[120];
                    std::snprintf(text, sizeof text, "\nexercise: HANG: no action completed within %ld s\n",
                                  m_limitMs / 1000);
                    (void)!::write(2, text, std::strlen(text));
                    action_log_detail::DumpOnce();
                    std::abort();
                }
            }
        });
    }
    ~HangWatchdog()
    {
        m_stop.store(true);
        m_thread.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    long m_limitMs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
