#ifndef PELTOGUIGLOBALS_H
#define PELTOGUIGLOBALS_H

// Process-wide values of the screens, lists and media: shared images, icons,
// colours and audio formats. They exist before main() runs; images and icons
// start empty and their owners fill them on first use. GUI thread only.

#include <QAudioFormat>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>

class QObject;
class QWidget;

extern QAudioFormat recordFormat;
extern QAudioFormat playbackFormat;

constexpr int PeltoSettingsPageCount = 12;
extern QIcon settingsPageBackArrowIcons[PeltoSettingsPageCount];
extern QString sessionFullUserName;
extern QList<QWidget *> openMessageBoxes;
extern QIcon avatarCircleIcons[3];              // plain, pending, valid
extern QImage messageListImages[7];             // warning, audio, locked, picture, video, file, verification
extern QImage messageAudioAnimationFrames[60];
extern QImage messageListExtraImages[2];
extern QImage messageExplosionFrames[17];
extern QColor convoListColors[4];
extern QImage friendsAddConvoImage;
extern QIcon friendsAddFriendIcon;
extern QMap<QString, QObject *> friendsListRows;
extern QColor settingsListSeparatorColor;       // also the friend row background
extern QColor settingsListRowColor;             // configuration and ID-connection rows
extern QImage settingsListForwardArrowImage;
extern QImage settingsListCancelImage;
extern QIcon sessionRecordAnimationIcons[60];
extern QIcon sessionMicAnimationIcons[60];
extern QImage loginCheckOnImage;
extern QImage loginCheckOffImage;

#endif
