/*
 * Streams one network address into a named or temporary file and reports how it ended through the
 * base class. A transfer starts in doDownload, which lets beginTransfer open the target and send
 * the request; the reply's signals then drive reading, limits, redirects and the end. The current
 * reply and target are the shared state: a set reply means a transfer is running, and handlers
 * return early once it is gone. Failures found here go through failTransfer, those of the network
 * layer through httpError to httpDone. Login and certificate handlers can open a dialog with its
 * own event loop, so they check afterwards that the transfer still exists.
 */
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
#include <QTimer>

#include <memory>

namespace WrenUpdater {

namespace {

// One read takes at most 16384 bytes, so the reply buffer below comes to 65536 bytes, four full
// reads.
constexpr int ReadBufferSize = 16384;
// What the network layer may hold of a reply before this downloader has read
// it: the transfer waits for us, and memory does not grow with the file.
constexpr qint64 ReplyBufferSize = 4 * ReadBufferSize;

// One block for every HTTP downloader: they all run on the GUI thread.
char *sharedReadBuffer()
{
    // The next read by any downloader overwrites the block, so its bytes must be written and
    // hashed before control returns to the event loop.
    static QByteArray buffer(ReadBufferSize, Qt::Uninitialized);
    return buffer.data();
}

// Widgets need a QApplication; under a plain QCoreApplication, or with no application object, the
// cast gives null and the handlers refuse instead of opening a dialog.
bool hasWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

bool isScriptRun()
{
    // The match is on a whole argument and is case-sensitive, so "--script" counts but
    // "--script=x" does not.
    const QStringList arguments = QCoreApplication::arguments();
    return arguments.contains(QLatin1String("--script")) || arguments.contains(QLatin1String("Script"));
}

// Expects the scheme in lower case. A server can therefore not redirect the transfer to a "file"
// address, for example.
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
    // The step up works in one direction only, so a login stored for https is not sent over plain
    // http. Ports are not compared here, since the two schemes have different defaults.
    return storedScheme == QLatin1String("http") && askingScheme == QLatin1String("https");
}

} // namespace

// State of the downloader that lasts from one signal to the next, with the steps that begin and
// tear down a transfer.
class HttpDownloader::Private
{
public:
    explicit Private(HttpDownloader *q)
        : q(q)
    {
    }

    HttpDownloader *const q;
    // The manager of the job this downloader works for, or one of its own.
    QPointer<QNetworkAccessManager> sharedManager;
    std::unique_ptr<QNetworkAccessManager> ownManager;
    // The manager whose signals currently reach q, kept so that manager() connects once and can
    // disconnect when another takes over.
    QPointer<QNetworkAccessManager> connectedManager;
    // Set exactly while a transfer is running; doDownload and cancelDownload decide by it, and the
    // handlers compare it to the reply they are called for.
    QPointer<QNetworkReply> reply;
    // Set only while a file is being written. It is a child of q, but onSuccess and onError delete
    // it earlier.
    QFile *target = nullptr;
    // Empty asks for a temporary file. After success it holds the path actually written, and
    // onError clears it.
    QString targetName;
    bool downloaded = false;
    // Raised by cancelDownload alone, so that the signals abort() sends are ignored; httpDone
    // lowers it again.
    bool aborted = false;
    // 0 means no login was tried, 1 that the stored one was sent, 2 that the user's turn is used
    // up.
    int authenticationCount = 0;
    // Counts over the whole chain, so doDownload resets it and beginTransfer, which runs for each
    // hop, must not.
    int redirectCount = 0;
    qint64 written = 0;
    // Bytes since the stall timer last started.
    qint64 stallBytes = 0;
    QTimer stallTimer;
    // A login was answered or a certificate accepted in this transfer: what
    // the manager keeps of it must not serve the next one.
    bool forgetAfterTransfer = false;
    // A login or certificate the user could not answer or refused: the reply
    // fails on its own once the handler returns, and then reports this instead.
    QString refusalText;
    // Tells a dismissed login dialog from other refusals, because httpDone then emits
    // downloadCanceled as well.
    bool loginCanceled = false;

    QNetworkAccessManager *manager();
    void restartStallTimer();
    void countForStall(qint64 bytes);
    void forgetSessionIfNeeded();
    void beginTransfer(const QUrl &url);
    void dropTransfer();
    void disconnectReply();
    // Ends a running transfer with an error of this downloader's own.
    void failTransfer(const QString &text);
    bool writeToTarget(const char *data, qint64 length);
};

