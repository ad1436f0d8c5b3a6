/*
 * Builds the session window, wires it and takes it apart again. The constructor sets up the form
 * first, then looks up the plugin objects that the message delegate needs, connects the controls
 * and pages, and starts network reporting last. Pages ask by signal, and the connections lead
 * either to slots of the screen or straight to the host main, whose own signals come back the same
 * way. The destructor first stops the application-wide event filter and then frees what the screen
 * made. The screen pointer and the animation icons are static and so shared by all instances.
 */
#include "session/ScrSession.h"

#include "contacts/Contact.h"
#include "forms/ui_ScrSession.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/MenuDelegate.h"
#include "peltowidgets/MessageDelegate.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>

// Points to the screen built last; the destructor clears it only while it still names the dying
// screen.
ScrSession *ScrSession::sessionScreen = nullptr;
QIcon ScrSession::micIcons[ScrSession::AnimationFrames];
QIcon ScrSession::recIcons[ScrSession::AnimationFrames];

// The screen is a top-level window of its own, like the login screen: the
// main window is never shown, so it cannot be the screen's Qt parent.
ScrSession::ScrSession(SessionScreenHost *main, QObject *plugins, QSettings *settings)
    : peltoScreen(nullptr)
    , ui(new Ui_ScrSession)
    , settingsStore(settings)
    , textSizeWidgetAction(new QWidgetAction(this))
    , textSizeGroup(new QActionGroup(this))
    , textSmall(new QAction(tr("small"), this))
    , textMedium(new QAction(tr("medium"), this))
    , textLarge(new QAction(tr("large"), this))
{
    // Created without a parent; addWidget() below puts them under the screen once setupUi() has
    // made their layout.
    for (auto &slot : attachments)
        slot = new AttachmentWidget(nullptr);
    ownContact = new Contact(Contact::Unknown);

    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
    sessionScreen = this;
    // The parameters hide the members of the same names, so this-> is needed, and plain main and
    // plugins in this constructor mean the parameters.
    this->main = main;
    this->plugins = plugins;
    ui->setupUi(this);

    logoutBlocked = false;
    connect(this, &ScrSession::signalSuperShredderProgress, this, &ScrSession::handleSuperShredderProgress);
    connect(this, &ScrSession::signalSuperShredderDone, this, &ScrSession::shredDone);

    ui->statusDisplay->hide();
    hide();
    fillAnimationIcons();

    ui->message->setAcceptDrops(false);
    // onPageChanged() is connected only later, in connectControls(), so this first switch does not
    // reach it through currentChanged.
    showContentPage(ui->emptyPage);

    for (AttachmentWidget *slot : attachments) {
        ui->attachmentsLayout->addWidget(slot);
        slot->setSession(this);
        slot->hide();
    }
    ui->statusDisplay->hide();
    ui->tach->hide();
    ui->cameraFrame->hide();
    ui->cancel1->hide();
    ui->spacer1->hide();

    for (AttachmentWidget *slot : attachments)
        connect(slot, &AttachmentWidget::removeAttachment, this, &ScrSession::onRemoveAttachment);
    // Picks the logout overload without arguments, so the button's checked flag is dropped.
    connect(ui->whoicon, &QAbstractButton::clicked, this, qOverload<>(&ScrSession::logout));

    if (plugins) {
        // qt_metacast() answers with an untyped pointer for the interface name, or null when it is
        // not known. The cast from void adjusts nothing, so the address must already be that of a
        // QObject.
        messagePlugin = static_cast<QObject *>(plugins->qt_metacast("pelto.subsystem.PeltoMessagePlugin/1.0"));
        convoPlugin = static_cast<QObject *>(plugins->qt_metacast("pelto.subsystem.PeltoConvoPlugin/1.0"));
        userPlugin = static_cast<QObject *>(plugins->qt_metacast("pelto.subsystem.PeltoUserPlugin/1.0"));
        sessionPlugin = static_cast<QObject *>(plugins->qt_metacast("pelto.subsystem.PeltoSessionPlugin/1.0"));
    }

    setupFriendPages();

    convoListDelegate = new ConvoDelegate(ui->lvConvos);
    convoListDelegate->openRow = nullptr;
    messageListDelegate = new MessageDelegate(ui->lvMessages, messagePlugin);

    showConvos();
    hide();
    pollCounter = 30;
    pollPeriod = 30;
    autoLogoutInterval = 0;

    connectControls();
    connectPages();

    ui->msgDestructFrame->hide();
    setupSupportPage();

    // No focus frames anywhere on the screen.
    for (QWidget *widget : findChildren<QWidget *>())
        widget->setAttribute(Qt::WA_MacShowFocusRect, false);

    ui->lvConfig->setItemDelegate(new MenuDelegate(ui->lvConfig));
    // A click starts the row's cycle and switchSettingsPageCompleted ends it; both run directly,
    // inside the emitting call.
    connect(ui->lvConfig, &QAbstractItemView::clicked, ui->lvConfig,
            [this](const QModelIndex &index) { startSettingsRowCycle(index); }, Qt::DirectConnection);
    connect(this, &ScrSession::switchSettingsPageCompleted, this, [this]() { endSettingsRowCycle(); },
            Qt::DirectConnection);
    connect(ui->videoRecordButton, &QAbstractButton::clicked, this, &ScrSession::onRecordVideo);
    connect(ui->snapshotButton, &QAbstractButton::clicked, this, &ScrSession::onSnapshot);

    // Steps are counted from zero, so 12 steps would give a highest position of 11.
    ui->msgDestructSlider->setMaximum(PeltoUtil::destructTimerStepCount - 1);
    ui->audioSlider->setMaximum(300);
    connectComposeArea();

    buildTextSizeMenu();
    // From here on eventFilter() sees the events of every object in the GUI thread, not just the
    // screen's own, so it must be quick and pass on what it does not want.
    qApp->installEventFilter(this);
    ui->attachmentButton->setAcceptDrops(true);
    ui->msgDestructFrame->hide();
    ui->audioFrame->hide();
    ui->playerFrame->hide();
    ui->messageFrame->setEnabled(true);
    ui->msgControls->setEnabled(true);
    resetComposer();
    setupMediaDevices();

    createTimers();

    enableComposeTools();
    // Without plugins styleConversationList() is never called and the overlay appears at once;
    // with them its result decides.
    if (!plugins || styleConversationList())
        createConversationOverlay();

    rememberWidthLimits();
    connect(ui->collapseButton, &QAbstractButton::clicked, this, &ScrSession::contentStackHandleCollapseButtonSlot);

    buildSettingsList();
    setupRailButtons();

    // Last, because stateChanged is connected directly and may call showNetworkState() during the
    // start, which then finds the screen complete.
    startNetworkStatus();
}

