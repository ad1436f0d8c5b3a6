// Every picture the session screen asks the bundle for loads: the paths
// written out in its code, forms and style sheet (read from the source tree),
// the rail buttons' pictures in their three states, the settings button's
// icons and the animation frames of the record buttons and the message list.

#include "session/ScrSession.h"

#include <QDirIterator>
#include <QFile>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

class TestSessionPictures : public QObject
{
    Q_OBJECT

    // The bundle paths written out in the files of these folders.
    static QStringList writtenPaths()
    {
        const QString root = qEnvironmentVariable("PELTO_SOURCE_DIR");
        // A name cut short by a format ("..._%04d") or a concatenation is no path.
        static const QRegularExpression path(
            QStringLiteral(":/(?:hidpi|images|animate)/[A-Za-z0-9_@.\\-]+(?![A-Za-z0-9_@.%\\-])"));
        QSet<QString> found;
        const QStringList folders{QStringLiteral("session"), QStringLiteral("peltowidgets"), QStringLiteral("media"),
                                  QStringLiteral("forms"), QStringLiteral("resources/qss")};
        for (const QString &folder : folders) {
            QDirIterator files(root + QLatin1Char('/') + folder,
                               {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui"),
                                QStringLiteral("*.qss")},
                               QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                QRegularExpressionMatchIterator match = path.globalMatch(QString::fromUtf8(file.readAll()));
                while (match.hasNext())
                    found.insert(match.next().captured(0));
            }
        }
        QStringList sorted = found.values();
        sorted.sort();
        return sorted;
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(pelto);
        QVERIFY2(writtenPaths().size() > 20, "the source tree was not found");
    }

    void pictureLoads_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString &path : writtenPaths())
            QTest::newRow(qPrintable(path)) << path;
        // The rail buttons' pictures are named by button and state.
        for (const char *button : {"friends", "new_message", "logout", "settings"}) {
            for (const char *state : {"_default", "_selected", "_hover"}) {
                const QString path = QStringLiteral(":/hidpi/") + QLatin1String(button) + QLatin1String(state);
                QTest::newRow(qPrintable(path)) << path;
            }
        }
        for (const char *icon : {"desktop_controls_settings_on.png", "desktop_controls_settings_off.png"}) {
            const QString path = QStringLiteral(":/hidpi/") + QLatin1String(icon);
            QTest::newRow(qPrintable(path)) << path;
        }
        for (int frame = 0; frame < ScrSession::AnimationFrames; ++frame) {
            for (const char *animation : {"mic", "rec", "audio"}) {
                const QString path = ScrSession::animationFrameFile(animation, frame);
                QTest::newRow(qPrintable(path)) << path;
            }
        }
        for (int frame = 3; frame <= 16; ++frame) {
            const QString path = QString::asprintf(":/animate/box_explosion_%05d", frame);
            QTest::newRow(qPrintable(path)) << path;
        }
    }

    void pictureLoads()
    {
        QFETCH(QString, path);
        QVERIFY(!QPixmap(path).isNull());
    }
};

QTEST_MAIN(TestSessionPictures)
#include "tst_sessionpictures.moc"
