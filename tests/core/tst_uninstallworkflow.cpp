/*
 * Installs two small components into a fresh fixture, opens the written maintenance tool and runs
 * its uninstallation, then compares the undo journal and the files left on disk with what is
 * expected. Removal has two stages: the run itself undoes the operations, and a script in another
 * process deletes the tool once a given process has ended. The tests therefore hand over the id of
 * a helper process, check that the tool is still there while it lives, kill it, and poll for the
 * files to vanish. Failing and canceled runs are checked for what they leave behind.
 */
#include "maintenancefixture.h"
#include "messageboxhandler.h"
#include "messageboxrecorder.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "progresscoordinator.h"
#include "testfilecontent.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"

#include <QtTest>

#include <QProcess>

#include <memory>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

// Sets an environment variable for one scope.
class ScopedEnvironment
{
public:
    // The old state is read in the initializers, before the body overwrites it. m_had is kept
    // apart from m_old so that a variable that was unset is unset again, not left behind as an
    // empty one.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the callers pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A process for the removal script to wait for, in place of the test itself.
class ShortLivedProcess
{
public:
    // Thirty seconds outlast the short waits of the tests, and should a test end early the
    // destructor kills the process. start() does not wait, so isRunning() has to succeed before
    // id() is of use.
    ShortLivedProcess() { m_process.start(QStringLiteral("sleep"), { QStringLiteral("30") }); }
    ~ShortLivedProcess() { end(); }
    bool isRunning() { return m_process.waitForStarted(5000); }
    qint64 id() const { return m_process.processId(); }
    bool end()
    {
        // The destructor calls this again after a test has already ended the process;
        // waitForFinished would report false for a process that is not running.
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.kill();
        // Waiting also collects the dead child. Until that happens its process id stays taken, and
        // whoever watches the id could not tell that the process has ended.
        return m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

} // namespace

// The uninstall run of a written maintenance tool: every recorded operation
// undone, the tool, its data file and the installation's folder removed by a
// script once the tool has ended, and what a failure leaves.
class tst_UninstallWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void undoesEverything_data();
    void undoesEverything();
    void removalScriptWaitsThenRemoves_data();
    void removalScriptWaitsThenRemoves();
    void throughALinkToTheUsersFolder();
    void unwritableTemporaryFolder();
    void failureAfterTheRemovalStartedWritesNoTool();
    void undoFailureWithoutComponentPassesSilently();
    void cancelDuringUndoPass();
    void completeUninstallationFromThePackageManager();

private:
    // The first argument is the RemoveTargetDir value the installation is given. With
    // targetExisted the target folder and a user's file are there before the installation starts.
    void installAandB(const QString &removeTargetDir, bool targetExisted = false);
    // The tool and its data file stay while the process runs and go once it has ended.
    void verifyToolGoesOnlyAfter(ShortLivedProcess *tool);

    // Replaced for each test and each data row, so no row sees the files, journal or records of
    // another.
    std::unique_ptr<MaintenanceFixture> m_fixture;
    // The journal of undoing A and B.
    QStringList m_undone;
};

void tst_UninstallWorkflow::init()
{
    m_fixture.reset(new MaintenanceFixture(QStringLiteral(ORLO_PROCESS_HELPER_PATH)));
    QVERIFY(m_fixture->isValid());
    // Answers are set in advance so that an error box does not halt the run waiting for a click.
    // The box that offers a retry is answered with Ignore, which lets the run go on past the
    // failed operation.
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("installationError"), QMessageBox::Ok);
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("installationErrorWithRetry"),
                                                             QMessageBox::Ignore);
}

void tst_UninstallWorkflow::cleanup()
{
    m_fixture.reset();
}

