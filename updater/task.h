#ifndef WRENUPDATER_TASK_H
#define WRENUPDATER_TASK_H

#include <QObject>
#include <QScopedPointer>
#include <QString>

namespace WrenUpdater {

// The base of the updater library's asynchronous tasks: started once,
// possibly paused, resumed or stopped as its capabilities allow, and ended by
// reportDone(). Progress and errors arrive as signals. With auto delete on,
// a task deletes itself after it finished, stopped or reported an error.
class Task : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Task)

public:
    enum Capability {
        NoCapability = 0,
        Pausable = 1,
        Stoppable = 2
    };

    enum ErrorCode {
        NoError = 0,
        CannotPauseError = 2,
        CannotResumeError = 3,
        CannotStopError = 4,
        UserDefinedError = 5
    };

    Task(const QString &name, int capabilities, QObject *parent = nullptr);
    ~Task() override;

    QString name() const;
    int capabilities() const;

    int errorCode() const;
    QString errorString() const;

    bool isRunning() const;
    bool isFinished() const;
    bool isPaused() const;
    bool isStopped() const;

    int progressPercent() const;
    QString progressMessage() const;

    bool isAutoDelete() const;
    void setAutoDelete(bool autoDelete);

public slots:
    void run();
    void stop();
    void pause();
    void resume();

signals:
    void error(int code, const QString &text);
    void progressValue(int percent);
    void progressText(const QString &text);
    void started();
    void paused();
    void resumed();
    void stopped();
    void finished();

protected:
    virtual void doRun() = 0;
    virtual bool doStop() = 0;
    virtual bool doPause() = 0;
    virtual bool doResume() = 0;

    void reportProgress(int percent, const QString &text);
    void reportError(int code, const QString &text);
    void reportError(const QString &text);
    void reportDone();

private:
    void deleteWhenDone();

    class Private;
    QScopedPointer<Private> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_TASK_H
