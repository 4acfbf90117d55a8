#include "wrenjob.h"

#include <QDebug>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

class WrenJob::Private
{
public:
    int error = WrenJob::NoError;
    QString errorString;
    int capabilities = 0;
    bool autoDelete = true;
    quint64 totalAmount = 100;
    quint64 processedAmount = 0;
    int timeout = -1;
    // Starts asked for and not begun yet; a cancel takes them back.
    int pendingStarts = 0;
    QTimer timer;
};

WrenJob::WrenJob(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    // One cancel per wait: a job that refuses to be canceled must not be asked again and again.
    d->timer.setSingleShot(true);
    connect(&d->timer, &QTimer::timeout, this, &WrenJob::cancel);
    connect(this, &WrenJob::finished, this, &WrenJob::onFinished);
}

WrenJob::~WrenJob()
{
    d->timer.stop();
    delete d;
}

int WrenJob::error() const
{
    return d->error;
}

void WrenJob::setError(int error)
{
    d->error = error;
}

QString WrenJob::errorString() const
{
    return d->errorString;
}

void WrenJob::setErrorString(const QString &errorString)
{
    d->errorString = errorString;
}

int WrenJob::capabilities() const
{
    return d->capabilities;
}

void WrenJob::setCapabilities(int capabilities)
{
    d->capabilities = capabilities;
}

bool WrenJob::isAutoDelete() const
{
    return d->autoDelete;
}

void WrenJob::setAutoDelete(bool autoDelete)
{
    d->autoDelete = autoDelete;
}

int WrenJob::timeout() const
{
    return d->timeout;
}

void WrenJob::setTimeout(int milliseconds)
{
    d->timeout = milliseconds;
}

quint64 WrenJob::totalAmount() const
{
    return d->totalAmount;
}

void WrenJob::setTotalAmount(quint64 amount)
{
    if (d->totalAmount == amount)
        return;
    d->totalAmount = amount;
    emit progress(this, d->processedAmount, d->totalAmount);
}

quint64 WrenJob::processedAmount() const
{
    return d->processedAmount;
}

void WrenJob::setProcessedAmount(quint64 amount)
{
    if (d->processedAmount == amount)
        return;
    d->processedAmount = amount;
    emit progress(this, d->processedAmount, d->totalAmount);
}

void WrenJob::waitForFinished()
{
    if (d->timeout >= 0)
        d->timer.start(d->timeout);
    else
        d->timer.stop();

    QEventLoop loop;
    connect(this, &WrenJob::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void WrenJob::start()
{
    // Queued, so that a caller can always enter waitForFinished() before the job ends.
    ++d->pendingStarts;
    QMetaObject::invokeMethod(this, "delayedStart", Qt::QueuedConnection);
}

void WrenJob::cancel()
{
    if (!(d->capabilities & Cancelable)) {
        qDebug() << "The current job can not be canceled, missing \"Cancelable\" capability!";
        return;
    }
    // A job canceled before its queued start never starts: it has finished.
    d->pendingStarts = 0;
    doCancel();
    if (d->error == NoError) {
        d->error = Canceled;
        d->errorString = tr("Canceled");
    }
    // Also when doCancel() has finished the job itself: a waiter must be released
    // whatever the job did.
    emit finished(this);
}

void WrenJob::emitFinished()
{
    emit finished(this);
}

void WrenJob::emitFinishedWithError(int code, const QString &text)
{
    d->error = code;
    d->errorString = text;
    emit finished(this);
}

void WrenJob::onFinished()
{
    d->timer.stop();
    if (d->autoDelete)
        deleteLater();
}

void WrenJob::delayedStart()
{
    if (d->pendingStarts == 0)
        return;
    --d->pendingStarts;
    doStart();
    emit started(this);
}
