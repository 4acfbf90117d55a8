/*
 * Shows message boxes, or answers them without the user, through one shared handler. The static
 * calls and the script calls both end in showMessageBox(), which logs the box and then looks for
 * an answer in a fixed order: no graphical application, an answer stored for the identifier, the
 * default action, and last a real box. setAutomaticAnswer() and setDefaultAction() therefore
 * affect just the boxes opened after them. Their state lives in the handler object and is lost
 * when that object is deleted.
 */
#include "messageboxhandler.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace Vireo {

namespace {

QPointer<MessageBoxHandler> s_instance;

// The cast fails for a plain QCoreApplication and for no application object at all; both count as
// having no graphical interface.
bool hasGraphicalApplication()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

QString boxTypeName(MessageBoxHandler::BoxType type)
{
    switch (type) {
    case MessageBoxHandler::Critical:
        return QStringLiteral("critical");
    case MessageBoxHandler::Information:
        return QStringLiteral("information");
    case MessageBoxHandler::Question:
        return QStringLiteral("question");
    case MessageBoxHandler::Warning:
        return QStringLiteral("warning");
    }
    // Reached for a number outside the enum; the log line then has an empty type name.
    return QString();
}

} // namespace

MessageBoxHandler::MessageBoxHandler(QObject *parent)
    : QObject(parent)
{
}

MessageBoxHandler *MessageBoxHandler::instance()
{
    // A guarded pointer: should the handler be deleted (a script's deleteLater(),
    // the application object going away), the next use gets a fresh one instead
    // of a dangling pointer.
    if (!s_instance)
        s_instance = new MessageBoxHandler(QCoreApplication::instance());
    // Parented to the application object, the handler is deleted along with it, and the guarded
    // pointer then turns null.
    return s_instance;
}

