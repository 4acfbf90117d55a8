/*
 * Puts a message handler in front of the current one, picks message box lines out of the log and
 * passes the rest on. The lists are shared by the whole process and cleared by each new recorder,
 * so only one should live at a time.
 */
#include "messageboxrecorder.h"

#include <QRegularExpression>

namespace {

QStringList s_identifiers;
QStringList s_boxes;
QtMessageHandler s_previous = nullptr;

void recordBox(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // "created critical message box overwrite: 'Title', Replace it?" gives "overwrite" and
    // "Replace it?"; a closing quote at the end is dropped.
    static const QRegularExpression line(QStringLiteral("created \\w* ?message box ([^:]*): '[^']*', (.*?)\"?$"));
    const QRegularExpressionMatch match = line.match(message);
    if (match.hasMatch()) {
        s_identifiers.append(match.captured(1));
        s_boxes.append(match.captured(1) + QLatin1String(": ") + match.captured(2));
    } else if (s_previous) {
        s_previous(type, context, message);
    }
}

} // namespace

MessageBoxRecorder::MessageBoxRecorder()
{
    s_identifiers.clear();
    s_boxes.clear();
    m_previous = qInstallMessageHandler(recordBox);
    s_previous = m_previous;
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    qInstallMessageHandler(m_previous);
    s_previous = nullptr;
}

QStringList MessageBoxRecorder::boxes() const
{
    return s_boxes;
}

QStringList MessageBoxRecorder::identifiers() const
{
    return s_identifiers;
}