void tst_UninstallWorkflow::installAandB(const QString &removeTargetDir, bool targetExisted)
{
    // This has to come before the installation, which must find the folder already in place.
    if (targetExisted) {
        QVERIFY(QDir().mkpath(m_fixture->target()));
        QVERIFY(TestSupport::writeFileContent(m_fixture->target() + QLatin1String("/user file"), "mine"));
    }
    auto &factory = WrenUpdater::UpdateOperationFactory::instance();
    WrenUpdater::UpdateOperation *mkdir = factory.create(QStringLiteral("Mkdir"));
    mkdir->setArguments({ m_fixture->target() + QLatin1String("/a/deep") });
    QVERIFY(m_fixture->install({ { QStringLiteral("A"), { mkdir, m_fixture->journalOperation(QStringLiteral("a1")) } },
                                 { QStringLiteral("B"), { m_fixture->journalOperation(QStringLiteral("b1")) } } },
                               removeTargetDir));
    QVERIFY(QFileInfo(m_fixture->target() + QLatin1String("/a/deep")).isDir());
    // The installation has written its own journal lines; without this they would stand in front
    // of the undo lines the tests compare.
    m_fixture->clearJournal();
    // Undone last recorded first.
    m_undone.clear();
    // The expected order is derived from the record instead of being assumed. If a1 was recorded
    // before b1, prepending gives -b1, -a1. Other recorded entries, such as those without one of
    // the two tags, are passed over.
    const QStringList recorded = m_fixture->recordedOperations();
    for (const QString &tag : recorded) {
        if (tag == QLatin1String("a1") || tag == QLatin1String("b1"))
            m_undone.prepend(QLatin1Char('-') + tag);
    }
    QCOMPARE(m_undone.size(), 2);
}

void tst_UninstallWorkflow::verifyToolGoesOnlyAfter(ShortLivedProcess *tool)
{
    // Gives a script that fails to wait enough time to show itself by deleting the files too
    // early.
    QTest::qWait(800);
    QVERIFY(QFileInfo::exists(m_fixture->toolPath()));
    QVERIFY(QFileInfo::exists(m_fixture->dataPath()));
    QVERIFY(tool->end());
    // The script runs on its own, so the result is polled for. A failed check in here returns from
    // this helper only; a caller that must not go on has to ask currentTestFailed.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_fixture->toolPath()) && !QFileInfo::exists(m_fixture->dataPath()),
                             10000);
}

void tst_UninstallWorkflow::undoesEverything_data()
{
    // removeTargetDir is the choice stored at installation, removeTargetDirNow the one set in the
    // opened tool before the run. The folder goes only in the row where both are true, the
    // installation made it and no foreign file lies in it.
    QTest::addColumn<QString>("removeTargetDir");
    QTest::addColumn<QString>("removeTargetDirNow");
    QTest::addColumn<bool>("targetIsHome");
    QTest::addColumn<bool>("targetExisted");
    QTest::addColumn<QString>("userFile");
    QTest::addColumn<bool>("targetRemoved");
    QTest::newRow("target folder removed") << "true" << "true" << false << false << "" << true;
    QTest::newRow("target folder kept") << "false" << "false" << false << false << "" << false;
    // Nothing shows that the installation made the folder: it stays.
    QTest::newRow("removal chosen after the installation") << "false" << "true" << false << false << "" << false;
    QTest::newRow("folder that was there before") << "true" << "true" << false << true << "" << false;
    QTest::newRow("never the home folder") << "false" << "true" << true << false << "" << false;
    // What the user added later survives even the removal of a folder the
    // installation made, and so does the folder.
    QTest::newRow("user's file in the target folder") << "true" << "true" << false << false << "mine" << false;
    QTest::newRow("user's file in a component's folder") << "true" << "true" << false << false << "a/deep/mine"
                                                         << false;
}