// May return null even in a graphical run, when no window of the program is active; the box then
// has no parent.
QWidget *MessageBoxHandler::bestParentWidget()
{
    if (!hasGraphicalApplication())
        return nullptr;
    // The modal widget goes first, so a box opened from a dialog belongs to that dialog and not to
    // the window behind it.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// The static forms take the parent from the caller and go through instance(), so they obey the
// same stored answers as the script calls. The result need not be one of the given buttons: it can
// be the default button, a stored answer, or Cancel for a closed box.
QMessageBox::StandardButton MessageBoxHandler::critical(QWidget *parent, const QString &identifier,
    const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return instance()->showMessageBox(Critical, parent, identifier, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxHandler::question(QWidget *parent, const QString &identifier,
    const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return instance()->showMessageBox(Question, parent, identifier, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxHandler::warning(QWidget *parent, const QString &identifier,
    const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return instance()->showMessageBox(Warning, parent, identifier, title, text, buttons, defaultButton);
}

// Lists each of Qt's standard buttons, so a box with at least one of them finds a match in either
// direction.
const QList<QMessageBox::StandardButton> &MessageBoxHandler::buttonPreferenceOrder()
{
    static const QList<QMessageBox::StandardButton> order = {
        QMessageBox::YesToAll, QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Apply, QMessageBox::SaveAll,
        QMessageBox::Save, QMessageBox::Retry, QMessageBox::Ignore, QMessageBox::Help,
        QMessageBox::RestoreDefaults, QMessageBox::Reset, QMessageBox::Open, QMessageBox::Cancel,
        QMessageBox::Close, QMessageBox::Abort, QMessageBox::Discard, QMessageBox::No, QMessageBox::NoToAll
    };
    return order;
}

// Keeps m_buttonOrder in step with the action: empty for None, the preference order for Accept,
// and its reverse for Reject.
void MessageBoxHandler::setDefaultAction(DefaultAction action)
{
    if (action == m_defaultAction)
        return;
    m_defaultAction = action;
    m_buttonOrder.clear();
    if (action == None)
        return;
    m_buttonOrder = buttonPreferenceOrder();
    // Reverses this object's copy; the non-const iterators detach it from the shared static list.
    if (action == Reject)
        std::reverse(m_buttonOrder.begin(), m_buttonOrder.end());
}

// A second answer for the same identifier replaces the first. The button is not compared with the
// buttons the box will offer.
void MessageBoxHandler::setAutomaticAnswer(const QString &identifier, QMessageBox::StandardButton button)
{
    m_automaticAnswers.insert(identifier, button);
}

// Returns the first button of the current order that the box offers. For Ok and Cancel, Accept
// gives Ok and Reject gives Cancel; a box with Ok alone gives Ok in both cases. With the action
// None the order is empty and the result is NoButton.
QMessageBox::StandardButton MessageBoxHandler::autoPress(QMessageBox::StandardButtons buttons) const
{
    if (buttons == QMessageBox::NoButton)
        return QMessageBox::NoButton;
    for (const QMessageBox::StandardButton button : m_buttonOrder) {
        if (buttons.testFlag(button))
            return button;
    }
    return QMessageBox::NoButton;
}

// Tests the same three conditions as showMessageBox(); a change to one must be made in the other,
// or callers will expect a box that does not appear.
bool MessageBoxHandler::answersAutomatically(const QString &identifier) const
{
    return !hasGraphicalApplication() || m_automaticAnswers.contains(identifier) || m_defaultAction != None;
}

QMessageBox::StandardButton MessageBoxHandler::showMessageBox(BoxType type, QWidget *parent,
    const QString &identifier, const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    // Logged before any early return, so boxes answered without the user leave a trace too. The
    // arg() call with several strings fills all places in one pass, so a "%1" inside the text
    // stays as it is.
    qDebug() << QString::fromLatin1("created %1 message box %2: '%3', %4")
                    .arg(boxTypeName(type), identifier, title, text);

    if (!hasGraphicalApplication())
        return defaultButton;

    // Looked up before the default action, so a stored No for one identifier wins even when every
    // other box is accepted. Searching with constFind() lets a stored NoButton count as an answer.
    const auto answer = m_automaticAnswers.constFind(identifier);
    if (answer != m_automaticAnswers.constEnd())
        return answer.value();

    if (m_defaultAction != None)
        return autoPress(buttons);

    QMessageBox::Icon icon;
    switch (type) {
    case Critical:
        icon = QMessageBox::Critical;
        break;
    case Information:
        icon = QMessageBox::Information;
        break;
    case Question:
        icon = QMessageBox::Question;
        break;
    case Warning:
        icon = QMessageBox::Warning;
        break;
    // A type outside the enum has no icon, so no box is opened.
    default:
        return defaultButton;
    }
    return execStandardMessageBox(parent, icon, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxHandler::execStandardMessageBox(QWidget *parent, QMessageBox::Icon icon,
    const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    // Created without buttons; the loop adds them one by one so that it can also pick the default
    // button.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    // Each standard button is a single bit, so doubling the value visits them all, from Ok (0x400)
    // to RestoreDefaults (0x8000000).
    for (uint value = QMessageBox::Ok; value <= QMessageBox::RestoreDefaults; value <<= 1) {
        const auto standardButton = static_cast<QMessageBox::StandardButton>(value);
        if (!buttons.testFlag(standardButton))
            continue;
        QPushButton *button = box.addButton(standardButton);
        // Once a default is set, later buttons are still added but cannot replace it.
        if (box.defaultButton())
            continue;
        if (defaultButton == QMessageBox::NoButton) {
            // Without a requested default, the first button with the accept role is taken: Ok in a
            // box with Ok and Cancel. Yes has a role of its own, so a box with Yes and No gets no
            // default here.
            if (box.buttonRole(button) == QMessageBox::AcceptRole)
                box.setDefaultButton(button);
        } else if (defaultButton == standardButton) {
            box.setDefaultButton(button);
        }
    }

    // Cancel can be returned even if the box had no such button, so callers should compare with
    // the answer they need, not with No.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

// The script forms differ from the static ones by having no parent argument. The button comes back
// as its number, for example 1024 for Ok.
int MessageBoxHandler::critical(const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(Critical, bestParentWidget(), identifier, title, text, buttons, defaultButton);
}

int MessageBoxHandler::information(const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(Information, bestParentWidget(), identifier, title, text, buttons, defaultButton);
}

int MessageBoxHandler::question(const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(Question, bestParentWidget(), identifier, title, text, buttons, defaultButton);
}

int MessageBoxHandler::warning(const QString &identifier, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(Warning, bestParentWidget(), identifier, title, text, buttons, defaultButton);
}

// Deletion waits for the event loop; until then instance() still returns this object. The next one
// starts with no stored answers and the action None.
void MessageBoxHandler::deleteLater()
{
    QObject::deleteLater();
}

} // namespace Vireo