ScrSession::~ScrSession()
{
    // Removed first, since the deletions below can send events and eventFilter() would meet a
    // screen already half taken apart.
    qApp->removeEventFilter(this);
    delete textSizeMenu;
    textSizeMenu = nullptr;
    // Only the form's pointers go here; the widgets live until the base class destructor deletes
    // the children.
    delete ui;
    ui = nullptr;
    for (int slot = AttachmentSlots - 1; slot >= 0; --slot) {
        // Still has a parent inside the screen at this point. Deleting it by hand takes it out of
        // its parent's list, so the base class does not delete it again; the same holds for the
        // actions below.
        delete attachments[slot];
        attachments[slot] = nullptr;
    }
    delete textSmall;
    delete textMedium;
    delete textLarge;
    delete textSizeGroup;
    delete textSizeWidgetAction;
    delete ownContact;
    delete networkStatusHandler;
    // A newer screen may have registered itself meanwhile, and its pointer must stay.
    if (sessionScreen == this)
        sessionScreen = nullptr;
}

void ScrSession::closeEvent(QCloseEvent *event)
{
    // The host decides whether the event is accepted. Without a host the event keeps its default,
    // accepted, and the window closes.
    if (main)
        main->handleCloseEvent(event);
}

QString ScrSession::animationFrameFile(const char *animation, int frame)
{
    char name[64];
    // Layers count down while frames count up: frame 0 belongs to the highest layer and the last
    // frame to Layer-1. The frame number is padded to four digits, so 7 is written 0007.
    qsnprintf(name, sizeof name, ":/animate/%s_anim3_slow_%04d_Layer-%d.png", animation, frame,
              AnimationFrames - frame);
    return QString::fromLatin1(name);
}

