/*
 * Checks an operation that sets or removes a key of an INI file, or adds a value to a list or
 * takes one from it, and the undo of each. The operation gets "name=value" arguments, which
 * keyed() builds, and the slots compare the exact bytes of the file after performOperation() and
 * again after undoOperation(). The failing cases check the error code and message, that existing
 * content is left as it was, and that no new folder stays behind. Each row works in a fresh
 * temporary folder.
 */
#include "settingsoperation.h"
#include "testfilecontent.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Vireo::SettingsOperation;
using TestSupport::fileContent;
using TestSupport::writeFileContent;

namespace {

// Stands for "there is no file". An empty QByteArray could not do that, because it equals the
// content of an empty file, and the rows tell the two apart.
const QByteArray Missing("<missing>");

QByteArray contentOf(const QString &path)
{
    return QFileInfo::exists(path) ? fileContent(path) : Missing;
}

// A null value leaves the argument out altogether, as the "remove" rows need; an empty but
// non-null one is still passed as "value=".
QStringList keyed(const QString &path, const QString &method, const QString &key, const QString &value = QString())
{
    QStringList arguments = { QStringLiteral("path=") + path, QStringLiteral("method=") + method,
                              QStringLiteral("key=") + key };
    if (!value.isNull())
        arguments << QStringLiteral("value=") + value;
    return arguments;
}

} // namespace

class tst_SettingsOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void performAndUndo_data();
    void performAndUndo();
    void twoAddsUndoneInTurn();
    void undoOfSetKeepsALaterValue();
    void argumentErrors_data();
    void argumentErrors();
    void unwritableFilesFail_data();
    void unwritableFilesFail();

private:
    QScopedPointer<QTemporaryDir> m_dir;
};

void tst_SettingsOperation::init()
{
    // Runs before every data row, and the reset deletes the folder of the row before, so no
    // settings file carries over.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void tst_SettingsOperation::performAndUndo_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("afterPerform");
    QTest::addColumn<QByteArray>("afterUndo");

    // Undo has to remove the file it made, not leave an empty one; performAndUndo() also checks
    // that the new folders are gone.
    QTest::newRow("set in a new file") << Missing << "set" << "group/key" << "v"
                                       << QByteArray("[group]\nkey=v\n") << Missing;
    QTest::newRow("set brings the earlier value back")
        << QByteArray("[General]\nkey=old\nother=1\n") << "set" << "key" << "new"
        << QByteArray("[General]\nkey=new\nother=1\n") << QByteArray("[General]\nkey=old\nother=1\n");
    // The counterpart to a new file: this one existed before, so undo empties it again but must
    // not delete it.
    QTest::newRow("an empty file that was there stays")
        << QByteArray("") << "set" << "key" << "v" << QByteArray("[General]\nkey=v\n") << QByteArray("");
    // Here undo succeeds without doing anything, so the content after it equals the content after
    // perform.
    QTest::newRow("remove is not undone") << QByteArray("[General]\nkey=1\nx=2\n") << "remove" << "key" << QString()
                                          << QByteArray("[General]\nx=2\n") << QByteArray("[General]\nx=2\n");
    // The key names a group, and all keys in it go along with its header, while [h] keeps its
    // content.
    QTest::newRow("remove takes the group") << QByteArray("[g]\na=1\nb=2\n\n[h]\nc=3\n") << "remove" << "g" << QString()
                                            << QByteArray("[h]\nc=3\n") << QByteArray("[h]\nc=3\n");
    // A single value is written plainly, just as "set" would write it; the list form starts with
    // the second value.
    QTest::newRow("add to a missing key") << Missing << "add_array_value" << "key" << "v"
                                          << QByteArray("[General]\nkey=v\n") << Missing;
    QTest::newRow("add to a list") << QByteArray("[General]\nkey=a, b\n") << "add_array_value" << "key" << "v"
                                   << QByteArray("[General]\nkey=a, b, v\n") << QByteArray("[General]\nkey=a, b\n");
    // The value is appended even though the list has it. Undo takes out the first equal value, not
    // the last, so "a, b, a" becomes "b, a" and not the earlier "a, b".
    QTest::newRow("add a value the list has") << QByteArray("[General]\nkey=a, b\n") << "add_array_value" << "key"
                                              << "a" << QByteArray("[General]\nkey=a, b, a\n")
                                              << QByteArray("[General]\nkey=b, a\n");
    // One call removes one value, the first that matches: of "a, b, a" the last "a" stays. Undo
    // does not put it back.
    QTest::newRow("remove from a list") << QByteArray("[General]\nkey=a, b, a\n") << "remove_array_value" << "key"
                                        << "a" << QByteArray("[General]\nkey=b, a\n") << QByteArray("[General]\nkey=b, a\n");
}