void tst_UninstallWorkflow::undoesEverything()
{
    QFETCH(QString, removeTargetDir);
    QFETCH(QString, removeTargetDirNow);
    QFETCH(bool, targetIsHome);
    QFETCH(bool, targetExisted);
    QFETCH(QString, userFile);
    QFETCH(bool, targetRemoved);
    installAandB(removeTargetDir, targetExisted);
    const QString userPath = m_fixture->target() + QLatin1Char('/') + userFile;
    if (!userFile.isEmpty())
        QVERIFY(TestSupport::writeFileContent(userPath, "the user's"));
    // HOME stays changed until the test ends, so processes started meanwhile inherit it. In the
    // rows where the target is not the home folder it is set to the value it already has.
    const ScopedEnvironment home("HOME", targetIsHome ? QFile::encodeName(m_fixture->target()) : qgetenv("HOME"));
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicUninstallerMarker);
    QVERIFY(core);
    // What the installation writes itself, also what a killed run left:
    // the log, and the temporaries of a tool and a data file.
    for (const char *name : { "InstallationLog.txt", "uninstall.newtmp.dsfdf.Ab3dE6gH", "uninstall.dat.newtmp.dsfdf.x1",
                              "uninstall.new" }) {
        QVERIFY(TestSupport::writeFileContent(m_fixture->target() + QLatin1Char('/') + QLatin1String(name), "ours"));
    }
    // A precondition for the listing at the end: the absence of this file proves something only if
    // it was there before.
    QVERIFY(QFileInfo::exists(m_fixture->target() + QLatin1String("/network.xml")));
    // The installed choice has to come back from the tool's data before the row's later choice
    // replaces it.
    QCOMPARE(core->value(QStringLiteral("RemoveTargetDir")), removeTargetDir);
    core->setValue(QStringLiteral("RemoveTargetDir"), removeTargetDirNow);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    // Set by hand so that the check after the run shows the run clearing it, not a flag that was
    // false all along.
    engine->maintenanceToolPending = true;

    ShortLivedProcess tool;
    QVERIFY(tool.isRunning());
    QSignalSpy started(core.get(), &PackageManagerCore::uninstallationStarted);
    QSignalSpy finished(core.get(), &PackageManagerCore::uninstallationFinished);
    QSignalSpy details(Vireo::ProgressCoordinator::instance(), &Vireo::ProgressCoordinator::detailTextChanged);
    if (!userFile.isEmpty()) {
        const QString folder = QFileInfo(userPath).absolutePath();
        if (userFile.contains(QLatin1Char('/'))) {
            // The component's folder refuses to go and says so; the tool's
            // own removal and its script keep it too.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(
                QStringLiteral("The folder %1 stays: it holds files the installation did not write.")
                    .arg(m_fixture->target())));
        } else {
            QTest::ignoreMessage(QtWarningMsg, qPrintable(
                QStringLiteral("The folder %1 stays: it holds files the installation did not write.").arg(folder)));
        }
    }
    // The id names the process the removal script waits for. The call returns while that process
    // is still alive, so the tool is still on disk at this point.
    QVERIFY(engine->runUninstaller(tool.id()));
    QCOMPARE(core->status(), int(PackageManagerCore::Success));
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(details.last().first().toString(), QStringLiteral("\nUninstallation completed successfully!"));
    QVERIFY(!engine->maintenanceToolPending);

    QCOMPARE(m_fixture->journal(), m_undone);
    // In the row with a/deep/mine the user's file keeps the component's folders alive; in the
    // others undoing Mkdir takes them away.
    if (!userFile.contains(QLatin1Char('/')))
        QVERIFY(!QFileInfo::exists(m_fixture->target() + QLatin1String("/a")));
    // This file is removed by the run itself and does not wait for the tool's process to end.
    QVERIFY(!QFileInfo::exists(m_fixture->target() + QLatin1String("/components.xml")));

    // The tool goes only once its process has ended, and the folder the
    // installation made with it.
    verifyToolGoesOnlyAfter(&tool);
    // The checks in the helper leave only the helper when they fail, so the test has to stop here
    // by itself.
    if (QTest::currentTestFailed())
        return;
    if (targetRemoved) {
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_fixture->target()), 10000);
        return;
    }
    // A folder that should stay cannot be polled for, so the script gets some time to do wrong
    // before the folder is looked at.
    QTest::qWait(300);
    QVERIFY(QFileInfo(m_fixture->target()).isDir());
    // Hidden entries are listed too, so a forgotten dot file fails the comparison.
    QStringList left = QDir(m_fixture->target()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Nothing the installation wrote is left: no log, settings or lock.
    QStringList expected;
    if (targetExisted)
        expected << QStringLiteral("user file");
    if (userFile.contains(QLatin1Char('/')))
        expected << QStringLiteral("a");
    else if (!userFile.isEmpty())
        expected << userFile;
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
    if (targetExisted)
        QCOMPARE(TestSupport::fileContent(m_fixture->target() + QLatin1String("/user file")), QByteArray("mine"));
    if (!userFile.isEmpty())
        QCOMPARE(TestSupport::fileContent(userPath), QByteArray("the user's"));
}

