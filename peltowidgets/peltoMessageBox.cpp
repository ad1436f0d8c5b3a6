/*
 * Runs a modal box in a local event loop while its caller waits. The constructor ends earlier
 * boxes, builds the fields for its mode and tells a parent screen to darken; the caller then adds
 * buttons and calls exec(). A click or a window close emits execDone(), which exec() has tied to
 * onDone(); closeAll() calls onDone() directly. onDone() quits the loop, so exec() returns the
 * stored role. The static list of open boxes decides whether exec() waits and whether the
 * destructor still has to release the screen.
 */
#include "peltowidgets/peltoMessageBox.h"

#include "peltowidgets/peltoScreen.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

QList<peltoMessageBox *> peltoMessageBox::openBoxes;

namespace {

const int buttonMargin = 25;
const int sideMargin = 40;
const int liftAboveCentre = 75;
const int passwordMode = 1;
const int idAndPasswordMode = 2;

QPointer<QObject> mainWindowObject;
std::function<peltoScreen *()> currentScreenOfMainWindow;

peltoScreen *currentScreen()
{
    return currentScreenOfMainWindow ? currentScreenOfMainWindow() : nullptr;
}

} // namespace

void peltoMessageBox::setMainWindow(QObject *mainWindow, std::function<peltoScreen *()> currentScreen)
{
    mainWindowObject = mainWindow;
    currentScreenOfMainWindow = std::move(currentScreen);
}

