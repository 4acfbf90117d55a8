/*
 * A 10 ms timer looks for the active modal widget, records its texts, and hands it the next queued
 * action. It works while a test is blocked in a dialog's exec(), because that runs its own event
 * loop, so actions must be queued before the dialog opens.
 */
#include "dialoganswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

DialogAnswerer::DialogAnswerer(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::poll);
    m_timer.start(10);
}

void DialogAnswerer::addAction(const Action &action)
{
    m_actions.append(action);
}

void DialogAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        // Forgetting the last dialog lets the same object count as new when it is shown again.
        m_last = nullptr;
        return;
    }
    // The timer fires many times while one dialog is open; this gives it a single action.
    if (modal == m_last)
        return;
    m_last = modal;
    ++m_seen;
    QStringList parts;
    if (auto box = qobject_cast<QMessageBox *>(modal)) {
        parts << box->windowTitle() << box->text();
        for (QAbstractButton *button : box->buttons())
            parts << QLatin1String("button:") + button->text();
    } else {
        parts << modal->windowTitle();
        for (QLabel *label : modal->findChildren<QLabel *>())
            parts << label->text();
        for (QLineEdit *edit : modal->findChildren<QLineEdit *>())
            parts << edit->objectName() + QLatin1Char('=') + edit->text();
    }
    // One entry per dialog, for example "Login|Password:|userEdit=bob".
    m_texts << parts.join(QLatin1Char('|'));
    const Action action = m_actions.isEmpty() ? reject() : m_actions.takeFirst();
    QWidget *target = modal;
    // Runs after poll() has returned, since an action may open a further dialog. With the target
    // as context, the call is dropped if the dialog is deleted first.
    QTimer::singleShot(0, target, [action, target] { action(target); });
}

DialogAnswerer::Action DialogAnswerer::fillLogin(const QString &user, const QString &password)
{
    return [user, password](QWidget *dialog) {
        if (auto edit = dialog->findChild<QLineEdit *>(QStringLiteral("userEdit")))
            edit->setText(user);
        if (auto edit = dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit")))
            edit->setText(password);
        if (auto plain = qobject_cast<QDialog *>(dialog))
            plain->accept();
    };
}

DialogAnswerer::Action DialogAnswerer::reject()
{
    return [](QWidget *dialog) {
        if (auto plain = qobject_cast<QDialog *>(dialog))
            plain->reject();
    };
}

DialogAnswerer::Action DialogAnswerer::clickButtonWithText(const QString &text)
{
    return [text](QWidget *dialog) {
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            // The text must match exactly, including any "&" of a shortcut: "Yes" does not find
            // "&Yes", and the dialog is then rejected.
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        if (auto plain = qobject_cast<QDialog *>(dialog))
            plain->reject();
    };
}
