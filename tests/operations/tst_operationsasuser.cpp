/*
 * Lets an unprivileged user run commands and change files in a root-only folder through elevated
 * operations, then checks that undo restores the folder. The single test function holds both
 * halves and picks one by an environment variable. The root half fills the folder, takes a
 * snapshot, starts this same executable as the user and compares the folder with the snapshot
 * afterwards. The user half performs the operations, checks who owns the results and undoes them
 * while elevation is still active.
 */
#include "asuserfixture.h"
#include "createdesktopentryoperation.h"
#include "createshortcutoperation.h"
#include "elevatedexecuteoperation.h"
#include "elevationfixture.h"
#include "environmentvariableoperation.h"
#include "fsengineclienthandler.h"
#include "globalsettingsoperation.h"
#include "simplemovefileoperation.h"
#include "symboliclink.h"
#include "testfilecontent.h"
#include "treesnapshot.h"
#include "xdgfolders.h"

#include <QDir>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <unistd.h>

using namespace Vireo;

namespace {

// Carries the folder's path to the child process; being set is also what selects the user half.
const char RootOnlyVariable[] = "ORLO_TEST_ROOT_ONLY_FOLDER";

bool isRootOwned(const QString &path)
{
    return QFileInfo(path).ownerId() == 0;
}

} // namespace

// Run twice: as root in CI, where it makes an unprivileged user allowed to
// start keelson through "sudo -n" and a folder only root may write, and then
// as that user, in a child process, where the operations elevate and change
// that folder, and undo it again.
class tst_OperationsAsUser : public QObject
{
    Q_OBJECT

private slots:
    void operationsReachARootOnlyFolder();

private:
    void runAsUser(const QString &rootOnly);
};

void tst_OperationsAsUser::runAsUser(const QString &rootOnly)
{
    // As root every operation below would succeed without elevation and the test would prove
    // nothing.
    QVERIFY(::geteuid() != 0);
    // Confirms that a direct write fails, so later successes in this folder must come from
    // elevation.
    QVERIFY(!QFile(rootOnly + QStringLiteral("/probe")).open(QIODevice::WriteOnly));
    ElevationFixture fixture { QStringLiteral(KEELSON_PATH) };
    QVERIFY(fixture.isValid());
    // With -n sudo fails instead of waiting for a password that nobody would type.
    QVERIFY(fixture.activate({ QStringLiteral("sudo"), QStringLiteral("-n") }));
    const QString replaced = rootOnly + QStringLiteral("/replaced");

    ElevatedExecuteOperation execute;
    QString output;
    // With this object as context, text emitted in the worker thread is queued to the main thread,
    // so only that thread touches output.
    connect(&execute, &ElevatedExecuteOperation::outputTextChanged, this, [&output](const QString &text) { output += text; });
    execute.setArguments({ QStringLiteral("/usr/bin/id"), QStringLiteral("-u") });
    bool executed = false;
    std::unique_ptr<QThread> thread(QThread::create([&] { executed = execute.performOperation(); }));
    thread->start();
    // Keeps the main event loop running while the worker waits for the command, for 30 seconds at
    // most.
    QVERIFY(QTest::qWaitFor([&] { return thread->isFinished(); }, 30000));
    // Delivers text that was still queued when the thread ended.
    QCoreApplication::processEvents();
    QVERIFY2(executed, qPrintable(execute.errorString()));
    // "id -u" prints the effective user id, and 0 is root.
    QCOMPARE(output.trimmed(), QStringLiteral("0"));

    CreateDesktopEntryOperation entry;
    entry.setArguments({ rootOnly + QStringLiteral("/orlo.desktop"), QStringLiteral("Name=Orlo") });
    entry.backup();
    QVERIFY2(entry.performOperation(), qPrintable(entry.errorString()));
    QVERIFY(isRootOwned(rootOnly + QStringLiteral("/orlo.desktop")));

    CreateShortcutOperation shortcut;
    // The root half creates neither menu nor Vendor, so undo must remove these folders as well for
    // the snapshot to match.
    shortcut.setArguments({ QStringLiteral("/usr/bin/id"), rootOnly + QStringLiteral("/menu/Vendor/id") });
    shortcut.backup();
    QVERIFY2(shortcut.performOperation(), qPrintable(shortcut.errorString()));
    QCOMPARE(Platform::symbolicLinkTarget(rootOnly + QStringLiteral("/menu/Vendor/id")), QStringLiteral("/usr/bin/id"));

    SimpleMoveFileOperation move;
    // The destination exists already with other content; undo has to bring back both files.
    move.setArguments({ rootOnly + QStringLiteral("/source"), replaced });
    QVERIFY2(move.performOperation(), qPrintable(move.errorString()));

    GlobalSettingsOperation settings;
    settings.setArguments({ rootOnly + QStringLiteral("/product.ini"), QStringLiteral("Version"),
        QStringLiteral("2.0") });
    QVERIFY2(settings.performOperation(), qPrintable(settings.errorString()));
    QVERIFY(isRootOwned(rootOnly + QStringLiteral("/product.ini")));

    // The user's own desktop settings stay the user's: the client writes them.
    GlobalSettingsOperation userSettings;
    userSettings.setArguments({ QStringLiteral("Orlo"), QStringLiteral("AsUser"), QStringLiteral("Version"),
        QStringLiteral("2.0") });
    QVERIFY2(userSettings.performOperation(), qPrintable(userSettings.errorString()));
    // Four arguments name an organisation and an application instead of a file, which leads to
    // Orlo/AsUser.conf in the user's configuration folder.
    const QString conf = Platform::userConfigFolder() + QStringLiteral("/Orlo/AsUser.conf");
    QCOMPARE(QFileInfo(conf).ownerId(), uint(::geteuid()));
    EnvironmentVariableOperation variable;
    variable.setArguments({ QStringLiteral("ORLO_AS_USER"), QStringLiteral("1") });
    QVERIFY2(variable.performOperation(), qPrintable(variable.errorString()));
    const QString environment = Platform::userEnvironmentFolder() + QStringLiteral("/orlo.conf");
    QCOMPARE(QFileInfo(environment).ownerId(), uint(::geteuid()));
    // The user's own files are undone and checked here, since the snapshot covers only the
    // root-only folder.
    QVERIFY2(variable.undoOperation(), qPrintable(variable.errorString()));
    QVERIFY(userSettings.undoOperation());
    QVERIFY(!QFileInfo::exists(conf));
    QVERIFY(!QFileInfo::exists(environment));

    // Undone in the reverse order of performing, and before deactivate(), because these undos need
    // root as well.
    QVERIFY(settings.undoOperation());
    QVERIFY(move.undoOperation());
    QVERIFY(shortcut.undoOperation());
    QVERIFY2(entry.undoOperation(), qPrintable(entry.errorString()));
    fixture.deactivate();
}

