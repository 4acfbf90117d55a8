#ifndef WRENJOB_H
#define WRENJOB_H

#include <QObject>
#include <QString>

namespace Vireo {

// Result codes of the repository and download jobs.
enum JobError {
    InvalidUrlError = 150276,
    DownloadFailedError = 150278,
    InvalidUpdatesXmlError = 150279,
    ExtractionError = 150281,
    UserIgnoredError = 150282,
    RepositoryUpdatesReceived = 150283
};

} // namespace Vireo

// The base of every asynchronous job (repository test, metadata and archive
// downloads). A job starts on the next pass of the event loop, works in slots and
// ends by emitting finished() once its error code and text are final; a caller that
// needs the result at once waits in a local event loop, so the GUI stays alive.
class WrenJob : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout)
    Q_PROPERTY(bool autoDelete READ isAutoDelete WRITE setAutoDelete)

public:
    enum Error {
        NoError = 0,
        Canceled = 1,
        FirstCustomError = 128
    };

    enum Capability {
        Cancelable = 1
    };

    explicit WrenJob(QObject *parent = nullptr);
    ~WrenJob() override;

    int error() const;
    void setError(int error);
    QString errorString() const;
    void setErrorString(const QString &errorString);

    int capabilities() const;
    void setCapabilities(int capabilities);

    bool isAutoDelete() const;
    void setAutoDelete(bool autoDelete);

    // Milliseconds after which a wait cancels the job; negative waits without limit.
    int timeout() const;
    void setTimeout(int milliseconds);

    quint64 totalAmount() const;
    void setTotalAmount(quint64 amount);
    quint64 processedAmount() const;
    void setProcessedAmount(quint64 amount);

    // Returns on the next finished() emitted while waiting: wait right after start().
    void waitForFinished();

signals:
    void started(WrenJob *job);
    void finished(WrenJob *job);
    void infoMessage(WrenJob *job, const QString &message);
    void progress(WrenJob *job, quint64 processed, quint64 total);

public slots:
    void start();
    void cancel();

protected:
    virtual void doStart() = 0;
    virtual void doCancel() = 0;

    void emitFinished();
    void emitFinishedWithError(int code, const QString &text);

private slots:
    void onFinished();
    void delayedStart();

private:
    class Private;
    Private *const d;
};

#endif // WRENJOB_H
