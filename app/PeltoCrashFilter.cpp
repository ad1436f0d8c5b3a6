#include "app/PeltoCrashFilter.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler touches is made before it can run.
char senderPath[PATH_MAX];
char messageBuffer[256];
char *senderArgv[3];
std::atomic<bool> installed{false};
std::atomic<long> reportingThread{0};

class Writer
{
public:
    Writer(char *out, std::size_t size) : out(out), size(size) {}
    void put(char c)
    {
        if (length + 1 < size)
            out[length++] = c;
    }
    void text(const char *s)
    {
        while (*s)
            put(*s++);
    }
    void hex(unsigned long long value, int digits)
    {
        static const char symbols[] = "0123456789ABCDEF";
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            put(symbols[(value >> shift) & 0xF]);
    }
    // printf's "%08d": the sign counts towards the width.
    void decimal(long long value, int width)
    {
        char digits[24];
        int n = 0;
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        do {
            digits[n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            put('-');
            --width;
        }
        for (int pad = width - n; pad > 0; --pad)
            put('0');
        while (n > 0)
            put(digits[--n]);
    }
    std::size_t finish()
    {
        if (size > 0)
            out[length] = '\0';
        return length;
    }

private:
    char *out;
    std::size_t size;
    std::size_t length = 0;
};

void endWithSignal(int signo)
{
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signo, &fallback, nullptr);
    // Blocked while the handler runs: delivered, with the default action,
    // as soon as it returns. A fault that repeats on return ends the same way.
    raise(signo);
}

void runSender()
{
    const pid_t child = _Fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        alarm(crashSenderTimeLimitSeconds);
        execve(senderPath, senderArgv, environ);
        _exit(127);
    }
    if (child < 0)
        return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::size_t formatCrashMessage(char *out, std::size_t size, quint32 code, qint32 flags, quintptr address)
{
    Writer w(out, size);
    w.text("Unhandled Exception:  ExpCode: 0x");
    w.hex(code, 8);
    w.text("  ExpFlags: ");
    w.decimal(flags, 8);
    w.text("  ExpAddress: 0x");
    w.hex(address, int(sizeof(quintptr) * 2));
    return w.finish();
}

void crashExceptionFilter(int signo, siginfo_t *info, void *)
{
    const long self = syscall(SYS_gettid);
    long expected = 0;
    if (!reportingThread.compare_exchange_strong(expected, self)) {
        // A fault while reporting ends the process at once; a crash in
        // another thread waits for the report under way, which ends the
        // process.
        if (expected == self)
            endWithSignal(signo);
        else
            for (;;)
                pause();
        return;
    }
    formatCrashMessage(messageBuffer, sizeof messageBuffer, quint32(signo), info ? info->si_code : 0,
                       info ? reinterpret_cast<quintptr>(info->si_addr) : 0);
    if (senderPath[0] != '\0')
        runSender();
    endWithSignal(signo);
}

bool crashFilterInstalled()
{
    return installed;
}

void installCrashFilter(const QString &senderProgram)
{
    if (installed.exchange(true))
        return;
    const QByteArray path = QFile::encodeName(senderProgram);
    if (!path.isEmpty() && path.size() < int(sizeof senderPath))
        std::memcpy(senderPath, path.constData(), std::size_t(path.size()) + 1);
    senderArgv[0] = senderPath;
    senderArgv[1] = messageBuffer;
    senderArgv[2] = nullptr;

    // A stack overflow leaves no stack for the handler: give it its own.
    stack_t stack;
    stack.ss_size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    // Kept for the life of the process: the kernel holds the only other
    // reference to it.
    static void *handlerStack = nullptr;
    if (!handlerStack)
        handlerStack = std::malloc(stack.ss_size);
    stack.ss_sp = handlerStack;
    stack.ss_flags = 0;
    if (stack.ss_sp)
        sigaltstack(&stack, nullptr);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = crashExceptionFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signo : crashSignals)
        sigaddset(&action.sa_mask, signo);
    for (int signo : crashSignals)
        sigaction(signo, &action, nullptr);
}