void tst_UninstallWorkflow::removalScriptWaitsThenRemoves_data()
{
    // The text is both the row's recipe and its switch: the start chooses Mkdir, a journal
    // operation or nothing, and the ending chooses how the Mkdir record is altered.
    QTest::addColumn<QString>("firstOperation");
    QTest::addColumn<bool>("folderRemoved");

    QTest::newRow("folder the installation made") << "Mkdir made" << true;
    QTest::newRow("made, holding a file it did not write") << "Mkdir made user file" << false;
    QTest::newRow("made, then replaced by another folder") << "Mkdir replaced" << false;
    QTest::newRow("folder that was there before") << "Mkdir existed" << false;
    QTest::newRow("a component's folder") << "Mkdir component" << false;
    QTest::newRow("first operation is no Mkdir") << "Journal" << false;
    QTest::newRow("nothing recorded") << "" << false;
    QTest::newRow("a link to another folder") << "Mkdir link" << false;
    QTest::newRow("the home folder") << "Mkdir home" << false;
}

void tst_UninstallWorkflow::removalScriptWaitsThenRemoves()
{
    QFETCH(QString, firstOperation);
    QFETCH(bool, folderRemoved);

    // Component A has no operations and RemoveTargetDir is false, so the outcome depends on the
    // operation list built by hand below.
    QVERIFY(m_fixture->install({ { QStringLiteral("A"), {} } }, QStringLiteral("false")));
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicUninstallerMarker);
    QVERIFY(core);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    // The list holds plain pointers, so the operations are deleted before the list is cleared.
    qDeleteAll(engine->storedOperations);
    engine->storedOperations.clear();

    // Blanks, quotes and a command substitution: nothing of a path is script.
    const QString folder = m_fixture->filePath(QStringLiteral("made by \"$(touch pwned)\" 'x'"));
    // Each row but the plain "Mkdir made" gets a file in a subfolder, which shows afterwards that
    // the content survived as well as the folder.
    const bool keepsContent = firstOperation != QLatin1String("Mkdir made");
    const QString link = m_fixture->filePath(QStringLiteral("link"));

    std::unique_ptr<ScopedEnvironment> home;
    auto &factory = WrenUpdater::UpdateOperationFactory::instance();
    if (firstOperation.startsWith(QLatin1String("Mkdir"))) {
        WrenUpdater::UpdateOperation *mkdir = factory.create(QStringLiteral("Mkdir"));
        const bool throughLink = firstOperation.endsWith(QLatin1String("link"));
        mkdir->setArguments({ folder });
        // The operation is really carried out, so the folder exists and the operation carries its
        // own record of it. The branches below change that record or the folder behind it.
        mkdir->backup();
        QVERIFY(mkdir->performOperation());
        if (throughLink) {
            QVERIFY(QFile::link(folder, link));
            // Argument and recorded folder both name the link, so they agree with each other and
            // only the link itself can be the reason to keep the folder.
            mkdir->setArguments({ link });
            mkdir->setValue(QStringLiteral("createddir"), link);
        }
        // The record now names the root as the folder created, no longer the one in the arguments.
        if (firstOperation.endsWith(QLatin1String("existed")))
            mkdir->setValue(QStringLiteral("createddir"), QDir::rootPath());
        if (firstOperation.endsWith(QLatin1String("component")))
            mkdir->setValue(QStringLiteral("component"), QStringLiteral("A"));
        // The path ends up the same but leads to a different folder, so a matching name alone must
        // not be enough to remove it.
        if (firstOperation.endsWith(QLatin1String("replaced"))) {
            // Made while the first still exists: it cannot get its inode.
            const QString other = m_fixture->filePath(QStringLiteral("other"));
            QVERIFY(QDir().mkpath(other));
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(QDir().rename(other, folder));
        }
        engine->storedOperations.append(mkdir);
        if (firstOperation.endsWith(QLatin1String("home")))
            home.reset(new ScopedEnvironment("HOME", QFile::encodeName(folder)));
    } else if (!firstOperation.isEmpty()) {
        engine->storedOperations.append(m_fixture->journalOperation(QStringLiteral("x")));
    }

    // The rows without Mkdir have no folder yet; for the others mkpath succeeds on the folder that
    // exists.
    QVERIFY(QDir().mkpath(folder));
    if (keepsContent) {
        QVERIFY(QDir().mkpath(folder + QLatin1String("/sub")));
        QVERIFY(TestSupport::writeFileContent(folder + QLatin1String("/sub/file"), "data"));
    }
    // The link row made the link earlier, and QFile::link fails when the name is taken.
    if (!QFileInfo(link).isSymLink())
        QVERIFY(QFile::link(folder, link));

    ShortLivedProcess tool;
    QVERIFY(tool.isRunning());
    QVERIFY(QFileInfo::exists(m_fixture->target() + QLatin1String("/components.xml")));
    const QString scripts = m_fixture->filePath(QStringLiteral("scripts"));
    QVERIFY(QDir().mkpath(scripts));
    {
        // Temporary files go to an empty folder of this test's own, so the script's folder can be
        // counted right after the call and seen to vanish later.
        ScopedEnvironment temporary("TMPDIR", QFile::encodeName(scripts));
        if (firstOperation.endsWith(QLatin1String("replaced")) || firstOperation.endsWith(QLatin1String("link"))
            || firstOperation.endsWith(QLatin1String("home"))) {
            // An announced message that does not arrive fails the test, so this also demands the
            // warning in these three rows.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The folder .* stays: ")));
        }
        engine->deleteMaintenanceTool(tool.id());
    }
    // HOME has to name the folder only while the removal is being prepared; it is put back before
    // the waiting starts.
    home.reset();
    // One folder shows that a script was prepared, and that it was put under TMPDIR.
    QCOMPARE(QDir(scripts).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    QVERIFY(!QFileInfo::exists(m_fixture->target() + QLatin1String("/components.xml")));

    verifyToolGoesOnlyAfter(&tool);
    if (QTest::currentTestFailed())
        return;
    // The script removes itself and its folder when it is done.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(scripts).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), 10000);
    if (folderRemoved) {
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 10000);
    } else {
        QTest::qWait(300);
        QVERIFY(QFileInfo(folder).isDir());
        if (keepsContent)
            QCOMPARE(TestSupport::fileContent(folder + QLatin1String("/sub/file")), QByteArray("data"));
    }
    // The link must outlive the run in each row. isSymLink also holds for a link whose target is
    // gone, as in the row where the folder is removed.
    QVERIFY(QFileInfo(link).isSymLink());
    // A shell that evaluated the folder's name would have run touch and left this file in its
    // working directory. The fixture's folder and the root are both looked at, after the script
    // has finished.
    QVERIFY(!QFileInfo::exists(m_fixture->filePath(QStringLiteral("pwned"))));
    QVERIFY(!QFileInfo::exists(QDir::rootPath() + QLatin1String("pwned")));
}

