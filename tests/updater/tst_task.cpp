#include "task.h"

#include <QtTest>

using WrenUpdater::Task;

namespace {

class ProbeTask : public Task
{
    Q_OBJECT

public:
    ProbeTask(int capabilities, QObject *parent = nullptr) : Task(QStringLiteral("Probe"), capabilities, parent) {}

    bool stopResult = true;
    bool pauseResult = true;
    bool resumeResult = true;
    int runs = 0;
    std::function<void(ProbeTask *)> work;

    using Task::reportDone;
    using Task::reportError;
    using Task::reportProgress;

protected:
    void doRun() override
    {
        ++runs;
        if (work)
            work(this);
    }
    bool doStop() override { return stopResult; }
    bool doPause() override { return pauseResult; }
    bool doResume() override { return resumeResult; }
};

using Events = QStringList;

void record(Task *task, Events *events)
{
    QObject::connect(task, &Task::started, [events] { *events << QStringLiteral("started"); });
    QObject::connect(task, &Task::stopped, [events] { *events << QStringLiteral("stopped"); });
    QObject::connect(task, &Task::paused, [events] { *events << QStringLiteral("paused"); });
    QObject::connect(task, &Task::resumed, [events] { *events << QStringLiteral("resumed"); });
    QObject::connect(task, &Task::finished, [events] { *events << QStringLiteral("finished"); });
    QObject::connect(task, &Task::error, [events](int code, const QString &text) {
        *events << QStringLiteral("error %1: %2").arg(code).arg(text);
    });
    QObject::connect(task, &Task::progressValue, [events](int percent) { *events << QString::number(percent); });
    QObject::connect(task, &Task::progressText, [events](const QString &text) { *events << text; });
}

void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class tst_Task : public QObject
{
    Q_OBJECT

private slots:
    void runOnce();
    void runResetsEarlierProgress();
    void progressOnlyOnChange();
    void stop_data();
    void stop();
    void pauseAndResume();
    void pauseRefused_data();
    void pauseRefused();
    void autoDeleteAfterTheEnd_data();
    void autoDeleteAfterTheEnd();
    void notDeletedWhileItsRunWaits();
};

void tst_Task::runOnce()
{
    ProbeTask task(Task::Stoppable);
    task.setAutoDelete(false);
    Events events;
    record(&task, &events);

    task.work = [](ProbeTask *self) { self->reportDone(); };
    task.run();
    QCOMPARE(task.runs, 1);
    QCOMPARE(events, (Events{ QStringLiteral("started"), QStringLiteral("100"), QStringLiteral("Probe done"),
                              QStringLiteral("finished") }));
    QVERIFY(task.isFinished());
    QVERIFY(!task.isRunning());
    QCOMPARE(task.errorCode(), int(Task::NoError));

    QTest::ignoreMessage(QtDebugMsg, "Trying to start a finished or canceled task");
    task.run();
    QCOMPARE(task.runs, 1);

    ProbeTask running(Task::NoCapability);
    running.run(); // never reports done
    QTest::ignoreMessage(QtDebugMsg, "Trying to start an already started task");
    running.run();
    QCOMPARE(running.runs, 1);
}

void tst_Task::runResetsEarlierProgress()
{
    ProbeTask task(Task::NoCapability);
    task.setAutoDelete(false);
    task.reportProgress(30, QStringLiteral("earlier"));
    Events events;
    record(&task, &events);
    task.run();
    QCOMPARE(events, (Events{ QStringLiteral("started"), QStringLiteral("0"), QStringLiteral("Probe started") }));
    QCOMPARE(task.progressPercent(), 0);
    QCOMPARE(task.progressMessage(), QStringLiteral("Probe started"));
}

void tst_Task::progressOnlyOnChange()
{
    ProbeTask task(Task::NoCapability);
    Events events;
    record(&task, &events);
    task.reportProgress(10, QStringLiteral("ten"));
    task.reportProgress(10, QStringLiteral("still ten"));
    QCOMPARE(events, (Events{ QStringLiteral("10"), QStringLiteral("ten") }));
    QCOMPARE(task.progressMessage(), QStringLiteral("ten"));
}

void tst_Task::stop_data()
{
    QTest::addColumn<int>("capabilities");
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("stopResult");
    QTest::addColumn<QString>("debugMessage");
    QTest::addColumn<Events>("expected");

    QTest::newRow("not stoppable") << int(Task::Pausable) << true << true << QString()
                                   << Events{ QStringLiteral("error 4: Probe cannot be stopped") };
    QTest::newRow("not started") << int(Task::Stoppable) << false << true
                                 << QStringLiteral("Trying to stop an unstarted task") << Events{};
    QTest::newRow("stops") << int(Task::Stoppable) << true << true << QString() << Events{ QStringLiteral("stopped") };
    QTest::newRow("refuses") << int(Task::Stoppable) << true << false << QString()
                             << Events{ QStringLiteral("error 4: Cannot stop task Probe") };
}

void tst_Task::stop()
{
    QFETCH(int, capabilities);
    QFETCH(bool, start);
    QFETCH(bool, stopResult);
    QFETCH(QString, debugMessage);
    QFETCH(Events, expected);

    ProbeTask task(capabilities);
    task.setAutoDelete(false);
    task.stopResult = stopResult;
    if (start)
        task.run();
    Events events;
    record(&task, &events);
    if (!debugMessage.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(debugMessage));
    task.stop();
    QCOMPARE(events, expected);
    QCOMPARE(task.isStopped(), expected == Events{ QStringLiteral("stopped") });
    if (task.isStopped()) {
        QVERIFY(!task.isRunning());
        QTest::ignoreMessage(QtDebugMsg, "Trying to start a finished or canceled task");
        task.run();
        QCOMPARE(task.runs, 1);
    }
}

void tst_Task::pauseAndResume()
{
    ProbeTask task(Task::Pausable | Task::Stoppable);
    task.setAutoDelete(false);
    Events events;
    record(&task, &events);

    QTest::ignoreMessage(QtDebugMsg, "Trying to pause an unstarted task");
    task.pause();
    QTest::ignoreMessage(QtDebugMsg, "Trying to resume an unpaused task");
    task.resume();

    task.run();
    task.pause();
    QVERIFY(task.isPaused());
    QVERIFY(task.isRunning());
    task.resume();
    QVERIFY(!task.isPaused());
    QCOMPARE(events, (Events{ QStringLiteral("started"), QStringLiteral("paused"), QStringLiteral("resumed") }));
}

void tst_Task::pauseRefused_data()
{
    QTest::addColumn<int>("capabilities");
    QTest::addColumn<bool>("pauseResult");
    QTest::addColumn<bool>("resumeResult");
    QTest::addColumn<QString>("expected");

    QTest::newRow("not pausable") << int(Task::Stoppable) << true << true
                                  << QStringLiteral("error 2: Probe cannot be paused");
    QTest::newRow("pause refused") << int(Task::Pausable) << false << true
                                   << QStringLiteral("error 2: Cannot pause task Probe");
    QTest::newRow("resume refused") << int(Task::Pausable) << true << false
                                    << QStringLiteral("error 3: Cannot resume task Probe");
}

void tst_Task::pauseRefused()
{
    QFETCH(int, capabilities);
    QFETCH(bool, pauseResult);
    QFETCH(bool, resumeResult);
    QFETCH(QString, expected);

    ProbeTask task(capabilities);
    task.setAutoDelete(false);
    task.pauseResult = pauseResult;
    task.resumeResult = resumeResult;
    task.run();
    Events events;
    record(&task, &events);
    task.pause();
    task.resume();
    QCOMPARE(events.last(), expected);
    QCOMPARE(task.errorString(), expected.section(QStringLiteral(": "), 1));
}

void tst_Task::autoDeleteAfterTheEnd_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("autoDelete");