// Picks the shared manager while it exists and otherwise creates an own one on first need. The
// signals are moved only when the choice changes; connecting on each call would run the handlers
// several times per request.
QNetworkAccessManager *HttpDownloader::Private::manager()
{
    QNetworkAccessManager *current = sharedManager;
    if (!current) {
        if (!ownManager)
            ownManager = std::make_unique<QNetworkAccessManager>();
        current = ownManager.get();
    }
    if (connectedManager != current) {
        if (connectedManager)
            QObject::disconnect(connectedManager, nullptr, q, nullptr);
        // These signals come from the manager, not the reply, so a shared manager also delivers
        // those of other downloaders' replies. The handlers therefore compare the reply first.
        connect(current, &QNetworkAccessManager::sslErrors, q, &HttpDownloader::onSslErrors);
        connect(current, &QNetworkAccessManager::authenticationRequired, q, &HttpDownloader::onAuthenticationRequired);
        connectedManager = current;
    }
    return current;
}

void HttpDownloader::Private::restartStallTimer()
{
    stallBytes = 0;
    stallTimer.start(q->stallTimeout());
}

// A slow trickle must not keep a transfer alive: the timer restarts only after StallMinimumBytes
// have arrived, so fewer than that within one stallTimeout() ends in httpStalled.
void HttpDownloader::Private::countForStall(qint64 bytes)
{
    stallBytes += bytes;
    if (stallBytes >= StallMinimumBytes)
        restartStallTimer();
}

void HttpDownloader::Private::forgetSessionIfNeeded()
{
    if (!forgetAfterTransfer)
        return;
    forgetAfterTransfer = false;
    // Connections that took an accepted certificate and logins the manager
    // cached go, so the next transfer is checked and asked as if it were the first.
    if (connectedManager)
        connectedManager->clearAccessCache();
}

