#include "helperprocess.h"
#include "runoncechecker.h"
#include "singleinstance.h"

#include <QtTest>

namespace {

const char lockFileName[] = "lockmyApp1234865.lock";

} // namespace

class tst_RunOnceChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void singleCopy();
    void secondCopySeesFirstUntilItIsKilled();
    void copiesFromAnotherFileAreNoCopies_data();
    void copiesFromAnotherFileAreNoCopies();
    void guiStartQuitsBesideHolderAndWaitsForEndingCopy();
    void unusableLockFolderIsNoOtherCopy();
    void unknownConditionIsFalse();

private:
    QStringList lockFilesInRuntimeFolder() const;
    // Starts the helper as a copy that answers run-once questions.
    static bool startChecker(HelperProcess &helper, const QString &workingDirectory = QString());

    // Other tests run the helper at the same time: copies of a private file only see each other.
    QTemporaryDir m_programFolder;
    QString m_program;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QByteArray m_previousRuntime;
};

void tst_RunOnceChecker::initTestCase()
{
    m_program = m_programFolder.filePath(QStringLiteral("processhelper"));
    QVERIFY(QFile::copy(QString::fromLocal8Bit(ORLO_PROCESS_HELPER_PATH), m_program));
}

void tst_RunOnceChecker::init()
{
    m_runtime.reset(new QTemporaryDir);
    QVERIFY(m_runtime->isValid());
    m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void tst_RunOnceChecker::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
}

bool tst_RunOnceChecker::startChecker(HelperProcess &helper, const QString &workingDirectory)
{
    return helper.start({ QStringLiteral("checker"), QString::fromLatin1(lockFileName) }, workingDirectory)
        == QLatin1String("ready");
}

QStringList tst_RunOnceChecker::lockFilesInRuntimeFolder() const
{
    QStringList found;
    QDirIterator it(m_runtime->path(), { QString::fromLatin1(lockFileName) }, QDir::Files | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

void tst_RunOnceChecker::singleCopy()
{
    QTemporaryDir workingFolder;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workingFolder.path()));
    {
        RunOnceChecker checker(QString::fromLatin1(lockFileName));
        QVERIFY(lockFilesInRuntimeFolder().isEmpty());
        QVERIFY(!checker.isRunning(RunOnceChecker::CheckProcesses));
        QVERIFY(!checker.isRunning(RunOnceChecker::CheckLockFile));
        QVERIFY(!checker.isRunning(RunOnceChecker::CheckLockFile));
        QVERIFY(!checker.isRunning(RunOnceChecker::CheckBoth));

        const QStringList lockFiles = lockFilesInRuntimeFolder();
        QCOMPARE(lockFiles.size(), 1);
        QFile lockFile(lockFiles.first());
        QVERIFY(lockFile.open(QIODevice::ReadOnly));
        QCOMPARE(lockFile.readAll(), QByteArray::number(QCoreApplication::applicationPid()));
        QVERIFY(!QFile::exists(QString::fromLatin1(lockFileName)));
        QCOMPARE(QFileInfo(QFileInfo(lockFiles.first()).path()).permissions() & 0077, QFile::Permissions());
    }
    QDir::setCurrent(previous);
    QVERIFY(lockFilesInRuntimeFolder().isEmpty());
}

void tst_RunOnceChecker::secondCopySeesFirstUntilItIsKilled()
{
    // Started from different folders, they still meet at the same lock.
    QTemporaryDir firstFolder;
    QTemporaryDir secondFolder;
    HelperProcess first(m_program);
    HelperProcess second(m_program);
    QVERIFY(startChecker(first, firstFolder.path()));
    QVERIFY(startChecker(second, secondFolder.path()));

    QCOMPARE(first.ask(QStringLiteral("lockfile")), QStringLiteral("false"));
    QCOMPARE(first.ask(QStringLiteral("processes")), QStringLiteral("true"));
    QCOMPARE(second.ask(QStringLiteral("processes")), QStringLiteral("true"));
    QCOMPARE(second.ask(QStringLiteral("lockfile")), QStringLiteral("true"));
    QCOMPARE(second.ask(QStringLiteral("both")), QStringLiteral("true"));
    // The holder keeps answering that it holds the lock itself.
    QCOMPARE(first.ask(QStringLiteral("lockfile")), QStringLiteral("false"));

    first.killHard();
    QCOMPARE(second.ask(QStringLiteral("processes")), QStringLiteral("false"));
    QCOMPARE(second.ask(QStringLiteral("both")), QStringLiteral("false"));
    QCOMPARE(second.ask(QStringLiteral("lockfile")), QStringLiteral("false"));

    const QStringList lockFiles = lockFilesInRuntimeFolder();
    QCOMPARE(lockFiles.size(), 1);
    QFile lockFile(lockFiles.first());
    QVERIFY(lockFile.open(QIODevice::ReadOnly));
    QCOMPARE(lockFile.readAll(), QByteArray::number(second.processId()));
}