void tst_UninstallWorkflow::throughALinkToTheUsersFolder()
{
    // The installation folder moved away, its content copied into the
    // user's own folder, and the old path made a link to that folder.
    installAandB(QStringLiteral("true"));
    const QString users = m_fixture->filePath(QStringLiteral("users folder"));
    QVERIFY(QDir().rename(m_fixture->target(), m_fixture->filePath(QStringLiteral("moved"))));
    // The destination does not exist yet, so cp makes it a copy of the moved folder; had it
    // existed, the copy would land in a subfolder of it. The tool and its data are then reached
    // through the link made below.
    QVERIFY(QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-a"), m_fixture->filePath(QStringLiteral("moved")),
                                                     users }) == 0);
    QVERIFY(TestSupport::writeFileContent(users + QLatin1String("/letter"), "the user's"));
    QVERIFY(QDir().mkpath(users + QLatin1String("/photos")));
    QVERIFY(TestSupport::writeFileContent(users + QLatin1String("/photos/one"), "the user's too"));
    QVERIFY(QFile::link(users, m_fixture->target()));

    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicUninstallerMarker);
    QVERIFY(core);
    ShortLivedProcess tool;
    QVERIFY(tool.isRunning());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The folder .* stays: ")));
    QVERIFY(PackageManagerCorePrivate::get(core.get())->runUninstaller(tool.id()));
    // The operations are undone as usual although the target is a link; only the removal of the
    // folder is held back.
    QCOMPARE(m_fixture->journal(), m_undone);
    verifyToolGoesOnlyAfter(&tool);
    QTest::qWait(300);
    // The link stays as well as the files behind it.
    QVERIFY(QFileInfo(m_fixture->target()).isSymLink());
    QCOMPARE(TestSupport::fileContent(users + QLatin1String("/letter")), QByteArray("the user's"));
    QCOMPARE(TestSupport::fileContent(users + QLatin1String("/photos/one")), QByteArray("the user's too"));
}