// Runs for the first address and again for each redirect. The caller must have dropped the
// previous transfer, since reply and target are simply overwritten here.
void HttpDownloader::Private::beginTransfer(const QUrl &url)
{
    authenticationCount = 0;
    refusalText.clear();
    loginCanceled = false;
    written = 0;
    QNetworkAccessManager *network = manager();
    // The manager takes ownership of the factory it gets, so it is handed a clone. Null removes
    // one that an earlier transfer set on a shared manager.
    network->setProxyFactory(q->proxyFactory() ? q->proxyFactory()->clone() : nullptr);

    if (targetName.isEmpty()) {
        auto temporary = new QTemporaryFile(q);
        temporary->open();
        target = temporary;
    } else {
        target = new QFile(targetName, q);
        target->open(QIODevice::ReadWrite | QIODevice::Truncate);
    }
    if (!target->isOpen()) {
        // Both texts are copied first because dropTransfer closes the target and sets it to null.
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
    reply = network->get(request);
    reply->setReadBufferSize(ReplyBufferSize);
    connect(reply, &QIODevice::readyRead, q, &HttpDownloader::httpReadyRead);
    connect(reply, &QNetworkReply::metaDataChanged, q, &HttpDownloader::httpMetaDataChanged);
    connect(reply, &QNetworkReply::downloadProgress, q, &HttpDownloader::httpReadProgress);
    connect(reply, &QNetworkReply::finished, q, &HttpDownloader::httpReqFinished);
    connect(reply, &QNetworkReply::errorOccurred, q, &HttpDownloader::httpError);
    restartStallTimer();
}

void HttpDownloader::Private::disconnectReply()
{
    if (reply)
        QObject::disconnect(reply, nullptr, q, nullptr);
}

// Tears down reply and target without reporting anything, so it serves redirects as well as
// failures. A temporary target disappears with its object; a named file stays and is truncated by
// the next beginTransfer.
void HttpDownloader::Private::dropTransfer()
{
    stallTimer.stop();
    if (reply) {
        // Disconnecting must come first: abort() emits the error and finished signals at once, and
        // httpError would report a failure in the middle of the teardown.
        disconnectReply();
        reply->abort();
        // This can run inside a signal of the same reply, so the reply may be deleted only once
        // control is back in the event loop.
        reply->deleteLater();
        reply = nullptr;
    }
    if (target) {
        target->close();
        target->deleteLater();
        target = nullptr;
    }
    forgetSessionIfNeeded();
    // A redirect or a new attempt hashes and counts from zero.
    q->resetTransferState();
}

// The text is passed on last, when reply, target and timer are already gone, so whoever receives
// it finds no half-ended transfer.
void HttpDownloader::Private::failTransfer(const QString &text)
{
    dropTransfer();
    q->onError();
    q->setDownloadAborted(text);
}

bool HttpDownloader::Private::writeToTarget(const char *data, qint64 length)
{
    while (length > 0) {
        // A write may take only part of the block, so the rest is offered again. This local
        // variable hides the field of the same name, which httpReadyRead updates.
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
    // The timer fires once per start; restartStallTimer begins each new interval.
    d->stallTimer.setSingleShot(true);
    connect(&d->stallTimer, &QTimer::timeout, this, &HttpDownloader::httpStalled);
}

HttpDownloader::~HttpDownloader()
{
    // Replies of an own manager go away with it. The reply is disconnected so that no signal
    // reaches an object being destroyed.
    if (d->reply) {
        d->disconnectReply();
        // A shared manager outlives this downloader; its reply must not.
        if (d->sharedManager) {
            d->reply->abort();
            d->reply->deleteLater();
        }
    }
    d->forgetSessionIfNeeded();
    // Only a file this downloader wrote goes: a name that was merely set may
    // belong to someone else.
    if (isAutoRemoveDownloadedFile() && !d->targetName.isEmpty() && (d->downloaded || d->target))
        QFile::remove(d->targetName);
}

void HttpDownloader::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    // Takes effect with the next beginTransfer; a running transfer stays with its manager. Null
    // returns to an own one.
    d->sharedManager = manager;
}

bool HttpDownloader::canDownload() const
{
    // No test of the address happens here; an unreachable one shows up as an error of the
    // transfer.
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
    // The copy is a fresh downloader: neither the file name nor the shared manager set here is
    // carried over.
    return new HttpDownloader(parent);
}

void HttpDownloader::doDownload()
{
    // A second call during a transfer or after a finished one does nothing.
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
    // The flag must be set before abort(), whose signals arrive during the call. httpError and
    // httpReqFinished then return, and the explicit httpDone below reports the cancellation once.
    d->aborted = true;
    d->reply->abort();
    httpDone(true);
}

void HttpDownloader::onSuccess()
{
    d->stallTimer.stop();
    d->downloaded = true;
    // For a temporary file this is where its generated name becomes known to downloadedFileName()
    // and to the destructor.
    d->targetName = d->target->fileName();
    if (auto temporary = qobject_cast<QTemporaryFile *>(d->target))
        temporary->setAutoRemove(false);
    delete d->target;
    d->target = nullptr;
    stopSampleTimer();
}

void HttpDownloader::onError()
{
    d->stallTimer.stop();
    d->downloaded = false;
    // With the name gone the destructor has nothing to remove, and a later attempt writes to a
    // temporary file unless a name is set again.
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
    // The reply is checked on each round because handling a block can end the transfer.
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
        d->countForStall(read);
        d->written += read;
        // Checked on the bytes really received, since the announced length may be missing or
        // wrong.
        if (exceedsMaximumSize(d->written)) {
            d->failTransfer(tooLargeText());
            return;
        }
    }
}

void HttpDownloader::httpMetaDataChanged()
{
    if (!d->reply)
        return;
    // Arriving headers count as a sign of life and give the body a full interval of its own.
    d->restartStallTimer();
    // A redirect's own length says nothing about the file.
    if (followRedirects() && d->reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().isValid())
        return;
    bool known = false;
    const qint64 length = d->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // An announced length over the limit ends the transfer before the body is fetched. Without a
    // usable header known stays false, and httpReadyRead enforces the limit.
    if (known && exceedsMaximumSize(length))
        d->failTransfer(tooLargeText());
}

void HttpDownloader::httpStalled()
{
    if (!d->reply)
        return;
    // Three significant digits: 30000 ms becomes "30" and 2500 ms becomes "2.5".
    const QString seconds = QString::number(stallTimeout() / 1000.0, 'g', 3);
    const QString address = Vireo::loggableUrl(url());
    d->failTransfer(d->stallBytes == 0
        ? tr("Cannot download %1: No data arrived for %2 seconds.").arg(address, seconds)
        : tr("Cannot download %1: Only %2 bytes arrived in %3 seconds.").arg(address).arg(d->stallBytes).arg(seconds));
}

void HttpDownloader::httpReadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (d->reply && followRedirects()
        && d->reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().isValid()) {
        // The body of a redirect is not the file, so its bytes must not move the progress.
        return;
    }
    setProgress(bytesReceived, bytesTotal);
    emit downloadProgress(progressFraction(bytesReceived, bytesTotal));
}

