/*
 * Puts WrenJob through start, wait, time-out, cancel, progress and deletion by means of two small
 * subclasses, one of which ends on command. A typical test sets the public fields of a TestJob,
 * calls start() and then lets the event loop run, through waitForFinished(), qWait() or
 * processEvents(), before it compares call counters, signal spies and the error code and text. The
 * _data functions carry the cancel behaviour as an int, which the test casts back to the enum.
 */
#include "wrenjob.h"

#include <QtTest>

namespace {

// A job that finishes when told to, or at once from doStart when synchronous.
class TestJob : public WrenJob
{
    Q_OBJECT

public:
    enum class CancelBehaviour { Nothing, FinishWithOwnError, SetErrorOnly };

    explicit TestJob(QObject *parent = nullptr)
        : WrenJob(parent)
    {
        setCapabilities(Cancelable);
        // Most tests keep the job on the stack, where a deferred delete would free memory that
        // does not belong to the heap.
        setAutoDelete(false);
    }

    bool synchronous = false;
    // A negative value means the job never ends by itself; 0 ends it from a zero timer, after
    // doStart() has returned.
    int finishAfterMilliseconds = -1;
    CancelBehaviour cancelBehaviour = CancelBehaviour::Nothing;
    int doStartCalls = 0;
    int doCancelCalls = 0;
    QStringList events;

    void finishNow(int code = NoError, const QString &text = QString())
    {
        if (code == NoError)
            emitFinished();
        else
            emitFinishedWithError(code, text);
    }

protected:
    void doStart() override
    {
        ++doStartCalls;
        events << QStringLiteral("doStart");
        // The synchronous ending happens before doStart() returns to the base, reports an error
        // rather than success, and wins over finishAfterMilliseconds. The timer has the job as its
        // context object, so destroying the job early drops the pending call.
        if (synchronous)
            finishNow(Vireo::InvalidUrlError, QStringLiteral("Empty repository URL."));
        else if (finishAfterMilliseconds >= 0)
            QTimer::singleShot(finishAfterMilliseconds, this, [this] { finishNow(); });
    }

    void doCancel() override
    {
        ++doCancelCalls;
        if (cancelBehaviour == CancelBehaviour::FinishWithOwnError)
            emitFinishedWithError(Canceled, QStringLiteral("Download canceled."));
        else if (cancelBehaviour == CancelBehaviour::SetErrorOnly)
            setError(Vireo::DownloadFailedError);
    }
};

// Sets nothing in a constructor, so initialState() can read the base's own defaults: auto-deletion
// on and no capabilities.
class PlainJob : public WrenJob
{
protected:
    void doStart() override {}
    void doCancel() override {}
};

} // namespace

class tst_WrenJob : public QObject
{
    Q_OBJECT

private slots:
    void initialState();
    void startIsQueued();
    void waitReturnsForSynchronousFinish();
    void waitReturnsWhenTheJobFinishesLater();
    void timeoutCancelsWhileWaiting_data();
    void timeoutCancelsWhileWaiting();
    void timeoutRunsOnlyWhileWaiting();
    void cancelWhileRunning_data();
    void cancelWhileRunning();
    void cancelAfterFinishing();
    void cancelBeforeTheQueuedStart();
    void cancelWithoutCapabilityChangesNothing();
    void progressOnlyOnChange();
    void autoDelete_data();
    void autoDelete();
    void properties();
};

void tst_WrenJob::initialState()
{
    TestJob job;
    QCOMPARE(job.error(), int(WrenJob::NoError));
    QVERIFY(job.errorString().isEmpty());
    QCOMPARE(job.timeout(), -1);
    QCOMPARE(job.totalAmount(), quint64(100));
    QCOMPARE(job.processedAmount(), quint64(0));
    QCOMPARE(job.capabilities(), int(WrenJob::Cancelable));

    const PlainJob plain;
    QVERIFY(plain.isAutoDelete());
    QCOMPARE(plain.capabilities(), 0);
}

void tst_WrenJob::startIsQueued()
{
    TestJob job;
    job.finishAfterMilliseconds = 0;
    QSignalSpy started(&job, &WrenJob::started);
    job.start();
    // start() has to return before doStart() runs, so a caller can still connect to the signals
    // after calling it.
    QCOMPARE(job.doStartCalls, 0);
    QCOMPARE(started.count(), 0);
    QTRY_COMPARE(started.count(), 1);
    QCOMPARE(job.doStartCalls, 1);
    QCOMPARE(started.at(0).at(0).value<WrenJob *>(), &job);
}

