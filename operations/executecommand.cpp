/*
 * Turns an argument list into a command description without running anything. Callers cut the list
 * with performPart or undoPart first, as parse does not look for the separator. parse then strips
 * options in a fixed order, and what remains is the program with its arguments.
 */
#include "executecommand.h"

#include <QProcess>
#include <QRegularExpression>

namespace Vireo {

namespace {

const QString UndoSeparator = QStringLiteral("UNDOEXECUTE");

// Takes out the first argument holding key (any letter case) and every
// argument equal to it; the value is that argument without the key.
QString takeKeyedArgument(QStringList *arguments, const QString &key)
{
    for (const QString &argument : qAsConst(*arguments)) {
        if (!argument.contains(key, Qt::CaseInsensitive))
            continue;
        // A copy, because argument refers into the list and would no longer be valid after
        // removeAll.
        const QString found = argument;
        arguments->removeAll(found);
        return QString(found).remove(key, Qt::CaseInsensitive);
    }
    return QString();
}

} // namespace

ExecuteCommand ExecuteCommand::parse(const QStringList &input)
{
    ExecuteCommand command;
    QStringList args = input;
    // Both keyed arguments go first, so that the checks for the first and last argument below see
    // the right ones.
    command.workingDirectory = takeKeyedArgument(&args, QStringLiteral("workingdirectory="));
    command.errorMessage = takeKeyedArgument(&args, QStringLiteral("errormessage="));

    if (!args.isEmpty() && args.last().endsWith(QLatin1String("showStandardError"))) {
        command.showStandardError = true;
        args.removeLast();
    }

    static const QRegularExpression codeList(QStringLiteral("^\\{((-?\\d+,)*-?\\d+)\\}$"));
    if (!args.isEmpty()) {
        const QRegularExpressionMatch match = codeList.match(args.first());
        if (match.hasMatch()) {
            // A given list replaces the default: "{3010}" accepts 3010 and no longer 0.
            command.acceptedExitCodes.clear();
            const QStringList codes = match.captured(1).split(QLatin1Char(','));
            for (const QString &code : codes) {
                bool ok = false;
                // The pattern limits the form, not the size: 99999999999 matches but does not fit
                // an int.
                const int value = code.toInt(&ok, 10);
                if (ok)
                    command.acceptedExitCodes.append(value);
                else
                    command.invalidExitCodes = args.first();
            }
            args.removeFirst();
        }
    }

    // Taken before "&" is removed and a command line is split, so messages show both as they were
    // given.
    command.text = args.join(QLatin1Char(' '));

    // At least two arguments are needed, so a lone "&" is treated as a command line.
    if (args.count() >= 2 && args.last() == QLatin1String("&")) {
        command.detached = true;
        args.removeLast();
    } else if (args.count() == 1) {
        command.fromCommandLine = true;
        args = QProcess::splitCommand(args.first());
    }
    if (!args.isEmpty()) {
        command.program = args.takeFirst();
        command.arguments = args;
    }
    return command;
}

QStringList ExecuteCommand::performPart(const QStringList &arguments)
{
    const int separator = arguments.indexOf(UndoSeparator);
    return separator < 0 ? arguments : QStringList(arguments.mid(0, separator));
}

// A separator with nothing after it gives an empty list, the same as no separator, so hasUndoPart
// is false for both.
QStringList ExecuteCommand::undoPart(const QStringList &arguments)
{
    const int separator = arguments.indexOf(UndoSeparator);
    return separator < 0 ? QStringList() : QStringList(arguments.mid(separator + 1));
}

bool ExecuteCommand::hasUndoPart(const QStringList &arguments)
{
    return !undoPart(arguments).isEmpty();
}

} // namespace Vireo
