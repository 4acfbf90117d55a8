/*
 * Helpers around processes: they decode arguments, fill in environment variables, wait while
 * events go on, hash a device and build a Windows command line. They work independently of one
 * another, except that createCommandLine joins what quotedProgram and escapedArgument return.
 */
#include "processutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QProcessEnvironment>
#include <QThread>

QStringList argumentsFromCommandLine(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

namespace Vireo {

QString replaceWindowsEnvironmentVariables(const QString &text)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString result;
    int position = 0;
    // For "%HOME%/x" start is 0 and end is 5: mid(1, 4) gives HOME, and the scan goes on at 6. An
    // inserted value is not scanned again, so percent signs in it stay.
    while (true) {
        const int start = text.indexOf(QLatin1Char('%'), position);
        if (start < 0)
            break;
        const int end = text.indexOf(QLatin1Char('%'), start + 1);
        if (end < 0)
            break;
        result += text.midRef(position, start - position);
        result += environment.value(text.mid(start + 1, end - start - 1));
        position = end + 1;
    }
    result += text.midRef(position);
    return result;
}

void sleepProcessingEvents(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
        // Keeps the loop from spinning when no events are waiting. The wait may overrun by about
        // this much, or by a slow event handler.
        QThread::msleep(10);
    } while (timer.elapsed() < milliseconds);
}

QByteArray calculateHash(QIODevice *device, QCryptographicHash::Algorithm algorithm)
{
    static QByteArray buffer(0x100000, '\0');
    QCryptographicHash hash(algorithm);
    while (true) {
        const qint64 read = device->read(buffer.data(), buffer.size());
        // Zero at the end and a negative value on an error both stop here, with the digest of the
        // blocks read so far.
        if (read <= 0)
            return hash.result();
        hash.addData(buffer.constData(), int(read));
    }
}

namespace {

QString quotedProgram(QString program)
{
    if (program.contains(QLatin1Char(' ')) && !program.startsWith(QLatin1Char('"'))
        && !program.endsWith(QLatin1Char('"'))) {
        program = QLatin1Char('"') + program + QLatin1Char('"');
    }
    program.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return program;
}

QString escapedArgument(QString argument)
{
    argument.replace(QLatin1String("\\\""), QLatin1String("\\\\\""));
    argument.replace(QLatin1String("\""), QLatin1String("\\\""));
    // An empty argument goes on to the quotes and becomes "", or it would vanish from the command
    // line.
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t')))
        return argument;

    // A final backslash must not escape the closing quote: it goes after it.
    int trailingBackslashes = 0;
    while (trailingBackslashes < argument.size()
           && argument.at(argument.size() - 1 - trailingBackslashes) == QLatin1Char('\\')) {
        ++trailingBackslashes;
    }
    return QLatin1Char('"') + argument.left(argument.size() - trailingBackslashes) + QLatin1Char('"')
        + QString(trailingBackslashes, QLatin1Char('\\'));
}

} // namespace

QString createCommandLine(const QString &program, const QStringList &arguments)
{
    QString commandLine;
    if (!program.isEmpty())
        commandLine = quotedProgram(program) + QLatin1Char(' ');
    for (const QString &argument : arguments)
        commandLine += QLatin1Char(' ') + escapedArgument(argument);
    return commandLine;
}

} // namespace Vireo
