#pragma once
// What the document viewer's suites share: a one-page document pdf.js can
// show (PdfSample.h), a script run in the viewer's page, and the wait for the
// document.
//
// Threads: GUI thread only.

#include "media/PeltoPDFViewer.h"
#include "testlib/PdfSample.h"

#include <QDebug>
#include <QTest>
#include <QWebEnginePage>

#include <memory>

namespace PdfViewerTest {

// The script's value, or "timeout" when the page gave none within
// `timeoutMs`. The answer lands in state the callback owns: one that comes
// after the wait gave up must not write into a later call's frame.
inline QVariant evaluate(QWebEnginePage *page, const QString &script, int timeoutMs = 10000)
{
    struct Answer {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, [answer](const QVariant &value) {
        answer->value = value;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, timeoutMs))
        return QStringLiteral("timeout");
    return answer->value;
}

// Waits (bounded) until pdf.js holds a document of `pages` pages; says the
// viewer's error when it never does.
inline bool waitForDocument(PeltoPDFViewer *viewer, int pages = 1)
{
    const bool ok = QTest::qWaitFor([&] {
        return evaluate(viewer->page(), QStringLiteral("window.PDFViewerApplication && "
                                                       "PDFViewerApplication.pdfDocument ? "
                                                       "PDFViewerApplication.pagesCount : 0"))
                   .toInt() == pages;
    }, 30000);
    if (!ok) {
        qWarning() << "viewer error:" << evaluate(viewer->page(), QStringLiteral(
            "(document.getElementById('errorMessage') || {}).textContent + ' / ' + "
            "(document.getElementById('errorMoreInfo') || {}).value"));
    }
    return ok;
}

} // namespace PdfViewerTest