void tst_SettingsOperation::performAndUndo()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, method);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, afterPerform);
    QFETCH(QByteArray, afterUndo);

    // A new file lies two new folders deep.
    const QString path = before == Missing ? m_dir->filePath(QStringLiteral("new/sub/settings.ini"))
                                           : m_dir->filePath(QStringLiteral("settings.ini"));
    // For a missing file not even the folders are made here; creating them is left to the
    // operation.
    if (before != Missing)
        QVERIFY(writeFileContent(path, before));

    SettingsOperation operation;
    operation.setArguments(keyed(path, method, key, value));
    operation.backup();
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(contentOf(path), afterPerform);
    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    QCOMPARE(contentOf(path), afterUndo);
    // Undo has to take away both folders, "new" and "sub", together with the file.
    if (before == Missing)
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("new"))));
}

void tst_SettingsOperation::twoAddsUndoneInTurn()
{
    const QString path = m_dir->filePath(QStringLiteral("list.ini"));
    SettingsOperation first;
    first.setArguments(keyed(path, QStringLiteral("add_array_value"), QStringLiteral("key"), QStringLiteral("a")));
    SettingsOperation second;
    second.setArguments(keyed(path, QStringLiteral("add_array_value"), QStringLiteral("key"), QStringLiteral("b")));
    // A file that still holds another key stays when the last undo is done.
    QVERIFY(writeFileContent(m_dir->filePath(QStringLiteral("other.ini")), "x"));

    // The key goes from "a" to "a, b" and back in reverse order. Each operation removes just its
    // own value, and the file disappears when the first, which created it, is undone.
    QVERIFY(first.performOperation());
    QCOMPARE(contentOf(path), QByteArray("[General]\nkey=a\n"));
    QVERIFY(second.performOperation());
    QCOMPARE(contentOf(path), QByteArray("[General]\nkey=a, b\n"));
    QVERIFY(second.undoOperation());
    QCOMPARE(contentOf(path), QByteArray("[General]\nkey=a\n"));
    QVERIFY(first.undoOperation());
    QCOMPARE(contentOf(path), Missing);
    // The folder was there before and holds another file, so neither may go when the settings file
    // is removed.
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("other.ini"))));
}

void tst_SettingsOperation::undoOfSetKeepsALaterValue()
{
    const QString path = m_dir->filePath(QStringLiteral("later.ini"));
    QVERIFY(writeFileContent(path, "[General]\nkey=old\n"));
    SettingsOperation operation;
    operation.setArguments(keyed(path, QStringLiteral("set"), QStringLiteral("key"), QStringLiteral("ours")));
    QVERIFY(operation.performOperation());
    {
        // QSettings writes its changes at the latest when it is destroyed, so the scope ends
        // before undo reads the file.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("key"), QStringLiteral("theirs"));
    }
    // The key no longer holds "ours", the value this operation set. Undo then leaves it alone
    // instead of bringing "old" back, and still reports success.
    QVERIFY(operation.undoOperation());
    QCOMPARE(contentOf(path), QByteArray("[General]\nkey=theirs\n"));
}

