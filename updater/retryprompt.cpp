/*
 * Limits how often a Retry from an automatic answer is followed, so that an unattended run does
 * not repeat a lasting error without end. RetryPrompt::ask() shows the box and applies the limit
 * itself; AutomaticRetryCount leaves the box to its caller, who checks mayAskAgain() before asking
 * and passes the answer through take().
 */
#include "retryprompt.h"

#include "messageboxhandler.h"

#include <QDebug>

namespace Vireo {

QMessageBox::StandardButton RetryPrompt::ask(const QString &identifier, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    MessageBoxHandler *handler = MessageBoxHandler::instance();
    const bool automatic = handler->answersAutomatically(identifier);
    QMessageBox::StandardButton answer = MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(),
        identifier, title, text, buttons, defaultButton);
    if (answer == QMessageBox::NoButton || !(buttons & answer))
        answer = defaultButton;
    // Comes after the fallback, since the default can be Retry too. Past the maximum the answer
    // becomes Cancel, or NoButton if Cancel was not offered.
    if (automatic && answer == QMessageBox::Retry && ++m_automaticRetries > MaximumAutomaticRetries) {
        qDebug() << "Not retrying again on an automatic answer to" << identifier;
        answer = (buttons & QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::NoButton;
    }
    return answer;
}

bool AutomaticRetryCount::mayAskAgain() const
{
    return m_automaticRetries < RetryPrompt::MaximumAutomaticRetries
        || !MessageBoxHandler::instance()->answersAutomatically(m_identifier);
}

QMessageBox::StandardButton AutomaticRetryCount::take(QMessageBox::StandardButton answer,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    if (answer == QMessageBox::NoButton || !(buttons & answer))
        answer = defaultButton;
    // Counts but never turns a Retry down; that is left to mayAskAgain().
    if (answer == QMessageBox::Retry && MessageBoxHandler::instance()->answersAutomatically(m_identifier))
        ++m_automaticRetries;
    return answer;
}

} // namespace Vireo
