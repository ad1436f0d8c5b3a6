#ifndef PROBERUN_H
#define PROBERUN_H

// Runs one probe of a probe program and checks the sanitizer's verdict: a
// report exactly when `raced`, placed in the program's own source. Exit code
// 77 from the program: what it probes is not installed here.

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtTest/QtTest>

inline void checkProbe(const QString &program, const QString &source, const QString &probe, bool raced,
                       int timeoutMs)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The probe's reports come back here rather than into the run's folder
    // of reports; the preload and the suppressions stay.
    env.insert("TSAN_OPTIONS", env.value("TSAN_OPTIONS") + ":log_path=stderr:exitcode=66");
    process.setProcessEnvironment(env);
    process.start(program, {probe});
    QVERIFY2(process.waitForFinished(timeoutMs), qPrintable(probe));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitCode() == 77)
        QSKIP("what this probe needs is not installed");
    const bool reported = errors.contains("WARNING: ThreadSanitizer: data race");

    QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(process.exitCode(), raced ? 66 : 0);
    QVERIFY2(reported == raced, qPrintable(errors));
    if (raced)
        QVERIFY2(errors.contains(source), qPrintable(errors));
}

#endif
