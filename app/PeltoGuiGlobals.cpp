/*
 * Gives the shared GUI values their storage; the images and icons start out null, and only the
 * colours already hold a value for drawing.
 */
#include "app/PeltoGuiGlobals.h"

// Built before main(); destroyed at exit in reverse order.

QAudioFormat recordFormat;
QAudioFormat playbackFormat;

QIcon settingsPageBackArrowIcons[PeltoSettingsPageCount];
QString sessionFullUserName;
QList<QWidget *> openMessageBoxes;
QIcon avatarCircleIcons[3];
QImage messageListImages[7];
QImage messageAudioAnimationFrames[60];
QImage messageListExtraImages[2];
QImage messageExplosionFrames[17];
// Positions 0 and 1 start with the same orange but are separate entries, so changing one leaves
// the other as it was.
QColor convoListColors[4] = {QColor(0xf3, 0x92, 0x00), QColor(0xf3, 0x92, 0x00),
                             QColor(0, 0, 0), QColor(0x8c, 0x8c, 0x8c)};
QImage friendsAddConvoImage;
QIcon friendsAddFriendIcon;
QMap<QString, QObject *> friendsListRows;
QColor settingsListSeparatorColor(233, 232, 234);
QColor settingsListRowColor(255, 255, 255);
QImage settingsListForwardArrowImage;
QImage settingsListCancelImage;
QIcon sessionRecordAnimationIcons[60];
QIcon sessionMicAnimationIcons[60];
QImage loginCheckOnImage;
QImage loginCheckOffImage;
