#include "component.h"
#include "error.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "processinfo.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"

#include <QtTest>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

QStringList s_log;

void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        s_log.append(message);
}

// An operation that is an object: it reports progress from the thread it
// runs on, and waits for a cancel when asked to.
class SignallingOperation : public QObject, public WrenUpdater::UpdateOperation
{
    Q_OBJECT

public:
    SignallingOperation() { setName(QStringLiteral("Signalling")); }
    void backup() override { setError(UserDefinedError, QStringLiteral("backup did nothing")); }
    bool performOperation() override
    {
        workerThread = QThread::currentThread();
        emit progressChanged(0.5);
        emit outputTextChanged(QStringLiteral("halfway"));
        if (!waitForCancel)
            return true;
        QElapsedTimer timer;
        timer.start();
        while (!canceled.loadAcquire() && timer.elapsed() < 5000)
            QThread::msleep(5);
        return !canceled.loadAcquire();
    }
    bool undoOperation() override { return false; }
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new SignallingOperation; }

    QThread *workerThread = nullptr;
    bool waitForCancel = false;
    QAtomicInt canceled;

public slots:
    void cancelOperation() { canceled.storeRelease(1); }

signals:
    void progressChanged(double progress);
    void outputTextChanged(const QString &text);
};

class PlainOperation : public WrenUpdater::UpdateOperation
{
public:
    explicit PlainOperation(const QString &name = QStringLiteral("Plain")) { setName(name); }
    void backup() override {}
    bool performOperation() override { return true; }
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new PlainOperation(name()); }
};

} // namespace

// Running operation steps: on which thread, what the log shows, and what
// reaches the rest of the program while a step runs.
class tst_OperationExecution : public QObject
{
    Q_OBJECT

private slots:
    void init() { s_log.clear(); }

    void stepsAreTraced_data();
    void stepsAreTraced();
    void threadedStepKeepsEventsFlowing();
    void interruptingTheInstallationCancelsTheStep();
    void progressOperationsAreCounted();
    void ownedOperations();
    void runningProcessMatches_data();
    void runningProcessMatches();
    void stopProcessesAnswers_data();
    void stopProcessesAnswers();
    void registeredPaths();
};

void tst_OperationExecution::stepsAreTraced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("log");

    // Each line is one text value, which the debug stream quotes.
    const QStringList arguments{ QStringLiteral("\"\\t- arguments: a, b c\"") };
    QTest::newRow("backup succeeds whatever it did") << "Signalling" << int(Vireo::Backup) << true
        << (QStringList{ "\"backup comp operation: Signalling\"" } + arguments + QStringList{ "Done" });
    QTest::newRow("perform") << "Signalling" << int(Vireo::Perform) << true
        << (QStringList{ "\"perform comp operation: Signalling\"" } + arguments + QStringList{ "Done" });
    QTest::newRow("undo") << "Signalling" << int(Vireo::Undo) << false
        << (QStringList{ "\"undo comp operation: Signalling\"" } + arguments + QStringList{ "Done" });
    QTest::newRow("other step") << "Signalling" << 7 << false << QStringList{ "Done" };
    QTest::newRow("minimum progress is never traced") << "MinimumProgress" << int(Vireo::Perform) << true
                                                      << QStringList();
}

void tst_OperationExecution::stepsAreTraced()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(bool, result);
    QFETCH(QStringList, log);

    SignallingOperation signalling;
    PlainOperation plain(name);
    WrenUpdater::UpdateOperation *operation = name == QLatin1String("Signalling")
        ? static_cast<WrenUpdater::UpdateOperation *>(&signalling) : &plain;
    operation->setArguments({ QStringLiteral("a"), QStringLiteral("b c") });
    operation->setValue(QStringLiteral("component"), QStringLiteral("comp"));

    const QtMessageHandler previous = qInstallMessageHandler(collect);
    const bool ran = PackageManagerCorePrivate::runOperation(operation, Vireo::OperationType(type));
    qInstallMessageHandler(previous);
    QCOMPARE(ran, result);
    QCOMPARE(s_log, log);
}