void tst_RunOnceChecker::copiesFromAnotherFileAreNoCopies_data()
{
    QTest::addColumn<bool>("besideOriginal");
    QTest::addColumn<QString>("otherName");
    QTest::newRow("another folder") << false << QStringLiteral("processhelper");
    // Paths are case-sensitive here: that is another file.
    QTest::newRow("other letter case") << true << QStringLiteral("ProcessHelper");
}

void tst_RunOnceChecker::copiesFromAnotherFileAreNoCopies()
{
    QFETCH(bool, besideOriginal);
    QFETCH(QString, otherName);
    QTemporaryDir otherPlace;
    const QString otherCopy = (besideOriginal ? m_programFolder : otherPlace).filePath(otherName);
    QVERIFY(QFile::copy(m_program, otherCopy));
    const auto removeCopy = qScopeGuard([&] { QFile::remove(otherCopy); });

    HelperProcess original(m_program);
    HelperProcess copy(otherCopy);
    QVERIFY(startChecker(original));
    QVERIFY(startChecker(copy));
    QCOMPARE(original.ask(QStringLiteral("lockfile")), QStringLiteral("false"));
    QCOMPARE(copy.ask(QStringLiteral("processes")), QStringLiteral("false"));
    QCOMPARE(copy.ask(QStringLiteral("lockfile")), QStringLiteral("false"));
    QCOMPARE(original.ask(QStringLiteral("processes")), QStringLiteral("false"));
}

void tst_RunOnceChecker::guiStartQuitsBesideHolderAndWaitsForEndingCopy()
{
    HelperProcess holder(m_program);
    HelperProcess starting(m_program);
    QVERIFY(startChecker(holder));
    QVERIFY(startChecker(starting));
    QCOMPARE(holder.ask(QStringLiteral("lockfile")), QStringLiteral("false"));
    QCOMPARE(starting.ask(QStringLiteral("gui-start")), QStringLiteral("quit"));
    holder.killHard();

    // A copy that runs without the lock is ending: the new one waits for it.
    HelperProcess ending(m_program);
    QCOMPARE(ending.start({ QStringLiteral("wait") }), QStringLiteral("ready"));
    starting.process().write("gui-start\n");
    QVERIFY(!starting.process().waitForReadyRead(300));
    ending.killHard();
    QVERIFY(starting.process().waitForReadyRead(5000));
    QCOMPARE(QString::fromUtf8(starting.process().readLine()).trimmed(), QStringLiteral("start"));
}

void tst_RunOnceChecker::unusableLockFolderIsNoOtherCopy()
{
    // A runtime folder that cannot hold the lock must not read as "held".
    const QString notAFolder = m_runtime->filePath(QStringLiteral("plain-file"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(notAFolder));

    RunOnceChecker checker(QString::fromLatin1(lockFileName));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Could not create the folder")));
    QVERIFY(!checker.isRunning(RunOnceChecker::CheckLockFile));
}

void tst_RunOnceChecker::unknownConditionIsFalse()
{
    RunOnceChecker checker(QString::fromLatin1(lockFileName));
    QVERIFY(!checker.isRunning(RunOnceChecker::Condition(7)));
    QVERIFY(lockFilesInRuntimeFolder().isEmpty());
}

QTEST_GUILESS_MAIN(tst_RunOnceChecker)
#include "tst_runoncechecker.moc"