    for (const bool autoDelete : { true, false }) {
        const char *suffix = autoDelete ? " (auto delete)" : " (kept)";
        QTest::newRow(qPrintable(QStringLiteral("done") + QLatin1String(suffix))) << "done" << autoDelete;
        QTest::newRow(qPrintable(QStringLiteral("error") + QLatin1String(suffix))) << "error" << autoDelete;
        QTest::newRow(qPrintable(QStringLiteral("stop") + QLatin1String(suffix))) << "stop" << autoDelete;
    }
}

void tst_Task::autoDeleteAfterTheEnd()
{
    QFETCH(QString, end);
    QFETCH(bool, autoDelete);

    QObject owner;
    QPointer<ProbeTask> task = new ProbeTask(Task::Stoppable, &owner);
    task->setAutoDelete(autoDelete);
    task->run();
    if (end == QLatin1String("done"))
        task->reportDone();
    else if (end == QLatin1String("error"))
        task->reportError(QStringLiteral("broken"));
    else
        task->stop();
    QVERIFY(task); // never at once
    processDeferredDeletes();
    QCOMPARE(task.isNull(), autoDelete);
}

void tst_Task::notDeletedWhileItsRunWaits()
{
    QObject owner;
    QPointer<ProbeTask> task = new ProbeTask(Task::Stoppable, &owner);
    bool aliveAfterWait = false;
    task->work = [&aliveAfterWait](ProbeTask *self) {
        QPointer<ProbeTask> guard(self);
        self->reportError(QStringLiteral("one source failed"));
        // The run goes on waiting in an event loop of its own.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        aliveAfterWait = !guard.isNull();
        if (guard)
            self->reportDone();
    };
    task->run();
    QVERIFY(aliveAfterWait);
    QVERIFY(task);
    processDeferredDeletes();
    QVERIFY(task.isNull());
}

QTEST_GUILESS_MAIN(tst_Task)

#include "tst_task.moc"
