/*
 * Checks how a list of arguments becomes the fields of an ExecuteCommand, and how one list is cut
 * into a perform half and an undo half. Each _data slot fills a table, and Qt Test runs the slot
 * of the same name once per row, so the column names and types must agree between the two. The
 * slots call only static functions and compare what comes back; they never ask for a program to be
 * started.
 */
#include "executecommand.h"

#include <QtTest>

using Vireo::ExecuteCommand;

// How the Execute operation reads its arguments.
class tst_ExecuteCommand : public QObject
{
    Q_OBJECT

private slots:
    void grammar_data();
    void grammar();
    void performAndUndoParts_data();
    void performAndUndoParts();
};

void tst_ExecuteCommand::grammar_data()
{
    // Values streamed into a row fill the columns in the order they are added here, so a column
    // put in between shifts every row below.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("programArguments");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<bool>("showStandardError");
    QTest::addColumn<bool>("detached");

    // The accepted codes expected whenever no valid list leads the arguments: only 0 counts as
    // success.
    const QList<int> zero { 0 };
    QTest::newRow("program and arguments stay as they are")
        << QStringList { "/bin/prog", "a b", "$HOME" } << "/bin/prog" << QStringList { "a b", "$HOME" }
        << "/bin/prog a b $HOME" << zero << "" << "" << false << false;
    // The list is taken off the front before the program is picked, and it does not show up in the
    // text either.
    QTest::newRow("exit-code list")
        << QStringList { "{0,3010}", "/bin/prog" } << "/bin/prog" << QStringList() << "/bin/prog"
        << QList<int> { 0, 3010 } << "" << "" << false << false;
    QTest::newRow("negative exit codes")
        << QStringList { "{-1,2}", "/bin/prog", "x" } << "/bin/prog" << QStringList { "x" } << "/bin/prog x"
        << QList<int> { -1, 2 } << "" << "" << false << false;
    // A first argument that fails the list form is not an error: it becomes the program, and
    // /bin/prog slides down to be its argument.
    QTest::newRow("blanks in braces are no list")
        << QStringList { "{0, 1}", "/bin/prog" } << "{0, 1}" << QStringList { "/bin/prog" } << "{0, 1} /bin/prog"
        << zero << "" << "" << false << false;
    QTest::newRow("empty braces are no list")
        << QStringList { "{}", "/bin/prog" } << "{}" << QStringList { "/bin/prog" } << "{} /bin/prog" << zero << ""
        << "" << false << false;
    QTest::newRow("trailing comma is no list")
        << QStringList { "{0,}", "/bin/prog" } << "{0,}" << QStringList { "/bin/prog" } << "{0,} /bin/prog" << zero
        << "" << "" << false << false;
    QTest::newRow("bare number is no list")
        << QStringList { "3", "/bin/prog" } << "3" << QStringList { "/bin/prog" } << "3 /bin/prog" << zero << ""
        << "" << false << false;
    // The first match sets the directory, and the last argument, an exact copy of it, vanishes as
    // well. Only the differently written /tmp/b stays and is passed to the program.
    QTest::newRow("working directory in any case, first one only")
        << QStringList { "/bin/prog", "WorkingDirectory=/tmp/a", "workingdirectory=/tmp/b", "WorkingDirectory=/tmp/a" }
        << "/bin/prog" << QStringList { "workingdirectory=/tmp/b" } << "/bin/prog workingdirectory=/tmp/b" << zero
        << "/tmp/a" << "" << false << false;
    QTest::newRow("error message")
        << QStringList { "/bin/prog", "errormessage=It broke", "x" } << "/bin/prog" << QStringList { "x" }
        << "/bin/prog x" << zero << "" << "It broke" << false << false;
    // The marker may end a longer argument; the whole argument is then dropped, not just the
    // marker.
    QTest::newRow("merged output marker with text before it")
        << QStringList { "/bin/prog", "x", "pleaseshowStandardError" } << "/bin/prog" << QStringList { "x" }
        << "/bin/prog x" << zero << "" << "" << true << false;
    QTest::newRow("merged output marker needs its letter case")
        << QStringList { "/bin/prog", "showstandarderror" } << "/bin/prog" << QStringList { "showstandarderror" }
        << "/bin/prog showstandarderror" << zero << "" << "" << false << false;
    // Unlike the options, the ampersand leaves the arguments but stays in the text.
    QTest::newRow("detached start")
        << QStringList { "/bin/prog", "&" } << "/bin/prog" << QStringList() << "/bin/prog &" << zero << "" << ""
        << false << true;
    QTest::newRow("ampersand alone is a command line")
        << QStringList { "&" } << "&" << QStringList() << "&" << zero << "" << "" << false << false;
    // Quotes group words while splitting, but $HOME;rm stays one literal argument. The text keeps
    // the line as given, quotes included.
    QTest::newRow("single argument is split, never given to a shell")
        << QStringList { "/bin/prog --opt \"two words\" $HOME;rm" } << "/bin/prog"
        << QStringList { "--opt", "two words", "$HOME;rm" } << "/bin/prog --opt \"two words\" $HOME;rm" << zero << ""
        << "" << false << false;
    QTest::newRow("everything at once")
        << QStringList { "{0,1}", "/bin/prog", "ERRORMESSAGE=bad", "workingDirectory=/w", "y", "showStandardError" }
        << "/bin/prog" << QStringList { "y" } << "/bin/prog y" << QList<int> { 0, 1 } << "/w" << "bad" << true
        << false;
    // Options are taken out even if nothing remains, so the flag is set while the program is
    // empty.
    QTest::newRow("nothing left names no program")
        << QStringList { "showStandardError" } << "" << QStringList() << "" << zero << "" << "" << true << false;
    // The text keeps its three blanks here, so a text that is not empty does not prove there is a
    // program.
    QTest::newRow("blank command line names no program")
        << QStringList { "   " } << "" << QStringList() << "   " << zero << "" << "" << false << false;
}

