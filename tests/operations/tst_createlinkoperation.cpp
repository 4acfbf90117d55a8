/*
 * Checks that the link operation creates a symbolic link to a folder, removes just the link on
 * undo and refuses anything it can't link cleanly. init() builds a new folder "target" with one
 * file below it for each row, and the tests use it as the thing linked to. Snapshots show that
 * neither undo nor a refused perform changes what was there before.
 */
#include "createlinkoperation.h"
#include "symboliclink.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::treeSnapshot;
using Vireo::CreateLinkOperation;
using WrenUpdater::UpdateOperation;

class tst_CreateLinkOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void createsAndRemovesTheLink();
    void undoOfALinkAlreadyGoneSucceeds();
    void refusesWhatIsAlreadyAtTheLinkPath_data();
    void refusesWhatIsAlreadyAtTheLinkPath();
    void wrongArgumentCount();

private:
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_CreateLinkOperation::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("target/inner"))));
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("target/inner/file")), "kept"));
}

// The folders a and b don't exist yet, so perform has to create the parents of the link as well.
void tst_CreateLinkOperation::createsAndRemovesTheLink()
{
    const QMap<QString, QString> targetBefore = treeSnapshot(path(QStringLiteral("target")));
    CreateLinkOperation operation;
    operation.setArguments({ path(QStringLiteral("a/b/link")), path(QStringLiteral("target")) });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(Platform::symbolicLinkTarget(path(QStringLiteral("a/b/link"))), path(QStringLiteral("target")));
    // Reading the file through the link proves that it resolves, beyond its stored target text
    // being right.
    QCOMPARE(TestSupport::fileContent(path(QStringLiteral("a/b/link/inner/file"))), QByteArray("kept"));

    QVERIFY(operation.undoOperation());
    // isSymLink() looks at the link itself, while exists() follows it and would also report false
    // for a link that is still there but dangling.
    QVERIFY(!QFileInfo(path(QStringLiteral("a/b/link"))).isSymLink());
    // Guards against an undo that follows the link and deletes the contents of the target.
    QCOMPARE(treeSnapshot(path(QStringLiteral("target"))), targetBefore);
}

void tst_CreateLinkOperation::undoOfALinkAlreadyGoneSucceeds()
{
    CreateLinkOperation operation;
    operation.setArguments({ path(QStringLiteral("link")), path(QStringLiteral("target")) });
    QVERIFY(operation.performOperation());
    // Removes the link itself, not the folder behind it. Undo then finds its goal already reached
    // and has to report success without an error.
    QVERIFY(QFile::remove(path(QStringLiteral("link"))));
    QVERIFY(operation.undoOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::NoError));
}

void tst_CreateLinkOperation::refusesWhatIsAlreadyAtTheLinkPath_data()
{
    // "existing" says what init's tree gets at the link path before perform. Empty means nothing,
    // so the last two rows are refused because of their target: a file, or a path that doesn't
    // exist.
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("target");
    QTest::newRow("a folder") << "folder" << "target";
    QTest::newRow("a link elsewhere") << "link" << "target";
    QTest::newRow("a file as target") << "" << "target/inner/file";
    QTest::newRow("a missing target") << "" << "missing";
}

void tst_CreateLinkOperation::refusesWhatIsAlreadyAtTheLinkPath()
{
    QFETCH(QString, existing);
    QFETCH(QString, target);
    const QString link = path(QStringLiteral("at"));
    if (existing == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(link));
    else if (existing == QLatin1String("link"))
        QVERIFY(QFile::link(path(QStringLiteral("target/inner")), link));
    // Taken after the obstacle is in place, so the folder or the foreign link has to survive the
    // refusal, and in the other rows no link may appear.
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());

    CreateLinkOperation operation;
    operation.setArguments({ link, path(target) });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
    // All four rows share one message, which names the link first and the target second, both as
    // absolute paths.
    QCOMPARE(operation.errorString(), QStringLiteral("Could not create link from %1 to %2.").arg(link, path(target)));
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

void tst_CreateLinkOperation::wrongArgumentCount()
{
    CreateLinkOperation operation;
    operation.setArguments({ path(QStringLiteral("link")) });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(),
        QStringLiteral("Invalid arguments in CreateLink: 1 arguments given, exactly 2 expected."));
}

// A QCoreApplication is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_CreateLinkOperation)

#include "tst_createlinkoperation.moc"
