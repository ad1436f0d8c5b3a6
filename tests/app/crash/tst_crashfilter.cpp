// The crash filter's report line and its installation once per process.

#include "app/PeltoCrashFilter.h"

#include <QtTest>

#include <csignal>
#include <cstring>

// Covers the crash filter without raising a signal. The report line is checked by calling
// formatCrashMessage directly, with table rows for the layout and with a short buffer for the cut.
// Installation is judged by what sigaction reports afterwards for the five signals. That case
// changes the handlers of the whole test process and starts by requiring that none is installed,
// so it can pass only once per process.
class TestCrashFilter : public QObject
{
    Q_OBJECT

private slots:
    void reportLine_data();
    void reportLine();
    void reportLineIsCutToTheBuffer();
    void installsOnce();
};

void TestCrashFilter::reportLine_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<qint32>("flags");
    QTest::addColumn<quintptr>("address");
    QTest::addColumn<QString>("line");
    QTest::newRow("segmentation fault")
        << quint32(SIGSEGV) << qint32(1) << quintptr(0x10)
        << "Unhandled Exception:  ExpCode: 0x0000000B  ExpFlags: 00000001  ExpAddress: 0x0000000000000010";
    QTest::newRow("large values")
        << quint32(0xC0000005u) << qint32(12345678) << quintptr(0x7FFFDEADBEEFull)
        << "Unhandled Exception:  ExpCode: 0xC0000005  ExpFlags: 12345678  ExpAddress: 0x00007FFFDEADBEEF";
    // The minus sign takes one of the eight places, so -6 becomes -0000006.
    QTest::newRow("sent by a process")
        << quint32(SIGABRT) << qint32(-6) << quintptr(0)
        << "Unhandled Exception:  ExpCode: 0x00000006  ExpFlags: -0000006  ExpAddress: 0x0000000000000000";
    // Eight places are a minimum: -123456789 needs ten characters and has to appear in full.
    QTest::newRow("wider than the width")
        << quint32(1) << qint32(-123456789) << quintptr(0xABCDEF)
        << "Unhandled Exception:  ExpCode: 0x00000001  ExpFlags: -123456789  ExpAddress: 0x0000000000ABCDEF";
}

void TestCrashFilter::reportLine()
{
    QFETCH(quint32, code);
    QFETCH(qint32, flags);
    QFETCH(quintptr, address);
    QFETCH(QString, line);
    char buffer[256];
    const std::size_t length = formatCrashMessage(buffer, sizeof buffer, code, flags, address);
    QCOMPARE(QString::fromLatin1(buffer), line);
    // The returned length leaves out the terminating zero.
    QCOMPARE(length, std::size_t(line.size()));
}

void TestCrashFilter::reportLineIsCutToTheBuffer()
{
    char buffer[16];
    // With no zero byte in the buffer beforehand, the terminator found below must come from the
    // call.
    std::memset(buffer, 'x', sizeof buffer);
    // Sixteen bytes hold 15 characters and the terminator. The result is the length written, not
    // the length of the uncut line as snprintf would give.
    QCOMPARE(formatCrashMessage(buffer, sizeof buffer, 11, 1, 16), std::size_t(15));
    QCOMPARE(QByteArray(buffer), QByteArray("Unhandled Excep"));
}

void TestCrashFilter::installsOnce()
{
    QVERIFY(!crashFilterInstalled());
    installCrashFilter(QStringLiteral("/nonexistent/pelto-crashreport"));
    QVERIFY(crashFilterInstalled());
    for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        struct sigaction current;
        QCOMPARE(sigaction(signo, nullptr, &current), 0);
        // The flag is checked before the handler because sa_sigaction is the valid member only
        // when SA_SIGINFO is set.
        QVERIFY(current.sa_flags & SA_SIGINFO);
        QVERIFY(current.sa_sigaction == crashExceptionFilter);
    }

    // Someone else takes SIGBUS; a second install does not take it back.
    struct sigaction other;
    std::memset(&other, 0, sizeof other);
    // The zeroed flags lack SA_SIGINFO, which tells this handler from the filter's own below.
    other.sa_handler = SIG_DFL;
    QCOMPARE(sigaction(SIGBUS, &other, nullptr), 0);
    installCrashFilter(QStringLiteral("/nonexistent/pelto-crashreport"));
    struct sigaction current;
    QCOMPARE(sigaction(SIGBUS, nullptr, &current), 0);
    QVERIFY(!(current.sa_flags & SA_SIGINFO));
    QVERIFY(current.sa_handler == SIG_DFL);
}

QTEST_GUILESS_MAIN(TestCrashFilter)
#include "tst_crashfilter.moc"