void ScrSession::fillAnimationIcons()
{
    for (int i = 0; i < AnimationFrames; ++i) {
        // The icons are static, so a second screen finds them filled; a fresh icon keeps addFile()
        // from piling another copy onto the old one.
        micIcons[i] = QIcon();
        micIcons[i].addFile(animationFrameFile("mic", i), QSize(), QIcon::Normal, QIcon::Off);
        recIcons[i] = QIcon();
        recIcons[i].addFile(animationFrameFile("rec", i), QSize(), QIcon::Normal, QIcon::Off);
    }
}

// The rail, the lists, the message tools and the actions.
void ScrSession::connectControls()
{
    connect(ui->contentStack, &QStackedWidget::currentChanged, this, &ScrSession::onPageChanged);
    ui->lvConvos->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->lvConvos, &QWidget::customContextMenuRequested, this, &ScrSession::onConvoContext);
    connect(ui->actDelConvo, &QAction::triggered, this, &ScrSession::onConvoKill);
    // The action itself is the context object, so the connection ends when the action is
    // destroyed. expand() runs before the page is shown, a step the msgInfo button below leaves
    // out.
    connect(
        ui->actEditConvo, &QAction::triggered, ui->actEditConvo,
        [this](bool) {
            expand();
            onConvoEdit();
            showContentPage(ui->convoPage);
        },
        Qt::DirectConnection);
    connect(
        ui->msgInfo, &QAbstractButton::clicked, ui->msgInfo,
        [this](bool) {
            enableComposeTools();
            onConvoEdit();
            showContentPage(ui->convoPage);
        },
        Qt::DirectConnection);
    ui->lvMessages->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->lvMessages, &QWidget::customContextMenuRequested, this, &ScrSession::onMessageContext);
    connect(ui->actUnlockMessaage, &QAction::triggered, this, &ScrSession::onMessageOpen);
    // These actions go straight to the host. Its pointer must not be null here, and
    // connectKeyVerification() also calls through it without a test.
    connect(ui->actDeleteMessage, &QAction::triggered, main, &SessionScreenHost::killMessage);
    connect(ui->actResendMessage, &QAction::triggered, main, &SessionScreenHost::resendStart);
    connect(ui->actCopyMessage, &QAction::triggered, main, &SessionScreenHost::copyMessage);
    connect(ui->actShowErrors, &QAction::triggered, this, qOverload<>(&ScrSession::onShowErrors));
    connect(ui->userButton, &QAbstractButton::clicked, this, &ScrSession::showUsersClicked);
    connect(ui->optionButton, &QAbstractButton::clicked, this, &ScrSession::showOptions);
}

