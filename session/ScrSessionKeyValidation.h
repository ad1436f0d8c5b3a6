#ifndef SCRSESSIONKEYVALIDATION_H
#define SCRSESSIONKEYVALIDATION_H

// Records the key verification video on the session screen's keyVideoPage:
// about 20 seconds in which the user says their name and the date and reads
// the 13 two-character groups of their key, shown one a second over the
// live camera picture. Accept sends the video to the requesting friend and
// deletes the request; redo and cancel discard it. Camera and recording
// belong to the main window.
//
// Threads: GUI thread only.

#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class AttachmentWidget;
class QLabel;
class QWidget;
class Ui_KeyValueForm;
class Ui_ScrSession;
class SessionScreenHost;

namespace PeltoCore {
class PeltoMessage;
}

class ScrSessionKeyValidation : public QObject
{
    Q_OBJECT

public:
    ScrSessionKeyValidation(Ui_ScrSession *form, SessionScreenHost *main, PeltoCore::PeltoMessage *request);
    ~ScrSessionKeyValidation() override;

    // Shows the tips box before a video; answers the clicked role
    // (1 "&OK, Got it", 2 "Cancel").
    static int showVideoKeyTips(QWidget *parent);

    void startCapture();
    QString key() const { return keyText; }
    AttachmentWidget *videoWidget() const;
    QWidget *overlay() const { return overlayWidget; }

signals:
    void userCancel();
    void userAccept();

public slots:
    void onStartRecordVideo();
    void onVideoTimer();
    void onStopRecordVideo();
    void onProcessTimer();
    void onAccept();
    void onReset();
    void onCancel();

private:
    void resetPage();
    QWidget *newOverlay();
    void finishOverlay(QWidget *overlay);
    void showText(const QString &text);
    void showKeyPanel();
    void showKeyGroup(int group);
    void removeOverlay();

    Ui_ScrSession *form;
    SessionScreenHost *main;
    PeltoCore::PeltoMessage *request;
    QString keyText;
    QTimer videoTimer;
    QTimer processTimer;
    int tickCounter = 0;
    int stepCounter = 0;
    int cameraIndex = 0;
    QPointer<QWidget> overlayWidget;
    QLabel *overlayLabel = nullptr;
    Ui_KeyValueForm *keyForm = nullptr;
    QImage thumbnail;
    QFileInfo videoFile;
    QString recordingPath;
    // Goes into the page's layout, which then owns it.
    QPointer<AttachmentWidget> video;
};

#endif