void tst_WrenJob::waitReturnsForSynchronousFinish()
{
    TestJob job;
    job.synchronous = true;
    QStringList order;
    connect(&job, &WrenJob::started, this, [&order] { order << QStringLiteral("started"); });
    connect(&job, &WrenJob::finished, this, [&order] { order << QStringLiteral("finished"); });

    job.start();
    job.waitForFinished();
    // finished is emitted inside doStart() and started follows once that has returned, hence this
    // order. Finding both entries also shows that the wait does not return between the two
    // signals.
    QCOMPARE(order, (QStringList{"finished", "started"}));
    QCOMPARE(job.error(), int(Vireo::InvalidUrlError));
    QCOMPARE(job.errorString(), QStringLiteral("Empty repository URL."));
}

void tst_WrenJob::waitReturnsWhenTheJobFinishesLater()
{
    TestJob job;
    job.finishAfterMilliseconds = 30;
    QElapsedTimer elapsed;
    elapsed.start();
    job.start();
    job.waitForFinished();
    QVERIFY(elapsed.elapsed() >= 25);
    QCOMPARE(job.error(), int(WrenJob::NoError));
    QCOMPARE(job.doCancelCalls, 0);
}

void tst_WrenJob::timeoutCancelsWhileWaiting_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("base cancel text") << int(TestJob::CancelBehaviour::Nothing) << int(WrenJob::Canceled)
                                      << "Canceled";
    QTest::newRow("job's own text") << int(TestJob::CancelBehaviour::FinishWithOwnError) << int(WrenJob::Canceled)
                                    << "Download canceled.";
}

void tst_WrenJob::timeoutCancelsWhileWaiting()
{
    QFETCH(int, behaviour);
    QFETCH(int, code);
    QFETCH(QString, text);

    TestJob job; // never finishes by itself
    job.cancelBehaviour = TestJob::CancelBehaviour(behaviour);
    job.setTimeout(20);
    QSignalSpy finished(&job, &WrenJob::finished);
    job.start();
    job.waitForFinished();
    QCOMPARE(job.doCancelCalls, 1);
    QCOMPARE(job.error(), code);
    QCOMPARE(job.errorString(), text);
    // The row with the job's own text emits finished twice, once in doCancel() and once in the
    // base, so this is a lower bound.
    QVERIFY(finished.count() >= 1);
}

void tst_WrenJob::timeoutRunsOnlyWhileWaiting()
{
    TestJob job;
    job.setTimeout(10);
    job.start();
    // The event loop runs for four times the 10 ms time-out, so a timer armed by start() would
    // have fired by now.
    QTest::qWait(40);
    QCOMPARE(job.doCancelCalls, 0); // nobody waited, so nothing timed out

    // A job that ends within its time-out is not canceled later on.
    TestJob quick;
    quick.setTimeout(40);
    quick.finishAfterMilliseconds = 0;
    quick.start();
    quick.waitForFinished();
    QTest::qWait(80);
    QCOMPARE(quick.doCancelCalls, 0);
    QCOMPARE(quick.error(), int(WrenJob::NoError));
}

void tst_WrenJob::cancelWhileRunning_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("finishedCount");
    QTest::newRow("base finishes") << int(TestJob::CancelBehaviour::Nothing) << int(WrenJob::Canceled)
                                   << "Canceled" << 1;
    // finished comes twice: once from doCancel, once from the base.
    QTest::newRow("doCancel finishes") << int(TestJob::CancelBehaviour::FinishWithOwnError)
                                       << int(WrenJob::Canceled) << "Download canceled." << 2;
    // setError() leaves the text empty, and the base neither replaces the code with Canceled nor
    // adds its own text. The single finished comes from the base.
    QTest::newRow("earlier error kept") << int(TestJob::CancelBehaviour::SetErrorOnly)
                                        << int(Vireo::DownloadFailedError) << "" << 1;
}

void tst_WrenJob::cancelWhileRunning()
{
    QFETCH(int, behaviour);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, finishedCount);

    TestJob job;
    job.cancelBehaviour = TestJob::CancelBehaviour(behaviour);
    QSignalSpy finished(&job, &WrenJob::finished);
    job.start();
    // The timer fires inside the event loop of waitForFinished(), after the queued start has run.
    // Nothing else ends this job, because finishAfterMilliseconds is still -1.
    QTimer::singleShot(10, &job, &WrenJob::cancel);
    job.waitForFinished();
    QCOMPARE(job.error(), code);
    QCOMPARE(job.errorString(), text);
    QCOMPARE(finished.count(), finishedCount);
}