void HttpDownloader::httpError(QNetworkReply::NetworkError)
{
    // During a cancellation cancelDownload calls httpDone itself; a second call from here would
    // report the end twice.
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
        // After a redirect the reply's address differs from the configured one, and the message is
        // searched for both.
        for (const QUrl &address : { d->reply->url(), url() }) {
            if (!address.password().isEmpty())
                errorText.replace(address.toString(), Vireo::loggableUrl(address));
        }
        // A finished signal usually follows an error; disconnecting keeps this reply from being
        // handled a second time.
        d->disconnectReply();
        d->reply->deleteLater();
        d->reply = nullptr;
        onError();
    }
    d->forgetSessionIfNeeded();
    // A refusal explains the failure better than the network layer's own text. A cancellation by
    // the caller takes precedence over it.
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
    // A cancelled reply is finished too, but it must not count as a completed file.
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
        // Counting before comparing lets the tenth redirect through and fails on the eleventh.
        if (++d->redirectCount > MaximumRedirects) {
            d->failTransfer(tr("Cannot download %1: More than %2 redirects.")
                                .arg(Vireo::loggableUrl(url())).arg(MaximumRedirects));
            return;
        }
        // Whatever the redirect's body wrote, hashed and counted must go before the next address
        // starts, or it would mix with the real file.
        d->dropTransfer();
        d->beginTransfer(next);
        return;
    }

    // Data may still be waiting when the reply finishes. Reading it can fail the transfer, which
    // has then been reported and has cleared the reply.
    httpReadyRead();
    if (!d->reply)
        return;
    d->stallTimer.stop();
    d->target->flush();
    QNetworkReply *reply = d->reply;
    d->disconnectReply();
    // Done before completion is announced, so a transfer started in response does not reuse this
    // one's login or certificate.
    d->forgetSessionIfNeeded();
    setDownloadCompleted();
    reply->deleteLater();
    d->reply = nullptr;
}

// Called again each time the server rejects a login: first the stored credentials are sent, then
// the dialog is shown once. After that the authenticator is left unfilled, and the reply fails
// with the network layer's error.
void HttpDownloader::onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (reply != d->reply)
        return;

    const QAuthenticator stored = FileDownloader::authenticator();
    const bool ownCredentials = credentialsBelongTo(url(), reply->url());
    // A user name or a password alone is enough; after a redirect to another host the stored login
    // counts as absent.
    const bool haveStored = ownCredentials && !(stored.user().isEmpty() && stored.password().isEmpty());

    d->forgetAfterTransfer = true;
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

    // exec() runs an event loop in which this object or the reply can be destroyed. self is tested
    // first because d goes away with this object.
    QPointer<HttpDownloader> self(this);
    QPointer<QNetworkReply> guardedReply(reply);
    AuthenticationDialog dialog;
    dialog.adjustSize();
    // The address that asks, which after a redirect is not the one the user gave.
    dialog.setSiteDescription(tr("%1 at %2").arg(authenticator->realm(), reply->url().host()));
    // The fields are filled in only for the address the login belongs to, so a host reached by
    // redirect is not offered it.
    if (ownCredentials) {
        dialog.setUser(stored.user());
        dialog.setPassword(stored.password());
    }
    // The user's time to answer is no stall of the server.
    d->stallTimer.stop();
    const int result = dialog.exec();
    if (!self || !guardedReply || guardedReply != d->reply)
        return;  // the transfer ended while the dialog was open
    d->restartStallTimer();

    if (result == QDialog::Accepted) {
        authenticator->setUser(dialog.user());
        authenticator->setPassword(dialog.password());
        QAuthenticator entered;
        entered.setUser(dialog.user());
        entered.setPassword(dialog.password());
        emit authenticatorChanged(entered);
        return;
    }
    // Nothing is reported yet: the unanswered request makes the reply fail, and httpDone then uses
    // this text.
    d->refusalText = tr("Authentication request canceled.");
    d->loginCanceled = true;
}

// Returning without ignoreSslErrors() makes the connection fail, so each refusal only stores its
// text for httpDone.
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
    d->stallTimer.stop();
    const int answer = box.exec();
    if (!self || !guardedReply || guardedReply != d->reply)
        return;
    d->restartStallTimer();

    if (answer == QMessageBox::Yes) {
        d->forgetAfterTransfer = true;
        // Only the errors the user was shown are accepted; a different one in this transfer still
        // fails.
        reply->ignoreSslErrors(errors);
        return;
    }
    d->refusalText = refused;
}

} // namespace WrenUpdater
