/*
 * Starts scripts that wait for a process and checks when their body acts. A test picks a marker
 * path, calls create() and then start() with that path and a process number, and polls for the
 * file that the body makes there. Polling with a timeout is needed because the script runs beside
 * the test.
 */
#include "afterexitscript.h"

#include <QtTest>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using Vireo::AfterExitScript;

// The script that acts once a process has ended.
class tst_AfterExitScript : public QObject
{
    Q_OBJECT

private slots:
    void actsOnlyAfterTheProcessEnded();
    void limitEndsTheWaitForAProcessThatLives();
    void zombieCountsAsEnded();
    void argumentsArriveWhole();
};

namespace {

// The single argument given to start() arrives as $2. The quotes keep a path with blanks in one
// piece, and "--" stops touch from reading it as an option.
const QByteArray TouchSecondArgument = "touch -- \"$2\"\n";

} // namespace

void tst_AfterExitScript::actsOnlyAfterTheProcessEnded()
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("marker"));
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    QVERIFY(sleeper.waitForStarted());

    AfterExitScript script(TouchSecondArgument);
    QVERIFY2(script.create(QStringLiteral("afterexit-test-")), qPrintable(script.errorString()));
    // Taken before the start, because the script deletes its own file and folder when it is
    // through.
    const QString scriptFolder = QFileInfo(script.fileName()).absolutePath();
    QCOMPARE(QFileInfo(scriptFolder).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(script.start({ marker }, sleeper.processId()));

    // The process sleeps for 30 seconds, so after 1.5 it still lives and the marker must be
    // missing.
    QTest::qWait(1500);
    QVERIFY(!QFileInfo::exists(marker));
    sleeper.kill();
    QVERIFY(sleeper.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
    // It removes itself and its private folder.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(scriptFolder), 10000);
}

void tst_AfterExitScript::limitEndsTheWaitForAProcessThatLives()
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("marker"));
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("60") });
    QVERIFY(sleeper.waitForStarted());

    AfterExitScript script(TouchSecondArgument, 1);
    QVERIFY(script.create(QStringLiteral("afterexit-test-")));
    QVERIFY(script.start({ marker }, sleeper.processId()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
    // If the process had ended, its end and not the limit of 1 could have released the script.
    QCOMPARE(sleeper.state(), QProcess::Running);
    sleeper.kill();
    sleeper.waitForFinished();
}

void tst_AfterExitScript::zombieCountsAsEnded()
{
    // A child of a shell that never reaps it: "sleep 0" ends and stays a
    // zombie while its parent waits in "exec sleep".
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("marker"));
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    QProcess parent;
    // "sh" becomes $0, so the pid file is $1. The exec keeps the process but replaces the shell,
    // so the ended child is left with a parent that does not collect it.
    parent.start(QStringLiteral("/bin/sh"),
                 { QStringLiteral("-c"), QStringLiteral("sleep 0 & echo $! > \"$1\"; exec sleep 30"),
                   QStringLiteral("sh"), pidFile });
    QVERIFY(parent.waitForStarted());
    // The redirection creates the file before echo writes to it, so its existence alone would not
    // be enough.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 5000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 zombie = file.readAll().trimmed().toLongLong();
    QVERIFY(zombie > 0);
    // A zombie keeps its /proc entry until its parent collects it, so the number still looks taken
    // while the script waits.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QStringLiteral("/proc/%1").arg(zombie)), 5000);

    AfterExitScript script(TouchSecondArgument);
    QVERIFY(script.create(QStringLiteral("afterexit-test-")));
    QVERIFY(script.start({ marker }, zombie));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
    parent.kill();
    parent.waitForFinished();
}

void tst_AfterExitScript::argumentsArriveWhole()
{
    QTemporaryDir folder;
    // Quotes, blanks, a semicolon and a command substitution would all take effect if the path
    // were pasted into the script's text.
    const QString marker = folder.filePath(QStringLiteral("a \"b\" $(touch x); 'c'"));
    AfterExitScript script(TouchSecondArgument);
    QVERIFY(script.create(QStringLiteral("afterexit-test-")));
    // Above any process number the kernel hands out: the script acts at once.
    QVERIFY(script.start({ marker }, 999999999));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
    // One file means that the name was not split into several.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 1);
}

QTEST_GUILESS_MAIN(tst_AfterExitScript)
#include "tst_afterexitscript.moc"