void tst_WrenJob::cancelBeforeTheQueuedStart()
{
    TestJob job;
    job.finishAfterMilliseconds = 0;
    QSignalSpy started(&job, &WrenJob::started);
    QSignalSpy finished(&job, &WrenJob::finished);
    job.start();
    job.cancel();
    QCOMPARE(finished.count(), 1);
    // The start queued above would be delivered here. The cancel must have voided it, and the
    // extra 20 ms would also expose a second finished from the zero timer that doStart() sets.
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCOMPARE(job.doStartCalls, 0);
    QCOMPARE(started.count(), 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(job.error(), int(WrenJob::Canceled));

    // Started again after the cancel, it runs as any job does.
    job.start();
    job.waitForFinished();
    QCOMPARE(job.doStartCalls, 1);
    QCOMPARE(finished.count(), 2);
}

void tst_WrenJob::cancelAfterFinishing()
{
    // Cancel always reaches doCancel and emits finished, so a caller that cancels a
    // finished job (as the repository test does before each new test) sees it end again.
    TestJob job;
    job.finishAfterMilliseconds = 0;
    job.start();
    job.waitForFinished();
    QCOMPARE(job.error(), int(WrenJob::NoError));

    QSignalSpy finished(&job, &WrenJob::finished);
    job.cancel();
    QCOMPARE(job.doCancelCalls, 1);
    QCOMPARE(finished.count(), 1);
    // NoError gives way to Canceled here, while the InvalidUrlError of the job below stays: the
    // base fills in its code when no error is set yet.
    QCOMPARE(job.error(), int(WrenJob::Canceled));
    QCOMPARE(job.errorString(), QStringLiteral("Canceled"));

    // A failure the job already reported stays what it was.
    TestJob failed;
    failed.synchronous = true;
    failed.start();
    failed.waitForFinished();
    failed.cancel();
    QCOMPARE(failed.error(), int(Vireo::InvalidUrlError));
    QCOMPARE(failed.errorString(), QStringLiteral("Empty repository URL."));
}

void tst_WrenJob::cancelWithoutCapabilityChangesNothing()
{
    TestJob job;
    job.setCapabilities(0);
    job.setError(Vireo::ExtractionError);
    job.setErrorString(QStringLiteral("kept"));
    QSignalSpy finished(&job, &WrenJob::finished);
    // Has to be registered before cancel() and match the text exactly; QtTest fails the test when
    // an announced message does not arrive.
    QTest::ignoreMessage(QtDebugMsg, "The current job can not be canceled, missing \"Cancelable\" capability!");
    job.cancel();
    QCOMPARE(job.doCancelCalls, 0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(job.error(), int(Vireo::ExtractionError));
    QCOMPARE(job.errorString(), QStringLiteral("kept"));
}

void tst_WrenJob::progressOnlyOnChange()
{
    TestJob job;
    QSignalSpy progress(&job, &WrenJob::progress);
    job.setProcessedAmount(0);
    job.setTotalAmount(100);
    QCOMPARE(progress.count(), 0);

    // 40 of 100 gives the first signal, 40 of 80 the second, and repeating 80 gives none. Signal
    // arguments 1 and 2 are the processed and the total amount.
    job.setProcessedAmount(40);
    job.setTotalAmount(80);
    job.setTotalAmount(80);
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.at(0).at(1).value<quint64>(), quint64(40));
    QCOMPARE(progress.at(0).at(2).value<quint64>(), quint64(100));
    QCOMPARE(progress.at(1).at(1).value<quint64>(), quint64(40));
    QCOMPARE(progress.at(1).at(2).value<quint64>(), quint64(80));
}

void tst_WrenJob::autoDelete_data()
{
    QTest::addColumn<bool>("autoDelete");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void tst_WrenJob::autoDelete()
{
    QFETCH(bool, autoDelete);
    // QPointer turns null when the job is destroyed, so the test can detect the deletion without
    // touching freed memory.
    QPointer<TestJob> job = new TestJob(this);
    job->setAutoDelete(autoDelete);
    job->synchronous = true;
    job->start();
    job->waitForFinished();
    QVERIFY(job); // still there right after the wait, so the caller can read the result
    QCOMPARE(job->error(), int(Vireo::InvalidUrlError));
    // Delivers a pending deleteLater() now instead of when control returns to an outer event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(job.isNull(), autoDelete);
    delete job;
}

void tst_WrenJob::properties()
{
    TestJob job;
    // setProperty() returns true only for a property declared in the class, so a renamed or
    // dropped declaration fails here.
    QVERIFY(job.setProperty("timeout", 250));
    // The job is on the stack, so it must not be started once auto-deletion is on.
    QVERIFY(job.setProperty("autoDelete", true));
    QCOMPARE(job.timeout(), 250);
    QVERIFY(job.isAutoDelete());
    QCOMPARE(job.property("timeout").toInt(), 250);
}

// Creates a QCoreApplication, which the timers and queued calls need, without requiring a display.
QTEST_GUILESS_MAIN(tst_WrenJob)
#include "tst_wrenjob.moc"
