/*
 * Moves files and folders inside a temporary folder and judges the outcome by comparing snapshots
 * of the tree taken before and after. init() builds the same small tree for each row: a file
 * "source" and a folder "folder" with a file deeper inside. The tests cover a move with its undo,
 * an undo by a second object restored from XML, and moves that must fail without changing
 * anything. What lay at the target before the move has to come back with the undo.
 */
#include "simplemovefileoperation.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QDir>
#include <QDomDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::treeSnapshot;
using Vireo::SimpleMoveFileOperation;
using WrenUpdater::UpdateOperation;

class tst_SimpleMoveFileOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void movesAndMovesBack_data();
    void movesAndMovesBack();
    void replacedFileComesBackAfterSaveAndRestore_data();
    void replacedFileComesBackAfterSaveAndRestore();
    void failures_data();
    void failures();

private:
    // Needs the folder made by init(). QtTest runs a _data function before init(), so the data
    // rows hold relative names or placeholders instead of calling this.
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_SimpleMoveFileOperation::init()
{
    // Replacing the pointer deletes the previous row's folder with all its content, so rows do not
    // influence each other.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("source")), "new"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder/inner"))));
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("folder/inner/file")), "in folder"));
}

void tst_SimpleMoveFileOperation::movesAndMovesBack_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("existingTarget");

    QTest::newRow("file to a new name") << "source" << "target" << "";
    QTest::newRow("folder to a new name") << "folder" << "moved" << "";
    QTest::newRow("file onto a file") << "source" << "target" << "file";
    // The link points to a name that does not exist. QFileInfo::exists() follows links and reports
    // false for it, so it is an occupied target that a simple existence check overlooks.
    QTest::newRow("file onto a link") << "source" << "target" << "link";
    QTest::newRow("folder onto a file") << "folder" << "target" << "file";
}

void tst_SimpleMoveFileOperation::movesAndMovesBack()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, existingTarget);
    if (existingTarget == QLatin1String("file"))
        QVERIFY(TestSupport::writeFileContent(path(target), "replaced"));
    else if (existingTarget == QLatin1String("link"))
        QVERIFY(QFile::link(QStringLiteral("dangling"), path(target)));
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());
    // Taken from the source before the move, as it is gone afterwards; the target must then show
    // the same snapshot.
    const QMap<QString, QString> moved = treeSnapshot(path(source));

    SimpleMoveFileOperation operation;
    // Records the progress texts. Each takeFirst() removes the entry it reads, so the second one
    // below sees the text emitted by the undo.
    QSignalSpy output(&operation, &SimpleMoveFileOperation::outputTextChanged);
    operation.setArguments({ path(source), path(target) });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QVERIFY(!QFileInfo::exists(path(source)));
    QCOMPARE(treeSnapshot(path(target)), moved);
    QCOMPARE(output.takeFirst().at(0).toString(), QStringLiteral("Move '%1' to '%2'.").arg(path(source), path(target)));

    // The replaced file comes back with the undo.
    QVERIFY(operation.undoOperation());
    // Undo reports itself as a move in the other direction, with the two paths swapped.
    QCOMPARE(output.takeFirst().at(0).toString(), QStringLiteral("Move '%1' to '%2'.").arg(path(target), path(source)));
    // Compares the whole folder, so a leftover backup next to the target would fail the test as
    // well.
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

void tst_SimpleMoveFileOperation::replacedFileComesBackAfterSaveAndRestore_data()
{
    QTest::addColumn<QString>("existingTarget");
    QTest::newRow("file") << "file";
    QTest::newRow("link") << "link";
}

// An uninstall undoes the operation as read back from the saved form, long
// after the object that performed it is gone.
void tst_SimpleMoveFileOperation::replacedFileComesBackAfterSaveAndRestore()
{
    // In the link row the target is a link to the source itself, so following it instead of
    // replacing it would touch the very file being moved.
    QFETCH(QString, existingTarget);
    if (existingTarget == QLatin1String("file"))
        QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("target")), "replaced"));
    else
        QVERIFY(QFile::link(QStringLiteral("source"), path(QStringLiteral("target"))));
    // The owner may read and execute the source but not write it, so the move and its undo have to
    // work on a read-only file.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("source")), QFile::ReadOwner | QFile::ExeOwner));
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());
    QString saved;
    {
        // The scope destroys the operation, which leaves the saved text as the only thing handed
        // to the undo.
        SimpleMoveFileOperation operation;
        operation.setArguments({ path(QStringLiteral("source")), path(QStringLiteral("target")) });
        QVERIFY(operation.performOperation());
        saved = operation.toXml().toString();
    }
    QCOMPARE(TestSupport::fileContent(path(QStringLiteral("target"))), QByteArray("new"));

    // No arguments are set here: both paths and whatever is needed to bring back the replaced file
    // must come out of the XML.
    SimpleMoveFileOperation restored;
    QVERIFY(restored.fromXml(saved));
    QVERIFY(restored.undoOperation());
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

void tst_SimpleMoveFileOperation::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("targetIsFile");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorStart");

    // In these rows "%1" stands for the temporary folder, whose name is known only when the row
    // runs.
    QTest::newRow("one argument") << QStringList { "%1/source" } << false << int(UpdateOperation::InvalidArguments)
                                  << "Invalid arguments in SimpleMoveFile: 1 arguments given, exactly 2 expected.";
    QTest::newRow("empty source") << QStringList { "", "%1/target" } << false << int(UpdateOperation::UserDefinedError)
                                  << "None of the arguments can be empty: source '', target '%1/target'.";
    QTest::newRow("folder at the target")
        << QStringList { "%1/source", "%1/folder" } << false << int(UpdateOperation::UserDefinedError)
        << "Can not move source '%1/source' to target '%1/folder', because target exists and is not removable.";
    // The replaced file must survive a move that cannot happen. Only the start of the message is
    // given, as the reason after the colon is left open.
    QTest::newRow("missing source keeps the target")
        << QStringList { "%1/missing", "%1/target" } << true << int(UpdateOperation::UserDefinedError)
        << "Can not move source '%1/missing' to target '%1/target': ";
}

void tst_SimpleMoveFileOperation::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, targetIsFile);
    QFETCH(QString, errorStart);
    if (targetIsFile)
        QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("target")), "replaced"));
    // Arguments and expected message get the same folder, so the paths quoted in the error can be
    // compared literally.
    arguments.replaceInStrings(QStringLiteral("%1"), m_dir->path());
    errorStart.replace(QStringLiteral("%1"), m_dir->path());
    // Taken after the optional target was written, so that file counts as part of the state to be
    // kept.
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());

    SimpleMoveFileOperation operation;
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    // QTEST fetches the "error" column by its name, which is why there is no QFETCH for it above.
    QTEST(operation.error(), "error");
    QVERIFY2(operation.errorString().startsWith(errorStart), qPrintable(operation.errorString()));
    // A refused or failed move leaves the tree exactly as it was.
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

QTEST_GUILESS_MAIN(tst_SimpleMoveFileOperation)

#include "tst_simplemovefileoperation.moc"
