#ifndef PELTOCRASHFILTER_H
#define PELTOCRASHFILTER_H

// The process's crash filter. A fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT) runs a handler that does only async-signal-safe work: it
// formats a one-line report, starts the crash-report sender program with that
// line as its one argument, waits for it (the sender gives up on its own after
// 20 s), and then lets the process end with the same signal. Sending, the
// configuration and the network all live in the sender's process, never in the
// crashed one. The report carries the signal, its code and the fault address;
// no message text, password or key.

#include <QString>
#include <QtGlobal>

#include <csignal>
#include <cstddef>

// Installs the filter once per process (later calls change nothing).
// senderProgram: absolute path of the crash-report sender; empty sends
// nothing but still ends the process with the signal. Call from the GUI
// thread during start-up; the alternate signal stack it sets up serves that
// thread.
void installCrashFilter(const QString &senderProgram);
bool crashFilterInstalled();

// The signal handler itself.
void crashExceptionFilter(int signo, siginfo_t *info, void *context);

// Writes "Unhandled Exception:  ExpCode: 0x%8.8X  ExpFlags: %08d
// ExpAddress: 0x<address in pointer-width upper-case hex digits>" into out
// (zero-terminated, truncated to size). Async-signal-safe. Returns the length.
std::size_t formatCrashMessage(char *out, std::size_t size, quint32 code, qint32 flags, quintptr address);

// The limit after which a sender that still runs is killed, in seconds.
constexpr unsigned crashSenderTimeLimitSeconds = 30;

#endif