void tst_OperationsAsUser::operationsReachARootOnlyFolder()
{
    const QString childFolder = qEnvironmentVariable(RootOnlyVariable);
    if (!childFolder.isEmpty()) {
        // A failed check in runAsUser() leaves only that helper, so nothing but the return may
        // follow the call.
        runAsUser(childFolder);
        return;
    }
    AsUserFixture asUser;
    asUser.setUp(QStringLiteral(KEELSON_PATH));
    // A machine that cannot host the test skips it; an error during a possible setup fails it.
    if (!asUser.skipReason().isEmpty())
        QSKIP(qPrintable(asUser.skipReason()));
    QVERIFY2(asUser.errorString().isEmpty(), qPrintable(asUser.errorString()));
    const QString rootOnly = asUser.makeRootOnlyFolder(QStringLiteral("root-only"));
    QVERIFY(!rootOnly.isEmpty());
    QVERIFY(TestSupport::writeFileContent(rootOnly + QStringLiteral("/source"), "new"));
    QVERIFY(TestSupport::writeFileContent(rootOnly + QStringLiteral("/replaced"), "old"));
    QVERIFY(TestSupport::writeFileContent(rootOnly + QStringLiteral("/product.ini"), "[General]\nKept=yes\n"));
    // The settings undo writes its file anew: the content comes back, the time is the write's.
    const QStringList rewritten { QStringLiteral("product.ini") };
    const QMap<QString, QString> before = TestSupport::treeSnapshot(rootOnly, rewritten);

    QString output;
    // The child runs just this one test function. The offscreen platform lets its GUI application
    // start without a display, and its output is shown if it fails.
    QVERIFY2(asUser.user().run(QCoreApplication::applicationFilePath(), { QStringLiteral("operationsReachARootOnlyFolder") },
                 { QString::fromLatin1(RootOnlyVariable) + QLatin1Char('=') + rootOnly,
                     QStringLiteral("QT_QPA_PLATFORM=offscreen") },
                 &output),
        qPrintable(output));
    // Compared by root after the child has ended, so the result does not rest on the child's own
    // checks.
    QCOMPARE(TestSupport::treeSnapshot(rootOnly, rewritten), before);
}

QTEST_MAIN(tst_OperationsAsUser)

#include "tst_operationsasuser.moc"
