#include "httpdownloader.h"

#include "authenticationdialog.h"
#include "filedownloaderproxyfactory.h"
#include "loggableurl.h"
#include "messageboxhandler.h"

#include <QApplication>
#include <QAuthenticator>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryFile>

namespace WrenUpdater {

namespace {

constexpr int ReadBufferSize = 16384;

// One block for every HTTP downloader: they all run on the GUI thread.
char *sharedReadBuffer()
{
    static QByteArray buffer(ReadBufferSize, Qt::Uninitialized);
    return buffer.data();
}

bool hasWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

bool isScriptRun()
{
    const QStringList arguments = QCoreApplication::arguments();
    return arguments.contains(QLatin1String("--script")) || arguments.contains(QLatin1String("Script"));
}

bool isAllowedRedirectScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    int defaultPort = -1;
    if (scheme == QLatin1String("http"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https"))
        defaultPort = 443;
    else if (scheme == QLatin1String("ftp"))
        defaultPort = 21;
    return url.port(defaultPort);
}

// Stored credentials belong to the address they were stored for: the same
// host and port under the same scheme, or the same host reached over https
// where it was asked over http.
bool credentialsBelongTo(const QUrl &storedFor, const QUrl &asking)
{
    if (storedFor.host().compare(asking.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString storedScheme = storedFor.scheme().toLower();
    const QString askingScheme = asking.scheme().toLower();
    if (storedScheme == askingScheme)
        return effectivePort(storedFor) == effectivePort(asking);
    return storedScheme == QLatin1String("http") && askingScheme == QLatin1String("https");
}

} // namespace

class HttpDownloader::Private
{
public:
    explicit Private(HttpDownloader *q)
        : q(q)
    {
    }

    HttpDownloader *const q;
    QNetworkAccessManager manager;
    QNetworkReply *reply = nullptr;
    QFile *target = nullptr;
    QString targetName;
    bool downloaded = false;
    bool aborted = false;
    int authenticationCount = 0;
    int redirectCount = 0;
    // A login or certificate the user could not answer or refused: the reply
    // fails on its own once the handler returns, and then reports this instead.
    QString refusalText;
    bool loginCanceled = false;

    void beginTransfer(const QUrl &url);
    void dropTransfer();
    void disconnectReply();
    // Ends a running transfer with an error of this downloader's own.
    void failTransfer(const QString &text);
    bool writeToTarget(const char *data, qint64 length);
};

void HttpDownloader::Private::beginTransfer(const QUrl &url)
{
    authenticationCount = 0;
    refusalText.clear();
    loginCanceled = false;
    manager.setProxyFactory(q->proxyFactory() ? q->proxyFactory()->clone() : nullptr);

    if (targetName.isEmpty()) {
        auto temporary = new QTemporaryFile(q);
        temporary->open();
        target = temporary;
    } else {
        target = new QFile(targetName, q);
        target->open(QIODevice::ReadWrite | QIODevice::Truncate);
    }
    if (!target->isOpen()) {
        const QString errorText = target->errorString();
        const QString fileName = target->fileName();
        dropTransfer();
        q->setDownloadAborted(HttpDownloader::tr("Cannot download %1: Could not create %2: %3")
                                  .arg(Vireo::loggableUrl(q->url()), fileName, errorText));
        return;
    }

    QNetworkRequest request(url);
    // Redirects are this downloader's business: it checks where they lead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply = manager.get(request);
    connect(reply, &QIODevice::readyRead, q, &HttpDownloader::httpReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, q, &HttpDownloader::httpReadProgress);
    connect(reply, &QNetworkReply::finished, q, &HttpDownloader::httpReqFinished);
    connect(reply, &QNetworkReply::errorOccurred, q, &HttpDownloader::httpError);
}

void HttpDownloader::Private::disconnectReply()
{
    if (reply)
        QObject::disconnect(reply, nullptr, q, nullptr);
}

void HttpDownloader::Private::dropTransfer()
{
    if (reply) {
        disconnectReply();
        reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
    if (target) {
        target->close();
        target->deleteLater();
        target = nullptr;
    }
    // A redirect or a new attempt hashes and counts from zero.
    q->resetTransferState();
}

void HttpDownloader::Private::failTransfer(const QString &text)
{
    dropTransfer();
    q->onError();
    q->setDownloadAborted(text);
}

bool HttpDownloader::Private::writeToTarget(const char *data, qint64 length)
{
    while (length > 0) {
        const qint64 written = target->write(data, length);
        if (written <= 0)
            return false;
        data += written;
        length -= written;
    }
    return true;
}

HttpDownloader::HttpDownloader(QObject *parent)
    : FileDownloader(QStringLiteral("http"), parent)
    , d(new Private(this))
{
    connect(&d->manager, &QNetworkAccessManager::sslErrors, this, &HttpDownloader::onSslErrors);
    connect(&d->manager, &QNetworkAccessManager::authenticationRequired, this,
            &HttpDownloader::onAuthenticationRequired);
}

HttpDownloader::~HttpDownloader()
{
    d->disconnectReply();
    // Only a file this downloader wrote goes: a name that was merely set may
    // belong to someone else.
    if (isAutoRemoveDownloadedFile() && !d->targetName.isEmpty() && (d->downloaded || d->target))
        QFile::remove(d->targetName);
}

bool HttpDownloader::canDownload() const
{
    return true;
}

bool HttpDownloader::isDownloaded() const
{
    return d->downloaded;
}

QString HttpDownloader::downloadedFileName() const
{
    return d->targetName;
}

void HttpDownloader::setDownloadedFileName(const QString &name)
{
    d->targetName = name;
}

HttpDownloader *HttpDownloader::clone(QObject *parent) const
{
    return new HttpDownloader(parent);
}

void HttpDownloader::doDownload()
{
    if (d->downloaded || d->reply)
        return;
    d->redirectCount = 0;
    d->beginTransfer(url());
    if (!isSampleTimerActive())
        startSampleTimer();
}

void HttpDownloader::cancelDownload()
{
    if (!d->reply)
        return;
    d->aborted = true;
    d->reply->abort();
    httpDone(true);
}

void HttpDownloader::onSuccess()
{
    d->downloaded = true;
    d->targetName = d->target->fileName();
    if (auto temporary = qobject_cast<QTemporaryFile *>(d->target))
        temporary->setAutoRemove(false);
    delete d->target;
    d->target = nullptr;
    stopSampleTimer();
}

void HttpDownloader::onError()
{
    d->downloaded = false;
    d->targetName.clear();
    delete d->target;
    d->target = nullptr;
    stopSampleTimer();
}

void HttpDownloader::httpReadyRead()
{
    if (!d->reply || !d->target)
        return;
    char *buffer = sharedReadBuffer();
    while (d->reply && d->reply->bytesAvailable() > 0) {
        const qint64 read = d->reply->read(buffer, ReadBufferSize);
        if (read <= 0)
            break;
        if (!d->writeToTarget(buffer, read)) {
            const QString errorText = d->target->errorString();
            const QString fileName = d->target->fileName();
            d->failTransfer(tr("Cannot download %1: Writing to file '%2' failed: %3")
                                .arg(Vireo::loggableUrl(url()), fileName, errorText));
            return;
        }
        countSampleBytes(read);
        hashReceivedData(buffer, read);
    }
}

void HttpDownloader::httpReadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (d->reply && followRedirects()
        && d->reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().isValid()) {
        return;
    }
    setProgress(bytesReceived, bytesTotal);
    emit downloadProgress(progressFraction(bytesReceived, bytesTotal));
}

void HttpDownloader::httpError(QNetworkReply::NetworkError)
{
    if (!d->aborted)
        httpDone(true);
}

void HttpDownloader::httpDone(bool error)
{
    if (!error)
        return;
    QString errorText;
    if (d->reply) {
        // The network layer names the address as given, a password included.
        errorText = d->reply->errorString();
        for (const QUrl &address : { d->reply->url(), url() }) {
            if (!address.password().isEmpty())
                errorText.replace(address.toString(), Vireo::loggableUrl(address));
        }
        d->disconnectReply();
        d->reply->deleteLater();
        d->reply = nullptr;
        onError();
    }
    if (!d->refusalText.isEmpty() && !d->aborted) {
        const bool canceled = d->loginCanceled;
        setDownloadAborted(d->refusalText);
        d->refusalText.clear();
        d->loginCanceled = false;
        if (canceled)
            emit downloadCanceled();
        return;
    }
    if (d->aborted) {
        d->aborted = false;
        setDownloadCanceled();
    } else {
        setDownloadAborted(errorText);
    }
}

void HttpDownloader::httpReqFinished()
{
    if (d->aborted || !d->reply)
        return;

    const QUrl redirect = d->reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (followRedirects() && redirect.isValid()) {
        // A relative Location is relative to the address that sent it.
        const QUrl next = d->reply->url().resolved(redirect);
        if (!isAllowedRedirectScheme(next.scheme().toLower())) {
            d->failTransfer(tr("Cannot download %1: Redirect to an address of the scheme \"%2\" refused.")
                                .arg(Vireo::loggableUrl(url()), next.scheme()));
            return;
        }
        if (++d->redirectCount > MaximumRedirects) {
            d->failTransfer(tr("Cannot download %1: More than %2 redirects.")
                                .arg(Vireo::loggableUrl(url())).arg(MaximumRedirects));
            return;
        }
        d->dropTransfer();
        d->beginTransfer(next);
        return;
    }

    httpReadyRead();
    if (!d->reply)
        return;
    d->target->flush();
    QNetworkReply *reply = d->reply;
    d->disconnectReply();
    setDownloadCompleted();
    reply->deleteLater();
    d->reply = nullptr;
}

void HttpDownloader::onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (reply != d->reply)
        return;

    const QAuthenticator stored = FileDownloader::authenticator();
    const bool ownCredentials = credentialsBelongTo(url(), reply->url());
    const bool haveStored = ownCredentials && !(stored.user().isEmpty() && stored.password().isEmpty());

    if (d->authenticationCount == 0 && haveStored) {
        d->authenticationCount = 1;
        authenticator->setUser(stored.user());
        authenticator->setPassword(stored.password());
        return;
    }
    if (d->authenticationCount >= 2)
        return;
    d->authenticationCount = 2;

    if (!hasWidgets()) {
        d->refusalText = tr("Cannot download %1: The server asks for a user name and password (%2), "
                                 "which cannot be asked for without a graphical interface.")
                                  .arg(Vireo::loggableUrl(url()), authenticator->realm());
        return;
    }

    QPointer<HttpDownloader> self(this);
    QPointer<QNetworkReply> guardedReply(reply);
    AuthenticationDialog dialog;
    dialog.adjustSize();
    // The address that asks, which after a redirect is not the one the user gave.
    dialog.setSiteDescription(tr("%1 at %2").arg(authenticator->realm(), reply->url().host()));
    if (ownCredentials) {
        dialog.setUser(stored.user());
        dialog.setPassword(stored.password());
    }
    const int result = dialog.exec();
    if (!self || !guardedReply || guardedReply != d->reply)
        return;  // the transfer ended while the dialog was open

    if (result == QDialog::Accepted) {
        authenticator->setUser(dialog.user());
        authenticator->setPassword(dialog.password());
        QAuthenticator entered;
        entered.setUser(dialog.user());
        entered.setPassword(dialog.password());
        emit authenticatorChanged(entered);
        return;
    }
    d->refusalText = tr("Authentication request canceled.");
    d->loginCanceled = true;
}

void HttpDownloader::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    if (reply != d->reply)
        return;

    QStringList texts;
    for (const QSslError &error : errors)
        texts.append(error.errorString());
    const QString errorText = texts.join(QLatin1String(", "));
    qDebug() << "SSL errors of" << Vireo::loggableUrl(reply->url()) << ":" << errorText;

    if (ignoreSslErrors()) {
        reply->ignoreSslErrors();
        return;
    }

    const QString refused = tr("Cannot download %1: The secure connection failed: %2")
                                .arg(Vireo::loggableUrl(url()), errorText);
    if (!hasWidgets() || isScriptRun()) {
        d->refusalText = refused;
        return;
    }

    QPointer<HttpDownloader> self(this);
    QPointer<QNetworkReply> guardedReply(reply);
    QMessageBox box(Vireo::MessageBoxHandler::bestParentWidget());
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(tr("Secure Connection Failed"));
    box.setText(tr("There was an error during connection to: %1.").arg(Vireo::loggableUrl(reply->url())));
    box.setInformativeText(QString::fromLatin1("<ul><li>%1</li><li>%2</li></ul>")
        .arg(tr("This could be a problem with the server's configuration, or it could be someone trying to "
                "impersonate the server."),
             tr("If you have connected to this server successfully in the past or trust this server, the error "
                "may be temporary and you can try again.")));
    box.setDetailedText(errorText);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    // Accepting a certificate that does not verify must be a choice the user sees as one.
    box.button(QMessageBox::Yes)->setText(tr("Accept the certificate and continue"));
    box.setDefaultButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (!self || !guardedReply || guardedReply != d->reply)
        return;

    if (answer == QMessageBox::Yes) {
        reply->ignoreSslErrors(errors);
        return;
    }
    d->refusalText = refused;
}

} // namespace WrenUpdater
