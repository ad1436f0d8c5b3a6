// The picture viewer's size and placement over its parent.

#include "media/ImageViewer.h"

#include <QLabel>
#include <QtTest>

// Checks how ImageViewer sizes a picture and places itself over its parent. An image given
// directly is limited to 90% of the parent and centred, while one loaded from a file keeps its own
// size even when it is larger than the parent. Both tests read the result from the child label
// named "imageLabel".
class TestImageViewer : public QObject
{
    Q_OBJECT

private slots:
    void sizeAndPlacement_data();
    void sizeAndPlacement();
    void fileShownAtOwnSize();
};

void TestImageViewer::sizeAndPlacement_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QPoint>("offset");
    // The limit is 900x630, and 630 / 3000 = 0.21 gives 840x630. Centring would give (80, 35); the
    // expected offset is 12 less each way.
    QTest::newRow("larger: scaled to 90%, ratio kept") << QSize(4000, 3000) << QSize(840, 630) << QPoint(68, 23);
    QTest::newRow("smaller: own size") << QSize(200, 100) << QSize(200, 100) << QPoint(388, 288);
    // The width would fit, but the height forces 0.45 on both sides.
    QTest::newRow("only too high") << QSize(500, 1400) << QSize(225, 630) << QPoint(375, 23);
}

void TestImageViewer::sizeAndPlacement()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    QFETCH(QPoint, offset);
    QWidget screen;
    screen.setGeometry(150, 80, 1000, 700);
    ImageViewer viewer(&screen);
    viewer.setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    viewer.setImage(image);
    auto *label = viewer.findChild<QLabel *>(QStringLiteral("imageLabel"));
    QVERIFY(label);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), shown);
    // As a window of its own the viewer has a desktop position, hence the parent's is added.
    QCOMPARE(viewer.pos(), screen.pos() + offset);
}

void TestImageViewer::fileShownAtOwnSize()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    QImage image(1500, 1200, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    QWidget screen;
    screen.setGeometry(0, 0, 400, 300);
    ImageViewer viewer(&screen);
    viewer.setImageFile(path);
    auto *label = viewer.findChild<QLabel *>(QStringLiteral("imageLabel"));
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(1500, 1200));
    // The pixmap's size alone would not reveal a label that stretches it when drawing.
    QVERIFY(!label->hasScaledContents());
}

QTEST_MAIN(TestImageViewer)
#include "tst_imageviewer.moc"
