#ifndef VIREO_QPROCESSWRAPPER_H
#define VIREO_QPROCESSWRAPPER_H

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <memory>

// The part of QProcess the program needs, run locally or, while elevation is
// active, inside the elevated server. The choice is made at every call, so a
// wrapper made before elevation goes remote at its first call after it.
class QProcessWrapper : public QObject
{
    Q_OBJECT

public:
    // Remote signals arrive with this poll.
    static constexpr int SignalPollMs = 250;

    explicit QProcessWrapper(QObject *parent = nullptr);
    ~QProcessWrapper() override;

    void setProcessChannelMode(QProcess::ProcessChannelMode mode);
    bool waitForFinished(int msecs = 30000);
    bool waitForStarted(int msecs = 30000);
    qint64 write(const QByteArray &data);
    void closeWriteChannel();
    int exitCode() const;
    void kill();
    QByteArray readAll();
    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();
    void terminate();
    QString errorString() const;
    // A Windows notion; kept so that callers read the same everywhere.
    void setNativeArguments(const QString &arguments);
    void setWorkingDirectory(const QString &dir);
    QProcess::ExitStatus exitStatus() const;
    QProcess::ProcessState state() const;
    // The program starts from the argument list; no shell sees it.
    void start(const QString &program, const QStringList &arguments,
        QIODevice::OpenMode mode = QIODevice::ReadWrite);
    void setEnvironment(const QStringList &environment);

    static bool startDetached(const QString &program, const QStringList &arguments,
        const QString &workingDirectory, qint64 *pid = nullptr);
    static bool startDetached(const QString &program, const QStringList &arguments);

public slots:
    void cancel();

signals:
    void bytesWritten(qint64 bytes);
    void aboutToClose();
    void readChannelFinished();
    void error(QProcess::ProcessError error);
    void readyReadStandardOutput();
    void readyReadStandardError();
    void finished(int exitCode);
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void readyRead();
    void started();
    void stateChanged(QProcess::ProcessState state);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    class Private;
    std::unique_ptr<Private> d;
};

#endif // VIREO_QPROCESSWRAPPER_H
