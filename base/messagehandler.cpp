/*
 * Turns a Qt message into one cleaned, prefixed line and hands it, under a single lock, to the
 * verbose stream, the in-memory log and, when needed, standard output. The lock is not recursive,
 * so nothing that runs while it is held may log through Qt itself.
 */
#include "messagehandler.h"

#include "consoleoutput.h"
#include "verbose.h"
#include "verbosewriter.h"

#include <QMutex>
#include <QString>

#include <iostream>

namespace Vireo {

namespace {

// Takes off one trailing space, then one enclosing pair of quotes: "abc" followed by a space
// becomes abc.
QString cleanedMessage(const QString &message)
{
    QString text = message;
    if (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    if (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text.remove(0, 1);
        text.chop(1);
    }
    return text;
}

QString typePrefix(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return QStringLiteral("Warning: ");
    case QtCriticalMsg:
        return QStringLiteral("Critical: ");
    case QtFatalMsg:
        return QStringLiteral("Fatal: ");
    case QtDebugMsg:
    case QtInfoMsg:
        break;
    }
    return QString();
}

bool isDebugLike(QtMsgType type)
{
    return type == QtDebugMsg || type == QtInfoMsg;
}

QMutex &outputLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString text = typePrefix(type) + cleanedMessage(message);
    {
        const QMutexLocker locker(&outputLock());
        VerboseWriter *writer = VerboseWriter::instance();
        // The verbose stream ends the line itself, after dropping a line feed
        // the message brought along.
        verbose() << text << std::flush;
        // Null once the writer has been destroyed at process exit; the streams still get the line.
        if (writer)
            writer->appendLine(text);
        // With verbose output on, the line has already reached standard output above.
        if (!isVerbose() && !isDebugLike(type))
            std::cout << text << std::endl << std::endl;
    }

    if (type == QtFatalMsg) {
        // The framework's own output of a fatal message ends the process.
        const QtMessageHandler ours = qInstallMessageHandler(nullptr);
        qt_message_output(type, context, message);
        qInstallMessageHandler(ours);
    }
}

} // namespace Vireo