// The pages declare their own signals and slots; they are connected by
// signature, so each page's header is needed only for its class.
void ScrSession::connectPages()
{
    QObject *account = ui->accountPage;
    QObject *blockList = ui->blocklistPage;
    QObject *autoLogout = ui->autolockPage;
    QObject *idConnections = ui->connectionsPage;
    QObject *editFriend = ui->userinfoPage;
    QObject *finder = ui->finderPage;
    QObject *shredder = ui->shredderPage;
    QObject *support = ui->supportPage;
    QObject *friends = ui->friendsPage;
    QObject *newConvo = ui->convoPage;

    // The signatures are matched as text at run time. A renamed slot or changed argument still
    // compiles, and the connect then fails with only a warning in the log.
    connect(account, SIGNAL(signalBack()), this, SLOT(showOptions()));
    connect(blockList, SIGNAL(signalBack()), this, SLOT(showOptions()));
    connect(blockList, SIGNAL(signalNewBlocklist()), this, SLOT(newBlocklist()));
    connect(autoLogout, SIGNAL(signalBack()), this, SLOT(showOptions()));
    connect(idConnections, SIGNAL(signalBack()), this, SLOT(showOptions()));
    // The three pages that keep settings of their own read and write the
    // main window's store.
    ui->NotificationsPage->setSettings(settingsStore);
    ui->autolockPage->setSettings(settingsStore);
    ui->autoUnlockMsgsPage->setSettings(settingsStore);
    connect(ui->NotificationsPage, SIGNAL(signalBack()), this, SLOT(showOptions()));
    connect(ui->autoUnlockMsgsPage, SIGNAL(signalBack()), this, SLOT(showOptions()));
    connect(ui->destructPage, SIGNAL(signalBack()), this, SLOT(showOptions()));
    connect(editFriend, SIGNAL(signalBack()), this, SLOT(editFriendBack()));
    connect(finder, SIGNAL(signalBack()), this, SLOT(showOptions()));
    connect(shredder, SIGNAL(signalBack()), this, SLOT(showOptions()));
    connect(support, SIGNAL(signalBack()), this, SLOT(showOptions()));
    connect(support, SIGNAL(peltoMsg(QString)), this, SLOT(peltoMsgFromLink(QString)));

    connect(ui->captureCamera, &QAbstractButton::clicked, this, &ScrSession::onCamera);
    connect(ui->captureAudio, &QAbstractButton::clicked, this, &ScrSession::onRecord);
    connect(ui->cancel1, &QAbstractButton::clicked, this, &ScrSession::cancelAV);
    connect(ui->recordButton, &QAbstractButton::clicked, this, &ScrSession::recording);
    connect(ui->playbackButton, &QAbstractButton::clicked, this, &ScrSession::playback);
    connect(ui->pauseButton, &QAbstractButton::clicked, this, &ScrSession::playback);
    connect(ui->attachmentButton, &QAbstractButton::clicked, this, &ScrSession::onAttachmentButtonClicked);

    connect(editFriend, SIGNAL(signalBlockUser()), this, SLOT(onBlockUser()));
    connect(editFriend, SIGNAL(signalStarUser()), this, SLOT(onStarUser()));
    connect(editFriend, SIGNAL(signalBlockLogoff()), this, SLOT(slotBlockLogoff()));
    connect(editFriend, SIGNAL(signalAllowLogoff()), this, SLOT(slotAllowLogoff()));
    connectKeyVerification();
    connect(editFriend, SIGNAL(signalTrashUser(QString)), this, SLOT(onTrashUser(QString)));
    connect(editFriend, SIGNAL(signalConvoStart()), main, SLOT(userconvoStart()));
    connect(editFriend, SIGNAL(signalNickNameChanged()), this, SLOT(onNickname()));
    connect(ui->addUser, &QAbstractButton::clicked, this, &ScrSession::onAddUser);
    connect(newConvo, SIGNAL(signalCompleted()), this, SLOT(cancelConvo()));
    connect(blockList, SIGNAL(signalUserToBlock(QString)), this, SLOT(blockEntered(QString)));
    connect(account, SIGNAL(signalTerminate()), this, SLOT(onTerminate()));
    // On a speed choice the page emits the switch first and the speed second, and the host's slots
    // run in that order.
    connect(shredder, SIGNAL(enableShredder(bool)), main, SLOT(setShredderState(bool)));
    connect(shredder, SIGNAL(shredderSpeedChanged(int)), main, SLOT(setShredderSpeed(int)));
    connect(shredder, SIGNAL(startShredder()), main, SLOT(startSuperShredder()));
    connect(shredder, SIGNAL(stopShredder()), main, SLOT(stopSuperShredder()));
    connect(friends, SIGNAL(signalUserMemberClicked(UserMember*)), this, SLOT(onUserClicked(UserMember*)));
    connect(ui->lvConvos, &QListWidget::itemClicked, this, &ScrSession::onConvoClicked);
    connect(ui->lvConvos, &QListWidget::itemSelectionChanged, this, &ScrSession::onConvoSelected);
    connect(ui->lvMessages, &QListWidget::itemClicked, this, &ScrSession::onMessageClicked);
    // The namespace has to be written as in the declarations, because the text is compared and not
    // the type.
    connect(blockList, SIGNAL(signalDeleteBlockedUser(PeltoCore::PeltoUser*)), this,
            SLOT(onDeleteBlockedUser(PeltoCore::PeltoUser*)));
    connect(account, SIGNAL(signalDeviceClicked(MenuDevice*)), this, SLOT(onDeviceClicked(MenuDevice*)));
    connect(idConnections, SIGNAL(signalPhoneClicked(QString)), this, SLOT(onPhoneRemoveSlot(QString)));
    connect(idConnections, SIGNAL(signalEmailClicked(QString)), this, SLOT(onEmailRemoveSlot(QString)));
    connect(friends, SIGNAL(signalActMessageFriendTriggered()), this, SLOT(actMessageUser()));
    connect(friends, SIGNAL(signalActDeleteFriendTriggered()), this, SLOT(actDeleteUser()));
    connect(friends, SIGNAL(signalActShowFriendTriggered()), this, SLOT(actShowUser()));
    connect(main, &SessionScreenHost::recordingDurationChanged, this, &ScrSession::onRecordingDurationChanged);
    connect(main, &SessionScreenHost::playbackDurationChanged, this, &ScrSession::onPlaybackDurationChanged);
    // The screen emits its own loggingout within the host's emit, so directly connected listeners
    // are done before the host carries on.
    connect(main, &SessionScreenHost::loggingout, main, [this]() { emit loggingout(); }, Qt::DirectConnection);
    connect(main, &SessionScreenHost::sigVisible, main, [this](bool visible) { emit sigVisible(visible); },
            Qt::DirectConnection);
    // One signal feeds another: emitting addUserCompleted makes the new-conversation page emit
    // signalAddUserCompleted, with no slot in between.
    connect(this, SIGNAL(addUserCompleted()), newConvo, SIGNAL(signalAddUserCompleted()));
    connect(finder, SIGNAL(signalMacContacts(bool)), main, SLOT(setContacts(bool)));
    connect(finder, SIGNAL(signalGoogleContacts(bool)), main, SLOT(setGoogleContacts(bool)));
    connect(finder, SIGNAL(signalYahooContacts(bool)), main, SLOT(setYahooContacts(bool)));
    connect(finder, SIGNAL(signalOutlookContacts(bool)), main, SLOT(setOutlookContacts(bool)));
    connect(friends, SIGNAL(signalNewFriend(QString)), this, SLOT(onNewFriend(QString)));
}