void tst_OperationExecution::threadedStepKeepsEventsFlowing()
{
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    SignallingOperation operation;
    QList<double> progress;
    QStringList texts;
    QList<QThread *> receivingThreads;
    connect(&operation, &SignallingOperation::progressChanged, this, [&](double value) {
        progress.append(value);
        receivingThreads.append(QThread::currentThread());
    });
    connect(&operation, &SignallingOperation::outputTextChanged, this,
            [&](const QString &text) { texts.append(text); });

    QVERIFY(PackageManagerCorePrivate::performOperationThreaded(&operation, Vireo::Perform));
    QVERIFY(operation.workerThread);
    QVERIFY(operation.workerThread != QThread::currentThread());
    // Queued signals arrived while the step ran, on this thread.
    QCOMPARE(progress, QList<double>{ 0.5 });
    QCOMPARE(texts, QStringList{ QStringLiteral("halfway") });
    QCOMPARE(receivingThreads, QList<QThread *>{ QThread::currentThread() });
    QVERIFY(!PackageManagerCorePrivate::performOperationThreaded(&operation, Vireo::Undo));
}

void tst_OperationExecution::interruptingTheInstallationCancelsTheStep()
{
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(&core);
    SignallingOperation operation;
    operation.waitForCancel = true;
    engine->connectOperationToInstaller(&operation, 1.0);
    QTimer::singleShot(50, &core, &PackageManagerCore::interrupt);

    QElapsedTimer timer;
    timer.start();
    QVERIFY(!PackageManagerCorePrivate::performOperationThreaded(&operation, Vireo::Perform));
    QVERIFY(operation.canceled.loadAcquire());
    QVERIFY(timer.elapsed() < 4000);

    // No object: nothing to connect, nothing to count.
    PlainOperation plain;
    engine->connectOperationToInstaller(&plain, 1.0);
    engine->connectOperationCallMethodRequest(&plain);
}

void tst_OperationExecution::progressOperationsAreCounted()
{
    SignallingOperation first;
    SignallingOperation second;
    PlainOperation plain;
    QCOMPARE(PackageManagerCorePrivate::countProgressOperations(
                 QList<WrenUpdater::UpdateOperation *>{ &first, &plain, &second }), 2);
    QCOMPARE(PackageManagerCorePrivate::countProgressOperations(QList<WrenUpdater::UpdateOperation *>{ &plain }), 0);
}

void tst_OperationExecution::ownedOperations()
{
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(&core);
    QVERIFY(!engine->createOwnedOperation(QStringLiteral("NoSuchOperation")));
    QVERIFY(engine->ownedOperations.isEmpty());

    WrenUpdater::UpdateOperation *mkdir = engine->createOwnedOperation(QStringLiteral("Mkdir"));
    QVERIFY(mkdir);
    QCOMPARE(engine->ownedOperations, QList<WrenUpdater::UpdateOperation *>{ mkdir });
    PlainOperation stranger;
    QVERIFY(!engine->takeOwnedOperation(&stranger));
    const std::unique_ptr<WrenUpdater::UpdateOperation> taken(engine->takeOwnedOperation(mkdir));
    QCOMPARE(taken.get(), mkdir);
    QVERIFY(engine->ownedOperations.isEmpty());
    QVERIFY(!engine->takeOwnedOperation(mkdir));
}

void tst_OperationExecution::runningProcessMatches_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("running");
    QTest::newRow("file name") << "tool.exe" << true;
    QTest::newRow("up to the first dot, any case") << "TOOL" << true;
    QTest::newRow("whole path, any case") << "/Opt/App/Tool.exe" << true;
    QTest::newRow("another program") << "tool2" << false;
    QTest::newRow("part of the folder") << "app" << false;
}

void tst_OperationExecution::runningProcessMatches()
{
    QFETCH(QString, name);
    QFETCH(bool, running);
    WrenUpdater::ProcessInfo nameless;
    WrenUpdater::ProcessInfo tool;
    tool.id = 42;
    tool.name = QStringLiteral("/opt/app/tool.exe");
    QCOMPARE(PackageManagerCorePrivate::isProcessRunning(name, { nameless, tool }), running);
}

