// The multipart form as it streams in: any split of the bytes gives the same
// fields, big blobs go through the spool file, broken forms are refused.

#include "server/PeltoFormReader.h"

#include <QTemporaryDir>
#include <QtTest>

#include <string>

// Builds multipart forms by hand with the boundary XyZ, slices them, and checks what the reader
// makes of them. In the form tests the bytes go through feed(), then the state is asked:
// isComplete() has to hold before takeInto() fills a request, and failure() gives the reason once
// failed() is true. The last pair of slots tests boundaryOf(), which finds the boundary in a
// content type. Test rows carry their texts as std::string, so that type has to be registered with
// Qt's metatype system for addColumn and QFETCH.
Q_DECLARE_METATYPE(std::string)

namespace {

std::string part(const std::string &name, const std::string &value, const std::string &extra = std::string())
{
    // The line break after the value belongs to the delimiter that follows, so it must not turn up
    // in the parsed field. Parts can be chained, but the closing --XyZ-- is left to the caller.
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"" + extra
        + "\r\nContent-Type: text/plain\r\n\r\n" + value + "\r\n";
}

std::string bytesOfEveryValue(size_t size)
{
    std::string out;
    // 7 and 256 share no factor, so the bytes run 3, 10, 17, 24 and on through all 256 values
    // before repeating. From 256 bytes up, a blob therefore contains NUL, CR, LF and dashes as
    // plain data.
    for (size_t i = 0; out.size() < size; ++i)
        out.push_back(static_cast<char>(i * 7 + 3));
    return out;
}

} // namespace

class TestServerFormReader : public QObject {
    Q_OBJECT

private:
    QTemporaryDir spool;

    void feedInPieces(PeltoFormReader &reader, const std::string &form, size_t piece)
    {
        // The last slice may be shorter: 10 bytes in pieces of 3 go as 3, 3, 3, 1. A piece of 0
        // would never advance.
        for (size_t at = 0; at < form.size(); at += piece)
            reader.feed(form.data() + at, std::min(piece, form.size() - at));
    }

private slots:
    void anySplitGivesTheSameFields_data()
    {
        QTest::addColumn<size_t>("blobSize");
        QTest::addColumn<size_t>("piece");
        // inMemoryBlobBytes + 1 is the smallest blob that has to be spooled. The piece of 1 << 30
        // exceeds even the 300000-byte form, so everything arrives in one call.
        for (size_t blob : {size_t(0), size_t(5), PeltoFormReader::inMemoryBlobBytes + 1, size_t(300000)}) {
            for (size_t piece : {size_t(1), size_t(3), size_t(11), size_t(4096), size_t(1) << 30}) {
                if (blob > 100000 && piece < 11)
                    continue;   // byte by byte through a large blob says nothing new
                QTest::addRow("blob %zu, pieces of %zu", blob, piece) << blob << piece;
            }
        }
    }