// The edit-friend page's key-verification part exists only with the feature.
void ScrSession::connectKeyVerification()
{
    // featureFlags() is a bit mask. With the bit clear the function leaves early, so none of the
    // connections below exist for this screen.
    if (!(main->featureFlags() & KeyVerificationFeature)) {
        setKeyVerificationEnabled(false);
        return;
    }
    setKeyVerificationEnabled(true);
    connect(ui->userinfoPage, SIGNAL(signalImportVerificationKey()), this, SLOT(onImportVerificationKey()));
    connect(main, &SessionScreenHost::userKeyValidated, this, &ScrSession::keyValidateUserValidated);
    connect(main, &SessionScreenHost::sendMessageFailed, this, [this](const QString &message) { showError(message); });
    connect(main, &SessionScreenHost::sigSentKeyValidationRequest, this,
            [this](const QString &receiver) { showKeyValidationRequestSent(receiver); });
}

// The destruct slider, the password pages and the rest of the pages' links.
void ScrSession::connectComposeArea()
{
    connect(ui->destructPage, SIGNAL(signalDestructValueChanged(ulong)), this, SLOT(onDestruct(ulong)));
    // valueChanged also fires for keys and for setValue(), while sliderReleased comes only at the
    // end of a drag, so the two slots can see different sequences.
    connect(ui->msgDestructSlider, &QSlider::valueChanged, this, &ScrSession::onMsgDestructValueChanged);
    connect(ui->msgDestructSlider, &QSlider::sliderReleased, this, &ScrSession::onMsgDestructSliderReleased);
    connect(ui->msgDestructButton, &QAbstractButton::clicked, this, &ScrSession::onMsgSlider);

    connectPasswordPages();
    connect(ui->autolockPage, SIGNAL(autoLogoutTimeChanged(int,int)), this, SLOT(setAutolock(int,int)));
    connect(this, SIGNAL(signalSetAutoLock(int)), ui->autolockPage, SLOT(setAutoLogoutTime(int)),
            Qt::DirectConnection);
    connect(ui->connectionsPage, SIGNAL(signalPhoneAdd(QString)), this, SLOT(onPhoneAddSlot(QString)));
    connect(ui->connectionsPage, SIGNAL(signalEmailAdd(QString)), this, SLOT(onEmailAddSlot(QString)));
    // The main window's setIcon takes its own copy of the picture.
    connect(ui->userinfoPage, SIGNAL(signalSetIcon(QImage)), main, SLOT(setIcon(QImage)), Qt::DirectConnection);
    // Queued, so onScroll() runs from the event loop and not inside the code that emits scroll.
    connect(this, &ScrSession::scroll, this, &ScrSession::onScroll, Qt::QueuedConnection);
    // A new row scrolls the list to its end at once; the rows queued behind
    // it scroll it once more after them, not each: a scroll lays out every
    // row, so one per inserted row would grow with the square of a long
    // conversation.
    connect(ui->lvMessages->model(), &QAbstractItemModel::rowsInserted, this, [this] {
        // If 50 rows come in one by one before the event loop runs again, the first scrolls, the
        // other 49 return here and the queued call scrolls once more: two scrolls, not 50.
        if (scrollQueued)
            return;
        ui->lvMessages->scrollToBottom();
        scrollQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the scroll, so a row inserted from now on starts a new round.
                scrollQueued = false;
                ui->lvMessages->scrollToBottom();
            },
            Qt::QueuedConnection);
    });
    connect(ui->blocklistPage, SIGNAL(signalStartSwitchBlockAllow()), main, SLOT(switchlistStart()));
    connect(ui->blocklistPage, SIGNAL(readableListModeChanged(QString)), this, SLOT(setBlockListRowText(QString)));
    connect(ui->message, &QTextEdit::textChanged, this, &ScrSession::slotMessageInputTextChanged);
}