void tst_UninstallWorkflow::unwritableTemporaryFolder()
{
    installAandB(QStringLiteral("false"));
    {
        // The block ends the first core before the tool is opened a second time from its rewritten
        // files.
        const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicUninstallerMarker);
        QVERIFY(core);
        // A file where the folder should be: no folder can be made in it, not even by root.
        const QString notAFolder = m_fixture->filePath(QStringLiteral("not a folder"));
        QVERIFY(TestSupport::writeFileContent(notAFolder, "x"));

        MessageBoxRecorder boxes;
        QSignalSpy details(Vireo::ProgressCoordinator::instance(), &Vireo::ProgressCoordinator::detailTextChanged);
        {
            ScopedEnvironment temporary("TMPDIR", QFile::encodeName(notAFolder));
            // No process id is passed here. The call has to fail while preparing the removal,
            // before a script could wait for anything.
            QVERIFY(!core->runUninstaller());
        }
        QCOMPARE(core->status(), int(PackageManagerCore::Failure));
        QCOMPARE(boxes.boxes(), QStringList{ "installationError: Cannot prepare uninstall" });
        QCOMPARE(details.last().first().toString(), QStringLiteral("\nUninstallation aborted!"));
        // The undo pass comes before the removal is prepared, so both operations are already
        // undone when the run fails.
        QCOMPARE(m_fixture->journal(), m_undone);
        QVERIFY(QFileInfo::exists(m_fixture->toolPath()));

        // What was undone leaves the record, as at the end of the wizard.
        QVERIFY(core->writeUninstaller());
    }
    QCOMPARE(m_fixture->recordedOperations(), QStringList());

    // A second try undoes nothing twice and now removes the tool.
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicUninstallerMarker);
    QVERIFY(core);
    ShortLivedProcess tool;
    QVERIFY(tool.isRunning());
    QVERIFY(PackageManagerCorePrivate::get(core.get())->runUninstaller(tool.id()));
    // The journal was not cleared between the two runs, so a second undo would show as additional
    // lines after the first two.
    QCOMPARE(m_fixture->journal(), m_undone);
    QVERIFY(tool.end());
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_fixture->toolPath()), 10000);
}