    void anySplitGivesTheSameFields()
    {
        QFETCH(size_t, blobSize);
        QFETCH(size_t, piece);
        // The blob holds what looks like a boundary without its line break.
        std::string blob = bytesOfEveryValue(blobSize);
        // Five bytes replace five, so the size and the spooling expected below stay the same. The
        // blobs of 0 and 5 bytes are left out because replace() throws for a position past the
        // end.
        if (blob.size() > 20)
            blob.replace(10, 5, "--XyZ");
        const std::string form = part("json_secure", "{\"v\":1}") + part("json_id", "a0123")
            + part("blob", blob, "; filename=\"null\"") + "--XyZ--\r\n";
        PeltoFormReader reader("XyZ", PeltoServerLimits(), spool.path().toStdString());
        feedInPieces(reader, form, piece);
        QVERIFY(reader.isComplete());
        QCOMPARE(reader.isSpooled(), blobSize > PeltoFormReader::inMemoryBlobBytes);
        PeltoServerRequest request;
        QVERIFY(reader.takeInto(request));
        QVERIFY(request.hasJsonSecure && request.hasJsonId && request.hasBlob);
        QCOMPARE(request.jsonSecure, std::string("{\"v\":1}"));
        QCOMPARE(request.jsonId, std::string("a0123"));
        QVERIFY(request.blob == blob);
        // Nothing is left in the spool folder, even while the file is open.
        QCOMPARE(QDir(spool.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    }

    void brokenFormsAreRefused_data()
    {
        QTest::addColumn<std::string>("form");
        QTest::addColumn<std::string>("reason");
        const std::string end = "--XyZ--\r\n";
        QTest::newRow("unknown field") << part("json_secure", "{}") + part("other", "x") + end << std::string("form");
        QTest::newRow("field twice") << part("json_secure", "{}") + part("json_secure", "{}") + end << std::string("form");
        QTest::newRow("app id too long") << part("json_id", std::string(2000, 'a')) + end << std::string("form");
        QTest::newRow("blob too large") << part("blob", std::string(2000, 'b')) + end << std::string("too large");
        QTest::newRow("no name") << std::string("--XyZ\r\nContent-Disposition: form-data\r\n\r\nx\r\n") + end
                                 << std::string("form");
        QTest::newRow("other boundary") << std::string("--Other\r\nxx") + std::string(2000, 'x') << std::string("form");
        QTest::newRow("junk after boundary") << std::string("--XyZ??") << std::string("form");
        QTest::newRow("endless part head") << "--XyZ\r\nX-Filler: " + std::string(9000, 'h') << std::string("form");
    }

    void brokenFormsAreRefused()
    {
        QFETCH(std::string, form);
        QFETCH(std::string, reason);
        PeltoServerLimits limits;
        limits.maxBlobBytes = 1000;
        PeltoFormReader reader("XyZ", limits, spool.path().toStdString());
        // The reader is fed on after it has failed. The row with the large blob is 2091 bytes, or
        // 21 pieces; the blob passes 1000 bytes in the 11th, and the reason must outlast the rest.
        feedInPieces(reader, form, 100);
        QVERIFY(reader.failed());
        QVERIFY(!reader.isComplete());
        QCOMPARE(reader.failure(), reason);
    }

    void unfinishedFormIsNotComplete()
    {
        PeltoFormReader reader("XyZ", PeltoServerLimits(), spool.path().toStdString());
        const std::string form = part("json_secure", "{}");
        reader.feed(form.data(), form.size());
        // Without the closing boundary the reader is still waiting for bytes, a third state beside
        // complete and failed.
        QVERIFY(!reader.isComplete());
        QVERIFY(!reader.failed());
    }

    void boundaryOfContentType_data()
    {
        QTest::addColumn<std::string>("contentType");
        QTest::addColumn<std::string>("boundary");
        QTest::newRow("plain") << std::string("multipart/form-data; boundary=XyZ") << std::string("XyZ");
        QTest::newRow("quoted") << std::string("multipart/form-data; boundary=\"a b\"") << std::string("a b");
        QTest::newRow("Qt's") << std::string("multipart/form-data; boundary=\"boundary_.oOo._MTk=\"")
                              << std::string("boundary_.oOo._MTk=");
        // The type and the parameter name match in any case, while the value keeps its own.
        QTest::newRow("upper case") << std::string("Multipart/Form-Data; Boundary=Q") << std::string("Q");
        QTest::newRow("more parameters") << std::string("multipart/form-data; boundary=Q; charset=utf-8")
                                         << std::string("Q");
        QTest::newRow("no boundary") << std::string("multipart/form-data") << std::string();
        QTest::newRow("not a form") << std::string("text/plain; boundary=Q") << std::string();
    }

    void boundaryOfContentType()
    {
        QFETCH(std::string, contentType);
        QFETCH(std::string, boundary);
        QCOMPARE(PeltoFormReader::boundaryOf(contentType), boundary);
    }
};

QTEST_GUILESS_MAIN(TestServerFormReader)
#include "tst_serverformreader.moc"