void tst_OperationExecution::stopProcessesAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("status");
    QTest::newRow("ignore") << int(QMessageBox::Ignore) << QString() << int(PackageManagerCore::Unfinished);
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "Installation canceled by user"
                            << int(PackageManagerCore::Canceled);
    QTest::newRow("retry for ever ends") << int(QMessageBox::Retry)
                                         << "These processes are still running:" << int(PackageManagerCore::Unfinished);
    QTest::newRow("a button the box lacks is its default") << int(QMessageBox::Ok)
                                         << "These processes are still running:" << int(PackageManagerCore::Unfinished);
}

void tst_OperationExecution::stopProcessesAnswers()
{
    QFETCH(int, answer);
    QFETCH(QString, error);
    QFETCH(int, status);

    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(&core);
    Vireo::Component first(&core);
    Vireo::Component second(&core);
    // This test program runs for sure; asked for twice, it is named once.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    first.addStopProcessForUpdateRequest(self);
    second.addStopProcessForUpdateRequest(self);
    second.addStopProcessForUpdateRequest(QStringLiteral("no-such-program-runs"));

    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("stopProcessesForUpdates"),
                                                             QMessageBox::StandardButton(answer));
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QString thrown;
    try {
        engine->stopProcessesForUpdates({ &first, &second });
    } catch (const Vireo::Error &e) {
        thrown = e.message();
    }
    qInstallMessageHandler(previous);
    QVERIFY2(error.isEmpty() ? thrown.isEmpty() : thrown.startsWith(error), qPrintable(thrown));
    QCOMPARE(core.status(), status);

    const QStringList boxes = s_log.filter(QStringLiteral("message box stopProcessesForUpdates"));
    QVERIFY(!boxes.isEmpty());
    QCOMPARE(boxes.size(), error.startsWith(QLatin1String("These")) ? 3 : 1);
    QVERIFY(boxes.first().contains(QStringLiteral("stopped to continue:\\n\\n") + self));
    QVERIFY(!boxes.first().contains(QStringLiteral("no-such-program-runs")));
    QCOMPARE(boxes.first().count(self), 1);
}

void tst_OperationExecution::registeredPaths()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("kept/sub")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("wiped/sub")));
    for (const char *name : { "kept/.hidden", "kept/sub/file", "wiped/sub/file", "single" }) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(&core);
    core.setValue(QStringLiteral("Scratch"), dir.path());
    engine->coreData.setValue(QStringLiteral("Scratch"), dir.path());

    engine->registerPathsForUninstallation({ { QStringLiteral("@Scratch@/wiped"), true },
                                             { QStringLiteral("@Scratch@/single"), false },
                                             { QStringLiteral("@Scratch@/kept"), false } },
                                           QStringLiteral("comp"));
    QVERIFY(engine->ownedOperations.isEmpty());
    QStringList seen;
    for (WrenUpdater::UpdateOperation *operation : qAsConst(engine->currentRunOperations)) {
        QCOMPARE(operation->value(QStringLiteral("component")).toString(), QStringLiteral("comp"));
        const QString path = operation->arguments().last();
        seen.append(operation->name() + QLatin1Char(' ') + QDir(dir.path()).relativeFilePath(path));
        if (operation->name() == QLatin1String("Copy"))
            QCOMPARE(operation->arguments(), (QStringList{ QString(), path }));
        else
            QCOMPARE(operation->value(QStringLiteral("createddir")).toString(), path);
    }
    QCOMPARE(seen.mid(0, 3), (QStringList{ "Mkdir wiped", "Copy single", "Mkdir kept" }));
    QCOMPARE(engine->currentRunOperations.at(0)->value(QStringLiteral("forceremoval")).toString(),
             QStringLiteral("true"));
    QCOMPARE(engine->currentRunOperations.at(2)->value(QStringLiteral("forceremoval")).toString(),
             QStringLiteral("false"));
    QStringList below = seen.mid(3);
    below.sort();
    QCOMPARE(below, (QStringList{ "Copy kept/.hidden", "Copy kept/sub/file", "Mkdir kept/sub" }));
}

QTEST_MAIN(tst_OperationExecution)

#include "tst_operationexecution.moc"
