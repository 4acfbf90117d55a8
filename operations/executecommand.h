#ifndef VIREO_EXECUTECOMMAND_H
#define VIREO_EXECUTECOMMAND_H

#include <QList>
#include <QString>
#include <QStringList>

namespace Vireo {

// One command of the Execute operation, read from its arguments:
// "workingdirectory=" and "errormessage=" anywhere (any letter case), a last
// argument ending in "showStandardError", a first argument "{0,3010}" of
// accepted exit codes, and a trailing "&" for a detached start. A single
// remaining argument is a whole command line, split by QProcess's rules; no
// shell ever sees it.
struct ExecuteCommand
{
    static ExecuteCommand parse(const QStringList &arguments);

    // The perform and the undo command: the arguments before and after the
    // first "UNDOEXECUTE".
    static QStringList performPart(const QStringList &arguments);
    static QStringList undoPart(const QStringList &arguments);
    static bool hasUndoPart(const QStringList &arguments);

    QString workingDirectory;
    QString errorMessage;
    bool showStandardError = false;
    QList<int> acceptedExitCodes { 0 };
    // The exit-code list when one of its numbers is no int: the command is refused.
    QString invalidExitCodes;
    // The remaining arguments joined by blanks, for messages.
    QString text;
    bool detached = false;
    // The whole command was one argument, split into program and arguments.
    bool fromCommandLine = false;
    QString program;
    QStringList arguments;
};

} // namespace Vireo

#endif // VIREO_EXECUTECOMMAND_H
