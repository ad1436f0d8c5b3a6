#ifndef VOICEPANEL_H
#define VOICEPANEL_H

// The voice panel of the message page: record a clip of at most 30 seconds,
// listen to it, send it with Return. It drives the widgets the session form
// already has (audioFrame and what is in it) and the main window's voice
// objects (VoiceMedia); what belongs to the rest of the session screen
// (camera, received-clip player, compose tools, error box, microphone
// animation) it asks for through its signals.
//
// Voice capture state: 1 from the opening of the panel until a recording has
// been stopped, and while a recording runs; 0 after a recording stops and
// after any playback. Return sends only while it is not 1.
//
// Threads: GUI thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QSlider;
class VoiceMedia;

struct VoicePanelWidgets
{
    QAbstractButton *captureAudio = nullptr;
    QWidget *audioFrame = nullptr;
    QAbstractButton *recordButton = nullptr;
    QAbstractButton *playbackButton = nullptr;
    QAbstractButton *pauseButton = nullptr;
    QSlider *audioSlider = nullptr;
    QLabel *audioTimer = nullptr;   // time left
    QLabel *audioTimer1 = nullptr;  // time elapsed
    QWidget *cancel1 = nullptr;
    QWidget *spacer1 = nullptr;
    QWidget *playerFrame = nullptr;
    QWidget *messageFrame = nullptr;
    QWidget *cameraFrame = nullptr;
    QWidget *lvMessages = nullptr;

    // The widgets of the session screen's form (`Ui_ScrSession`), which
    // holds all of them under these names.
    template <typename Form> static VoicePanelWidgets fromForm(const Form &ui)
    {
        VoicePanelWidgets w;
        w.captureAudio = ui.captureAudio;
        w.audioFrame = ui.audioFrame;
        w.recordButton = ui.recordButton;
        w.playbackButton = ui.playbackButton;
        w.pauseButton = ui.pauseButton;
        w.audioSlider = ui.audioSlider;
        w.audioTimer = ui.audioTimer;
        w.audioTimer1 = ui.audioTimer1;
        w.cancel1 = ui.cancel1;
        w.spacer1 = ui.spacer1;
        w.playerFrame = ui.playerFrame;
        w.messageFrame = ui.messageFrame;
        w.cameraFrame = ui.cameraFrame;
        w.lvMessages = ui.lvMessages;
        return w;
    }
};

class VoicePanel : public QObject
{
    Q_OBJECT

public:
    // The owner connects the buttons itself (LeftToOwner) or the panel does.
    enum class Buttons { Connect, LeftToOwner };

    // Connects the media's recorder signals and, unless left to the owner,
    // captureAudio, recordButton, playbackButton and pauseButton; sets
    // audioSlider to 0..300 (tenths of a second).
    VoicePanel(const VoicePanelWidgets &widgets, VoiceMedia *media, QObject *parent = nullptr,
               Buttons buttons = Buttons::Connect);
    ~VoicePanel() override;

    int captureState() const { return state; }
    QWidget *popup() const { return popupWidget; }
    // The steady clock's second (steadySeconds) after which the popup goes, 0
    // for never.
    qint64 popupExpiry() const { return expiry; }

    // A Return or Enter key release while the panel is open. Sends the clip
    // (sendClip) unless the capture state is 1; returns whether the release
    // was taken (true) or belongs to the compose box (false).
    bool returnReleased();

    // The "minutes:seconds" text of the time labels, e.g. 0:05.
    static QString minutesSeconds(int secs);

public slots:
    void onRecord();
    void recording();
    void playback();
    void playbackDone();
    void audioPos(uint secs);
    void cancelRecord();
    // A timed popup over audioSlider; timeout 0 keeps it until replaced.
    void audioPopup(const QString &text, long timeout = 0);
    // Deletes the popup when its expiry time has passed (the session tick).
    void expirePopup(qint64 nowSecs);
    void deletePopup();

signals:
    // Before the panel opens: end the received-clip playback and the camera.
    void aboutToOpen();
    // Before a recording starts or stops: end the received-clip playback.
    void stopReceivedClip();
    void showError(const QString &text);
    void disableComposeTools();
    void enableComposeTools();
    // Start or stop the 33 ms microphone animation on recordButton.
    void micAnimation(bool running);
    void scroll();
    // Return with a recording: the clip and its length in seconds.
    void sendClip(const QByteArray &clip, double seconds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setRecordIcon();

    VoicePanelWidgets w;
    VoiceMedia *media;
    QPointer<QWidget> popupWidget;
    qint64 expiry = 0;
    int state = 0;
};

#endif