void ScrSession::createTimers()
{
    // The timers are only configured here, not started. Qt lets a coarse timer drift by about 5
    // percent, which would be 48 ms of 960.
    statusTimer.setTimerType(Qt::PreciseTimer);
    statusTimer.setInterval(960);
    for (QTimer *timer : {&playAniTimer, &micAniTimer, &videoTimer}) {
        timer->setTimerType(Qt::PreciseTimer);
        // 1000 / 33 gives about 30 steps a second for the two animations and the video timer.
        timer->setInterval(33);
    }
    connect(&statusTimer, &QTimer::timeout, this, &ScrSession::status);
    connect(&playAniTimer, &QTimer::timeout, this, &ScrSession::onPlayAni);
    connect(&micAniTimer, &QTimer::timeout, this, &ScrSession::onMicAni);
    connect(&videoTimer, &QTimer::timeout, this, &ScrSession::onVideoTimer);
}

// A dimming layer over the conversation list, shown until the lists load.
void ScrSession::createConversationOverlay()
{
    QWidget *viewport = ui->lvConvos->viewport();
    overlay = new QWidget(viewport);
    overlay->setStyleSheet(
        QStringLiteral("* {color: rgba(255, 255, 255, 128); background-color: black; border: 0px; margin: 0px;}"));
    overlay->setWindowFlags(Qt::Popup);
    overlay->setAttribute(Qt::WA_ShowWithoutActivating);
    // Equal minimum and maximum pin the overlay to the size the viewport has now; these limits do
    // not follow a later resize.
    overlay->setMinimumSize(viewport->size());
    overlay->setMaximumSize(viewport->size());
    overlay->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(overlay);
    layout->setContentsMargins(0, 0, 0, 0);
    // Replaces the Popup type set above, which leaves the overlay an ordinary child inside the
    // viewport. Changing the flags can hide a widget, so show() has to come after this.
    overlay->setWindowFlags(Qt::FramelessWindowHint);
    overlay->setAttribute(Qt::WA_TranslucentBackground);
    overlay->move(viewport->pos());
    overlay->show();
    overlay->raise();
}

void ScrSession::startNetworkStatus()
{
    // Has no parent; the destructor deletes it. The signal is connected before start(), so the
    // first reported state is not missed.
    networkStatusHandler = new PeltoNetworkStatusHandler;
    connect(
        networkStatusHandler, &PeltoNetworkStatusHandler::stateChanged, this,
        [this](PeltoNetworkStatusHandler::PeltoNetworkState state) { showNetworkState(state); },
        Qt::DirectConnection);
    networkStatusHandler->start();
}