void tst_UninstallWorkflow::failureAfterTheRemovalStartedWritesNoTool()
{
    installAandB(QStringLiteral("false"));
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicUninstallerMarker);
    QVERIFY(core);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    engine->maintenanceToolPending = true;
    // The uninstall entry cannot be found without a product name: the last step fails.
    core->setValue(QStringLiteral("ProductName"), QString());

    MessageBoxRecorder boxes;
    ShortLivedProcess tool;
    QVERIFY(tool.isRunning());
    QVERIFY(!engine->runUninstaller(tool.id()));
    QCOMPARE(boxes.boxes(), QStringList{ "installationError: ProductName should be set" });
    // Unlike the unwritable folder case, the failure comes after the undo pass and after the
    // removal was started.
    QCOMPARE(m_fixture->journal(), m_undone);
    // The removal script is on its way: nothing may put a new tool beside it.
    QVERIFY(!engine->maintenanceToolPending);
    // The call reports success without writing anything, because the pending flag was cleared; the
    // two checks below look for the files of a new tool.
    QVERIFY(core->writeUninstaller());
    QVERIFY(!QFileInfo::exists(m_fixture->toolPath() + QLatin1String(".new")));
    QVERIFY(!QFileInfo::exists(m_fixture->dataPath() + QLatin1String(".new")));
    verifyToolGoesOnlyAfter(&tool);
}

void tst_UninstallWorkflow::undoFailureWithoutComponentPassesSilently()
{
    installAandB(QStringLiteral("false"));
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicUninstallerMarker);
    QVERIFY(core);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    // Appended last, this operation is undone first. It belongs to no component and fails, and the
    // undoing of B and A must still follow, without a message box.
    engine->storedOperations.append(m_fixture->journalOperation(QStringLiteral("loose"), true));

    MessageBoxRecorder boxes;
    ShortLivedProcess tool;
    QVERIFY(tool.isRunning());
    QVERIFY(engine->runUninstaller(tool.id()));
    QVERIFY(boxes.identifiers().isEmpty());
    // The failed operation leaves no line of its own: the journal holds just the lines of a1 and
    // b1.
    QCOMPARE(m_fixture->journal(), m_undone);
}

void tst_UninstallWorkflow::cancelDuringUndoPass()
{
    installAandB(QStringLiteral("false"));
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicUninstallerMarker);
    QVERIFY(core);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    // Being last in the list, it is undone first and cancels the run before b1 or a1 is reached,
    // which is why the journal has to be empty below.
    engine->storedOperations.append(MaintenanceFixture::cancelingOperation(core.get(), QStringLiteral("B")));

    MessageBoxRecorder boxes;
    QSignalSpy details(Vireo::ProgressCoordinator::instance(), &Vireo::ProgressCoordinator::detailTextChanged);
    QVERIFY(!core->runUninstaller());
    // Canceling is told apart from Failure by the status and by the absence of any box, though the
    // closing detail text is the same as after a failure.
    QCOMPARE(core->status(), int(PackageManagerCore::Canceled));
    QVERIFY(boxes.identifiers().isEmpty());
    QCOMPARE(details.last().first().toString(), QStringLiteral("\nUninstallation aborted!"));
    QVERIFY(m_fixture->journal().isEmpty());
    QVERIFY(QFileInfo::exists(m_fixture->toolPath()));
}

void tst_UninstallWorkflow::completeUninstallationFromThePackageManager()
{
    installAandB(QStringLiteral("true"));
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicPackageManagerMarker);
    QVERIFY(core);
    // With this set, runPackageUpdater takes the uninstall path: the signal counts below show that
    // no installation was started.
    core->setCompleteUninstallation(true);

    QSignalSpy installation(core.get(), &PackageManagerCore::installationStarted);
    QSignalSpy uninstallation(core.get(), &PackageManagerCore::uninstallationStarted);
    // No helper process is used here, so the tool's files are still in place when the folder is
    // listed.
    QVERIFY(core->runPackageUpdater());
    QCOMPARE(installation.count(), 0);
    QCOMPARE(uninstallation.count(), 1);
    QCOMPARE(m_fixture->journal(), m_undone);
    // The rest goes with the tool once this process has ended.
    QStringList left = QDir(m_fixture->target()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, (QStringList{ "uninstall", "uninstall.dat", "uninstall.lock" }));
}

QTEST_MAIN(tst_UninstallWorkflow)

#include "tst_uninstallworkflow.moc"
