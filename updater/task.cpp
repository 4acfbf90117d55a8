/*
 * Keeps a task's state flags and guards the steps between them, while subclasses do the work in
 * doRun(), doStop(), doPause() and doResume(). run() sets its flags and emits started() before it
 * calls doRun(); the other three ask the subclass first and change state only when it agrees. The
 * subclass reports back through reportProgress(), reportError() and reportDone(). Stopping, errors
 * and completion end in deleteWhenDone(), which puts the deletion off while doRun() is still on
 * the stack.
 */
#include "task.h"

#include <QDebug>

namespace WrenUpdater {

class Task::Private
{
public:
    int capabilities = Task::NoCapability;
    QString name;
    int errorCode = Task::NoError;
    QString errorString;
    bool running = false;
    bool finished = false;
    bool paused = false;
    bool stopped = false;
    int progressPercent = 0;
    QString progressText;
    bool autoDelete = true;

    // doRun may wait in an event loop of its own; deleting the task there
    // would pull it from under the running call.
    int runDepth = 0;
    // Set by deleteWhenDone() while runDepth is above 0; run() acts on it once doRun() has
    // returned.
    bool deleteAfterRun = false;
};

Task::Task(const QString &name, int capabilities, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->name = name;
    d->capabilities = capabilities;
}

Task::~Task() = default;

QString Task::name() const
{
    return d->name;
}

int Task::capabilities() const
{
    return d->capabilities;
}

int Task::errorCode() const
{
    return d->errorCode;
}

QString Task::errorString() const
{
    return d->errorString;
}

bool Task::isRunning() const
{
    return d->running;
}

bool Task::isFinished() const
{
    return d->finished;
}

bool Task::isPaused() const
{
    return d->paused;
}

bool Task::isStopped() const
{
    return d->stopped;
}

int Task::progressPercent() const
{
    return d->progressPercent;
}

QString Task::progressMessage() const
{
    return d->progressText;
}

bool Task::isAutoDelete() const
{
    return d->autoDelete;
}

void Task::setAutoDelete(bool autoDelete)
{
    d->autoDelete = autoDelete;
}

void Task::run()
{
    if (d->running) {
        qDebug("Trying to start an already started task");
        return;
    }
    // A task that finished or was stopped is not started again; a new search or download needs a
    // new task.
    if (d->finished || d->stopped) {
        qDebug("Trying to start a finished or canceled task");
        return;
    }

    d->stopped = false;
    d->running = true;
    d->finished = false;
    emit started();

    // Progress still at 0 needs no reset, so no progress signals go out in that case.
    if (d->progressPercent != 0) {
        d->progressPercent = 0;
        d->progressText = tr("%1 started").arg(d->name);
        emit progressValue(d->progressPercent);
        emit progressText(d->progressText);
    }

    ++d->runDepth;
    doRun();
    --d->runDepth;
    if (d->runDepth == 0 && d->deleteAfterRun)
        deleteLater();
}

void Task::stop()
{
    if (!(d->capabilities & Stoppable)) {
        reportError(CannotStopError, tr("%1 cannot be stopped").arg(d->name));
        return;
    }
    if (!d->running) {
        qDebug("Trying to stop an unstarted task");
        return;
    }
    if (d->finished || d->stopped) {
        qDebug("Trying to stop a finished or canceled task");
        return;
    }

    // doStop() may do no more than ask the work to end, so doRun() can still be on the stack when
    // stopped() is emitted below.
    d->stopped = doStop();
    if (!d->stopped) {
        reportError(CannotStopError, tr("Cannot stop task %1").arg(d->name));
        return;
    }
    d->running = false;
    d->finished = false;
    emit stopped();
    deleteWhenDone();
}

void Task::pause()
{
    if (!(d->capabilities & Pausable)) {
        reportError(CannotPauseError, tr("%1 cannot be paused").arg(d->name));
        return;
    }
    if (!d->running) {
        qDebug("Trying to pause an unstarted task");
        return;
    }
    if (d->finished || d->stopped) {
        qDebug("Trying to pause a finished or canceled task");
        return;
    }

    d->paused = doPause();
    if (!d->paused) {
        reportError(CannotPauseError, tr("Cannot pause task %1").arg(d->name));
        return;
    }
    // A paused task still counts as running, which is why stop() accepts it.
    d->running = true;
    d->finished = false;
    d->stopped = false;
    emit paused();
}

void Task::resume()
{
    // No capability check is needed here: the paused flag is set only by pause(), which has made
    // that check.
    if (!d->paused) {
        qDebug("Trying to resume an unpaused task");
        return;
    }
    if (!doResume()) {
        reportError(CannotResumeError, tr("Cannot resume task %1").arg(d->name));
        return;
    }
    d->running = true;
    d->finished = false;
    d->paused = false;
    d->stopped = false;
    emit resumed();
}

void Task::reportProgress(int percent, const QString &text)
{
    // A call with an unchanged percentage is dropped together with its text, so a new message
    // needs a new percentage to be seen.
    if (d->progressPercent == percent)
        return;
    d->progressPercent = percent;
    d->progressText = text;
    emit progressValue(percent);
    emit progressText(text);
}

void Task::reportError(int code, const QString &text)
{
    // The code and text are stored before the signal, so a slot can read them from the task. The
    // running flag stays as it is: a subclass may report an error and carry on, as UpdateFinder
    // does when one source fails.
    d->errorCode = code;
    d->errorString = text;
    emit error(code, text);
    deleteWhenDone();
}

void Task::reportError(const QString &text)
{
    reportError(UserDefinedError, text);
}

void Task::reportDone()
{
    // The last progress goes out while the task still counts as running; the flags change before
    // finished(), so its slots see the final state. An error reported earlier is wiped.
    reportProgress(100, tr("%1 done").arg(d->name));
    d->running = false;
    d->finished = true;
    d->paused = false;
    d->stopped = false;
    d->errorCode = NoError;
    d->errorString.clear();
    emit finished();
    deleteWhenDone();
}

void Task::deleteWhenDone()
{
    if (!d->autoDelete)
        return;
    if (d->runDepth > 0)
        d->deleteAfterRun = true;
    else
        deleteLater();
}

} // namespace WrenUpdater