void tst_ExecuteCommand::grammar()
{
    QFETCH(QStringList, arguments);
    const ExecuteCommand command = ExecuteCommand::parse(arguments);
    // QTEST compares with the named column of the current row and leaves the slot at the first
    // mismatch, so later fields then go unchecked.
    QTEST(command.program, "program");
    QTEST(command.arguments, "programArguments");
    QTEST(command.text, "text");
    QTEST(command.acceptedExitCodes, "codes");
    QTEST(command.workingDirectory, "workingDirectory");
    QTEST(command.errorMessage, "errorMessage");
    QTEST(command.showStandardError, "showStandardError");
    QTEST(command.detached, "detached");
}

void tst_ExecuteCommand::performAndUndoParts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("perform");
    QTest::addColumn<QStringList>("undo");
    QTest::addColumn<bool>("hasUndo");

    QTest::newRow("no separator") << QStringList { "A", "x" } << QStringList { "A", "x" } << QStringList() << false;
    // The second separator is an ordinary argument of the undo half.
    QTest::newRow("split at the first separator only")
        << QStringList { "A", "UNDOEXECUTE", "B", "UNDOEXECUTE", "C" } << QStringList { "A" }
        << QStringList { "B", "UNDOEXECUTE", "C" } << true;
    QTest::newRow("separator needs its letter case")
        << QStringList { "A", "undoexecute", "B" } << QStringList { "A", "undoexecute", "B" } << QStringList()
        << false;
    // A separator with nothing behind it counts as no undo at all, so hasUndo follows the undo
    // half and not the separator.
    QTest::newRow("nothing after the separator") << QStringList { "A", "UNDOEXECUTE" } << QStringList { "A" }
                                                 << QStringList() << false;
    // The reverse is allowed: an empty perform half with a valid undo.
    QTest::newRow("nothing before the separator") << QStringList { "UNDOEXECUTE", "B" } << QStringList()
                                                  << QStringList { "B" } << true;
}

void tst_ExecuteCommand::performAndUndoParts()
{
    QFETCH(QStringList, arguments);
    QTEST(ExecuteCommand::performPart(arguments), "perform");
    QTEST(ExecuteCommand::undoPart(arguments), "undo");
    QTEST(ExecuteCommand::hasUndoPart(arguments), "hasUndo");
}

QTEST_GUILESS_MAIN(tst_ExecuteCommand)

#include "tst_executecommand.moc"