void tst_SettingsOperation::argumentErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The missing names are listed in the fixed order path, method, key, value; the given
    // arguments follow as they were passed. Both lists are joined with "; ".
    QTest::newRow("path and key missing") << QStringList({ "method=set", "value=1" })
        << "Missing argument(s) 'path; key' calling 'Settings' with arguments 'method=set; value=1'.";
    // Without a method it is not known whether a value is needed, and it is reported as missing
    // too.
    QTest::newRow("nothing given") << QStringList()
        << "Missing argument(s) 'path; method; key; value' calling 'Settings' with arguments ''.";
    // Plain "remove" works without a value, as the rows of performAndUndo_data() show; taking one
    // out of a list needs to know which.
    QTest::newRow("remove_array_value needs a value") << QStringList({ "path=/f", "method=remove_array_value", "key=k" })
        << "Missing argument(s) 'value' calling 'Settings' with arguments 'path=/f; method=remove_array_value; key=k'.";
    QTest::newRow("letter case of the method counts") << QStringList({ "path=/f", "method=SET", "key=k", "value=1" })
        << "Current method argument calling 'Settings' with arguments 'path=/f; method=SET; key=k; value=1' is not "
           "supported. Please use set, remove, add_array_value or remove_array_value.";
}

void tst_SettingsOperation::argumentErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    SettingsOperation operation;
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(WrenUpdater::UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(), message);
    // Clears the error that performOperation() left, so the message compared below has to come
    // from undoOperation(), which checks the arguments itself.
    operation.setError(0, QStringLiteral(""));
    QVERIFY(!operation.undoOperation());
    QCOMPARE(operation.errorString(), message);
}

void tst_SettingsOperation::unwritableFilesFail_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    // Not even root may make a file there.
    QTest::newRow("write refused") << "/proc/self/orlo-settings.ini" << QByteArray()
                                   << "Could not access the settings file /proc/self/orlo-settings.ini.";
    // The folders are made, the file cannot be: they go again.
    const QString longName = QStringLiteral("made/for/") + QString(300, QLatin1Char('x')) + QStringLiteral(".ini");
    // The name has 304 characters, while common Linux file systems allow 255 bytes. "made/for" can
    // be created, and unwritableFilesFail() checks that "made" is gone afterwards.
    QTest::newRow("name too long") << longName << QByteArray() << "Could not access the settings file %1.";
    // The section header has no closing bracket, which QSettings reports as a format error.
    QTest::newRow("damaged file") << "damaged.ini" << QByteArray("[unterminated\nkey=1\n")
                                  << "The settings file %1 is damaged.";
    // The content is no text to write but a mark for unwritableFilesFail() to create a FIFO at
    // this path.
    QTest::newRow("a FIFO") << "fifo.ini" << QByteArray("<fifo>") << "The settings file %1 is no file.";
    // Written by QSettings these lines would be gone.
    const QString losesLine = QStringLiteral("The settings file %1 holds a comment or a line that is no setting "
        "(line %2): writing it would lose that line, so it is left as it is.");
    // arg() with two texts fills both markers in one pass, so %1 is replaced by "%1" and remains
    // for the path, which is known only in the test itself. %2 becomes the line number, counted
    // from 1.
    QTest::newRow("comment with a semicolon") << "semicolon.ini" << QByteArray("[General]\n; by hand\nkey=1\n")
                                              << losesLine.arg(QStringLiteral("%1"), QStringLiteral("2"));
    QTest::newRow("comment with a hash") << "hash.ini" << QByteArray("#note\nkey=1\n")
                                         << losesLine.arg(QStringLiteral("%1"), QStringLiteral("1"));
    QTest::newRow("line that is no setting") << "words.ini" << QByteArray("key=1\r\n\r\n[a]\nfree text\n")
                                             << losesLine.arg(QStringLiteral("%1"), QStringLiteral("4"));
}

void tst_SettingsOperation::unwritableFilesFail()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    // The path below /proc is absolute and stays as it is; the others go into the temporary folder
    // of this row.
    if (QDir::isRelativePath(path))
        path = m_dir->filePath(path);
    if (content == "<fifo>")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (!content.isEmpty())
        QVERIFY(writeFileContent(path, content));

    SettingsOperation operation;
    operation.setArguments(keyed(path, QStringLiteral("set"), QStringLiteral("key"), QStringLiteral("2")));
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(WrenUpdater::UpdateOperation::UserDefinedError));
    QCOMPARE(operation.errorString(), message.contains(QLatin1String("%1")) ? message.arg(path) : message);
    // Reading the FIFO would wait for a writer, and rows without content have no file to compare.
    if (!content.isEmpty() && content != "<fifo>")
        QCOMPARE(contentOf(path), content);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("made"))));
}

QTEST_GUILESS_MAIN(tst_SettingsOperation)
#include "tst_settingsoperation.moc"