peltoMessageBox::peltoMessageBox(QWidget *parent, int mode, int width)
    : QWidget(parent)
    , boxWidth(width)
    , boxMode(mode)
{
    // Runs before this box joins `openBoxes`, so it ends the earlier boxes and not this one.
    closeAll();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setWindowModality(Qt::ApplicationModal);

    mainLayout = new QVBoxLayout(this);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    setPalette(pal);

    titleLabel.setText(QStringLiteral("Notice"));
    titleLabel.setAlignment(Qt::AlignHCenter);
    titleLabel.setStyleSheet(
        QStringLiteral("font-family: \"Open Sans\"; font-size: 18px; font-style: bold; color: black;"));
    textLabel.setAlignment(Qt::AlignHCenter);
    textLabel.setStyleSheet(QStringLiteral("font-size: 16px; color: black;"));

    mainLayout->setSizeConstraint(QLayout::SetMinimumSize);
    mainLayout->setContentsMargins(sideMargin, buttonMargin, sideMargin, buttonMargin);
    // The labels are members that the layout makes children of the box. Members are destroyed
    // before QWidget's destructor deletes the remaining children, so they are not deleted twice.
    mainLayout->addWidget(&titleLabel);
    mainLayout->addWidget(&textLabel);
    mainLayout->addItem(new QSpacerItem(width - 70, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    textLabel.setWordWrap(true);
    textLabel.setTextFormat(Qt::PlainText);

    if (mode == idAndPasswordMode)
        buildIdAndPasswordGrid();
    else if (mode == passwordMode)
        buildPasswordRow();

    buttonLayout = new QHBoxLayout();
    mainLayout->addLayout(buttonLayout);
    setFixedWidth(width);
    setWindowOpacity(1.0);
    eventLoop = new QEventLoop(this);
    openBoxes.append(this);

    if (!parent)
        return;
    // Null when the parent is some other widget: the box is still centred on it, but nothing is
    // darkened and moves are not followed.
    parentScreen = qobject_cast<peltoScreen *>(parent);
    if (parentScreen) {
        parentScreen->setMessageBoxOpen(true);
        connect(parentScreen.data(), &peltoScreen::windowMoved, this, &peltoMessageBox::onMoved);
        parentScreen->expand();
    }
    placeOver(parent, liftAboveCentre);
}

// onDone() has normally released the screen already. Deletion comes later, when a newer box may
// have darkened the same screen, so releasing it again here would undo that.
peltoMessageBox::~peltoMessageBox()
{
    // A box deleted by its owner while still open must not leave its screen dark.
    if (openBoxes.removeAll(this) > 0 && parentScreen)
        parentScreen->setMessageBoxOpen(false);
    delete eventLoop;
    eventLoop = nullptr;
}

void peltoMessageBox::buildIdAndPasswordGrid()
{
    idEdit.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    passwordEdit.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    idLabel.setText(tr("Pelto ID:"));
    passwordLabel.setText(tr("Password:"));
    passwordEdit.setEchoMode(QLineEdit::Password);

    fieldGrid = new QGridLayout();
    fieldGrid->addWidget(&idLabel, 0, 0, Qt::AlignRight);
    fieldGrid->addWidget(&idEdit, 0, 1, Qt::AlignLeft);
    fieldGrid->addWidget(&passwordLabel, 1, 0, Qt::AlignRight);
    fieldGrid->addWidget(&passwordEdit, 1, 1, Qt::AlignLeft);

    fieldRow = new QHBoxLayout();
    fieldRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    fieldRow->addLayout(fieldGrid);
    fieldRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The stretches share out the width: of 300 px, about 40, 200 and 60, unless a minimum size
    // asks for more.
    fieldRow->setStretch(0, 2);
    fieldRow->setStretch(1, 10);
    fieldRow->setStretch(2, 3);
    mainLayout->addLayout(fieldRow);
    mainLayout->addItem(new QSpacerItem(0, 5, QSizePolicy::Fixed, QSizePolicy::Fixed));
}

void peltoMessageBox::buildPasswordRow()
{
    passwordEdit.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    passwordEdit.setEchoMode(QLineEdit::Password);
    passwordLabel.setText(tr("Password:"));

    fieldRow = new QHBoxLayout();
    fieldRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    fieldRow->addWidget(&passwordLabel);
    fieldRow->addWidget(&passwordEdit);
    fieldRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mainLayout->addLayout(fieldRow);
    mainLayout->addItem(new QSpacerItem(0, 12, QSizePolicy::Fixed, QSizePolicy::Fixed));
}

// Centres the box on the parent, `lift` px above its centre. The box is a
// window of its own, so a parent inside another window is measured on screen.
void peltoMessageBox::placeOver(QWidget *parent, int lift)
{
    const QPoint origin = parent->isWindow() ? parent->pos() : parent->mapToGlobal(QPoint(0, 0));
    // Example: parent at (100, 50) sized 800 x 600, box 420 x 200, lift 75: x is 100 + 190 = 290,
    // y is 50 + 200 - 75 = 175.
    move(origin.x() + (parent->width() - width()) / 2, origin.y() + (parent->height() - height()) / 2 - lift);
}

void peltoMessageBox::setTitle(const QString &title)
{
    titleLabel.setText(title);
}

void peltoMessageBox::setText(const QString &text, Qt::TextFormat format)
{
    textLabel.setTextFormat(format);
    textLabel.setText(text);
}

void peltoMessageBox::addButton(const QString &text, int role)
{
    auto *button = new QPushButton(this);
    if (parentScreen) {
        button->setStyleSheet(QStringLiteral("border-radius: 0px; background-color: #3c3c3c;"));
    } else {
        button->setStyleSheet(QStringLiteral("font-family: \"Open Sans\"; font-style:normal; font-weight:normal; "
                                             "color: #ffffff; background-color: #3c3c3c; font-size: 20px;"));
    }
    button->setText(text);
    // Measured in the font the style sheets give the button, so the text fits.
    button->ensurePolished();
    button->setMaximumWidth(QFontMetrics(button->font()).horizontalAdvance(text) + 2 * buttonMargin);

    buttonMap.insert(button, role);
    buttonLayout->addWidget(button);
    buttonLayout->setSpacing(buttonMargin);
    // Up to two buttons leave the width as asked. With three, a 420 px box becomes 420 + 2 * 25 *
    // 3 + 25 = 595 px.
    if (buttonMap.size() > 2)
        setFixedWidth(boxWidth + 2 * buttonMargin * buttonMap.size() + buttonMargin);
    connect(button, &QPushButton::clicked, this, &peltoMessageBox::onClicked);
}

int peltoMessageBox::exec()
{
    // Connected by name because the main window is held here as a plain QObject. Queued, so
    // notifyComplete() runs from the event loop after onDone() has finished.
    if (mainWindowObject)
        connect(this, SIGNAL(closing()), mainWindowObject.data(), SLOT(notifyComplete()), Qt::QueuedConnection);
    connect(this, &peltoMessageBox::execDone, this, &peltoMessageBox::onDone);
    if (parentScreen) {
        // Placed by the size the box will show at, not the size before layout.
        adjustSize();
        placeOver(parentScreen.data(), liftAboveCentre);
    }
    // A box already ended (by closeAll before exec) would wait forever.
    if (openBoxes.contains(this)) {
        show();
        focusFirstField();
        eventLoop->exec();
    }
    // Since exec() deletes the box, it must have been made with new and must not be run a second
    // time.
    deleteLater();
    return clickedRole;
}

void peltoMessageBox::focusFirstField()
{
    activateWindow();
    if (boxMode == idAndPasswordMode)
        idEdit.setFocus(Qt::OtherFocusReason);
    else if (boxMode == passwordMode)
        passwordEdit.setFocus(Qt::OtherFocusReason);
    else if (!buttonMap.isEmpty())
        focusNextChild();
}

void peltoMessageBox::closeAll()
{
    // A copy, because onDone() removes the box from `openBoxes` during the loop.
    const QList<peltoMessageBox *> boxes = openBoxes;
    for (peltoMessageBox *box : boxes)
        box->onDone();
    if (peltoScreen *screen = currentScreen())
        screen->closePopups();
}

void peltoMessageBox::onClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    Q_ASSERT_X(buttonMap.contains(button), "peltoMessageBox::onClicked",
               "buttonMap.contains( ( QPushButton* )sender() )");
    // Stored before execDone(), which ends the wait. Without a click it keeps its initial -1.
    clickedRole = buttonMap.value(button, -1);
    emit execDone();
}

void peltoMessageBox::onDone()
{
    if (parentScreen)
        parentScreen->setMessageBoxOpen(false);
    // A later execDone(), such as from a close event, must not run this again and emit closing()
    // twice.
    disconnect(this, &peltoMessageBox::execDone, this, &peltoMessageBox::onDone);
    eventLoop->quit();
    hide();
    // Off the list before closing() goes out, so a receiver that opens a new box does not end this
    // one again through closeAll().
    openBoxes.removeAll(this);
    emit closing();
}

void peltoMessageBox::onMoved(QMainWindow *parent)
{
    if (parent)
        placeOver(parent, 0);
}

void peltoMessageBox::closeEvent(QCloseEvent *event)
{
    // Reached by Escape and by the window system's close; `clickedRole` is left alone, so exec()
    // returns -1 if no button was clicked.
    emit execDone();
    QWidget::closeEvent(event);
}

// Escape closes the box on its release: closed on the press, the box would
// hand the release to the window below, whose pages act on Escape releases.
void peltoMessageBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        escapePressed = true;
        return;
    }
    QWidget::keyPressEvent(event);
}

void peltoMessageBox::keyReleaseEvent(QKeyEvent *event)
{
    // A release whose press went to another window does not close the box, as when it opens while
    // Escape is held down.
    if (event->key() == Qt::Key_Escape && escapePressed) {
        // A held key can send auto-repeat releases; these are swallowed and the box closes at the
        // real one.
        if (!event->isAutoRepeat())
            close();
        return;
    }
    QWidget::keyReleaseEvent(event);
}
