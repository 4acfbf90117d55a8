/*
 * Exercises HttpDownloader against local HTTP, HTTPS and FTP servers and checks how each transfer
 * ends, what it writes, which hash it reports and which dialogs it opens. The servers and their
 * content are set up once and shared by all tests. A test typically creates a downloader, attaches
 * a DownloadWaiter before calling download(), and queues answers in a DialogAnswerer if a login or
 * certificate dialog is expected. Request logs are not cleared between tests, so a test that
 * depends on them clears them itself or relies on its place in the order.
 */
#include "dialoganswerer.h"
#include "downloadwaiter.h"
#include "filedownloaderfactory.h"
#include "httpdownloader.h"
#include "testcertificate.h"
#include "testfilecontent.h"
#include "testftpserver.h"
#include "testhttpserver.h"

#include <QCryptographicHash>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QNetworkAccessManager>
#include <QtTest>

using WrenUpdater::FileDownloader;
using WrenUpdater::HttpDownloader;

namespace {

// Builds the same bytes on every run: position i holds the letter at 7 * i modulo 26, which gives
// a, h, o, v, c and so on. As 7 and 26 have no common factor, all 26 letters occur before the
// pattern repeats, and a block shifted by anything but a multiple of 26 no longer matches.
QByteArray payload(int size)
{
    QByteArray data;
    data.reserve(size);
    for (int i = 0; i < size; ++i)
        data.append(char('a' + (i * 7) % 26));
    return data;
}

QAuthenticator credentials(const QString &user, const QString &password)
{
    QAuthenticator authenticator;
    authenticator.setUser(user);
    authenticator.setPassword(password);
    return authenticator;
}

// Used both to click the button and to look for it in the recorded dialog text, so it must match
// the label exactly.
const QString AcceptCertificate = QStringLiteral("Accept the certificate and continue");

} // namespace

// QtTest runs the private slots in the order of their declaration. There is no init() here: what a
// test leaves in a server log or in the temporary folder is still there for the next one.
class tst_HttpDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Has to stay ahead of the other tests that fetch /file.bin: it expects exactly one request
    // for that path and does not clear the log before counting.
    void downloadsIntoTemporaryFile();
    void namedTargetAndAutoRemove_data();
    void namedTargetAndAutoRemove();
    void redirects_data();
    void redirects();
    void redirectBodyWhenNotFollowing();
    void errorStatusFails();
    void unwritableTargetFails();
    void storedCredentials();
    void dialogAfterRefusedCredentials();
    void dialogWithoutStoredCredentials();
    void canceledDialog();
    void thirdRequestGetsNoAnswer();
    void credentialsStayWithTheirHost();
    void cancelSilentDownload();
    void cancelDuringBody();
    void cancelWithoutTransferChangesNothing();
    void certificateRefused();
    void certificateAcceptedOncePerTransfer();
    void ignoreSslErrorsSwitch();
    void sharedManagerAsksForEachCertificate();
    void sharedManagerKeepsLoginOrder();
    void stallLimitWaitsForTheUser();
    void ftpDownload();

private:
    std::unique_ptr<HttpDownloader> newDownloader(const QUrl &url, bool followRedirects = true);

    // Holds the certificate, the FTP root and the named targets, and is deleted together with the
    // test object.
    QTemporaryDir m_dir;
    TestHttpServer m_http;
    // Runs on the same address as m_http but on another port, which is enough to make it a
    // different server for stored logins.
    TestHttpServer m_other;
    TestHttpServer m_https;
    TestFtpServer m_ftp;
    QByteArray m_content;
};

void tst_HttpDownloader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_content = payload(100000);
    m_http.addFile(QStringLiteral("/file.bin"), m_content);
    // Resolved against /dir/relative, the target becomes /file.bin.
    m_http.addRedirect(QStringLiteral("/dir/relative"), QStringLiteral("../file.bin"), 301);
    // The chain takes three redirects: /chain1 to /chain2, on to /absolute, and from there to
    // /file.bin. The codes 307 and 308 are covered on the way.
    m_http.addRedirect(QStringLiteral("/chain1"), QStringLiteral("/chain2"), 307);
    m_http.addRedirect(QStringLiteral("/chain2"), QStringLiteral("/absolute"), 308);
    m_http.addRedirect(QStringLiteral("/loop"), QStringLiteral("/loop"));
    // A server must not be able to turn a download into a read of a local file, whatever that file
    // holds. The redirects test expects the scheme to be refused.
    m_http.addRedirect(QStringLiteral("/toFile"), QStringLiteral("file:///etc/passwd"));
    m_http.addLogin(QStringLiteral("/private/"), QStringLiteral("Private Area"), QStringLiteral("anna"),
                    QStringLiteral("s3cret"));
    m_http.addFile(QStringLiteral("/private/file.bin"), m_content);
    m_http.addSilent(QStringLiteral("/silent"));
    m_http.addSlowBody(QStringLiteral("/slow"), 50 * 1024 * 1024);
    QVERIFY(m_http.start());
    // Has to come after start(), because the absolute address contains the port the server listens
    // on.
    m_http.addRedirect(QStringLiteral("/absolute"), m_http.url(QStringLiteral("/file.bin")).toString());

    // The login covers every path and uses the same name and password as /private/ on m_http.
    // Credentials passed on by mistake would therefore be accepted, and
    // credentialsStayWithTheirHost would notice it by a completed download.
    m_other.addLogin(QStringLiteral("/"), QStringLiteral("Elsewhere"), QStringLiteral("anna"),
                     QStringLiteral("s3cret"));
    m_other.addFile(QStringLiteral("/file.bin"), m_content);
    QVERIFY(m_other.start());
    // Needs the port of m_other, so m_other has to be running by now.
    m_http.addRedirect(QStringLiteral("/private/away"), m_other.url(QStringLiteral("/file.bin")).toString());
    m_http.addRedirect(QStringLiteral("/private/here"), QStringLiteral("/private/file.bin"));

    const TestCertificate certificate = TestCertificate::create(m_dir.path());
    QVERIFY(certificate.isValid());
    m_https.addFile(QStringLiteral("/file.bin"), m_content);
    QVERIFY(m_https.startTls(certificate.certificate, certificate.key));

    QDir().mkpath(m_dir.filePath(QStringLiteral("ftp")));
    QFile ftpFile(m_dir.filePath(QStringLiteral("ftp/file.bin")));
    QVERIFY(ftpFile.open(QIODevice::WriteOnly));
    ftpFile.write(m_content);
    // Closing writes out the buffered data; before that, the FTP server could read a shorter file.
    ftpFile.close();
    // When a check in initTestCase() fails, QtTest runs none of the test functions, so a missing
    // FTP module stops the whole class and not just ftpDownload.
    QVERIFY2(TestFtpServer::isAvailable(), "python3-pyftpdlib is missing: scripts/setup-deps.sh installs it");
    QVERIFY2(m_ftp.start(m_dir.filePath(QStringLiteral("ftp"))), qPrintable(m_ftp.errorString()));
}

void tst_HttpDownloader::cleanupTestCase()
{
    m_ftp.stop();
    m_http.close();
    m_other.close();
    m_https.close();
}

// Each call gives a fresh downloader without a target name, so the result goes to a temporary file
// unless the test sets a name.
std::unique_ptr<HttpDownloader> tst_HttpDownloader::newDownloader(const QUrl &url, bool followRedirects)
{
    auto downloader = std::make_unique<HttpDownloader>();
    downloader->setUrl(url);
    downloader->setFollowRedirects(followRedirects);
    return downloader;
}

void tst_HttpDownloader::downloadsIntoTemporaryFile()
{
    // Declared outside the block, because the file has to be looked for after the downloader has
    // been destroyed.
    QString fileName;
    {
        auto downloader = newDownloader(m_http.url(QStringLiteral("/file.bin")));
        DownloadWaiter waiter(downloader.get());
        // The signal is overloaded; QOverload picks the variant that reports a fraction from 0 to
        // 1.
        QSignalSpy fractions(downloader.get(), QOverload<double>::of(&FileDownloader::downloadProgress));
        downloader->download();
        QCOMPARE(waiter.wait(), DownloadWaiter::Completed);
        // The full list of events is compared, so an additional abort or cancel signal would fail
        // the test even though the download completed.
        QCOMPARE(waiter.events(), QStringList{ QStringLiteral("completed") });
        QVERIFY(downloader->isDownloaded());
        fileName = downloader->downloadedFileName();
        QCOMPARE(TestSupport::fileContent(fileName), m_content);
        QCOMPARE(downloader->sha1Sum(), QCryptographicHash::hash(m_content, QCryptographicHash::Sha1));
        QVERIFY(!fractions.isEmpty());
        QCOMPARE(fractions.last().first().toDouble(), 1.0);

        // A finished downloader does not start again.
        downloader->download();
        // The waiter has already recorded its end, so this result alone proves little. The 100 ms
        // give a second transfer time to show up in the request count that follows.
        QCOMPARE(waiter.wait(100), DownloadWaiter::Completed);
        QCOMPARE(m_http.requestsFor(QStringLiteral("/file.bin")).size(), 1);
        m_http.clearRequests();
    }
    QVERIFY2(!QFile::exists(fileName), "auto remove deletes the temporary file with the downloader");
}

void tst_HttpDownloader::namedTargetAndAutoRemove_data()
{
    QTest::addColumn<bool>("autoRemove");
    QTest::newRow("kept") << false;
    QTest::newRow("removed") << true;
}

void tst_HttpDownloader::namedTargetAndAutoRemove()
{
    QFETCH(bool, autoRemove);
    // The bool is formatted as a number, giving named-0.bin and named-1.bin, so neither row can
    // find the file of the other.
    const QString target = m_dir.filePath(QStringLiteral("named-%1.bin").arg(autoRemove));
    {
        auto downloader = newDownloader(m_http.url(QStringLiteral("/file.bin")));
        downloader->setDownloadedFileName(target);
        downloader->setAutoRemoveDownloadedFile(autoRemove);
        DownloadWaiter waiter(downloader.get());
        downloader->download();
        QCOMPARE(waiter.wait(), DownloadWaiter::Completed);
        QCOMPARE(downloader->downloadedFileName(), target);
        QCOMPARE(TestSupport::fileContent(target), m_content);
    }
    // The file is checked after the block because removal happens when the downloader is
    // destroyed, not when the transfer ends.
    QCOMPARE(QFile::exists(target), !autoRemove);

    // A name that was only set, never written, is not removed.
    QFile other(m_dir.filePath(QStringLiteral("untouched.bin")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("keep me");
    other.close();
    {
        auto downloader = newDownloader(m_http.url(QStringLiteral("/file.bin")));
        // download() is never called. Auto remove is on by default, as the first test shows, so
        // the destructor has to tell a name that was merely set from a file it has written.
        downloader->setDownloadedFileName(other.fileName());
    }
    QVERIFY(QFile::exists(other.fileName()));
}

void tst_HttpDownloader::redirects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("absolute") << "/absolute" << true << QString();
    QTest::newRow("relative") << "/dir/relative" << true << QString();
    QTest::newRow("chain of three") << "/chain1" << true << QString();
    // A redirect that leads back to itself ends at a fixed limit and not by a timeout.
    QTest::newRow("loop") << "/loop" << false << QStringLiteral("More than 10 redirects");
    QTest::newRow("to a local file") << "/toFile" << false << QStringLiteral("scheme \"file\" refused");
}

void tst_HttpDownloader::redirects()
{
    QFETCH(QString, path);
    QFETCH(bool, succeeds);
    QFETCH(QString, errorPart);

    auto downloader = newDownloader(m_http.url(path));
    DownloadWaiter waiter(downloader.get());
    downloader->download();
    // wait() returns how the transfer ended, and each row then checks its own side: content and
    // hash for a success, error text and an empty file name for a failure.
    const DownloadWaiter::End end = waiter.wait();
    if (succeeds) {
        QCOMPARE(end, DownloadWaiter::Completed);
        QCOMPARE(TestSupport::fileContent(downloader->downloadedFileName()), m_content);
        // The bodies of the redirect responses are neither in the file nor in the hash.
        QCOMPARE(downloader->sha1Sum(), QCryptographicHash::hash(m_content, QCryptographicHash::Sha1));
    } else {
        QCOMPARE(end, DownloadWaiter::Aborted);
        QVERIFY2(waiter.abortText().contains(errorPart), qPrintable(waiter.abortText()));
        QVERIFY(!downloader->isDownloaded());
        QVERIFY(downloader->downloadedFileName().isEmpty());
    }
    // Either way there is exactly one closing event. Only a canceled login dialog produces two,
    // see canceledDialog.
    QCOMPARE(waiter.events().size(), 1);
}

void tst_HttpDownloader::redirectBodyWhenNotFollowing()
{
    auto downloader = newDownloader(m_http.url(QStringLiteral("/absolute")), false);
    DownloadWaiter waiter(downloader.get());
    downloader->download();
    // With following switched off, the redirect response counts as the result, and its short HTML
    // body is what ends up in the file.
    QCOMPARE(waiter.wait(), DownloadWaiter::Completed);
    QVERIFY(TestSupport::fileContent(downloader->downloadedFileName()).startsWith("<html>moved to "));
}

void tst_HttpDownloader::errorStatusFails()
{
    const QString target = m_dir.filePath(QStringLiteral("missing.bin"));
    auto downloader = newDownloader(m_http.url(QStringLiteral("/missing.bin")));
    downloader->setDownloadedFileName(target);
    DownloadWaiter waiter(downloader.get());
    QSignalSpy status(downloader.get(), &FileDownloader::downloadStatus);
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Aborted);
    QVERIFY2(waiter.abortText().contains(QLatin1String("Not Found")), qPrintable(waiter.abortText()));
    QCOMPARE(downloader->errorString(), waiter.abortText());
    // A target name was set above, but after a failure the downloader gives it up, so an empty
    // name means that there is no usable file.
    QVERIFY(downloader->downloadedFileName().isEmpty());
    QVERIFY(!downloader->isDownloaded());
    bool statusSaysIt = false;
    // Searches all status messages, since the error text need not be the last one sent.
    for (const QList<QVariant> &arguments : status)
        statusSaysIt = statusSaysIt || arguments.first().toString() == waiter.abortText();
    QVERIFY(statusSaysIt);

    // A password in the address does not end up in the error text.
    QUrl withPassword = m_http.url(QStringLiteral("/missing.bin"));
    // The name and password are put into the address itself here, and not set through
    // setAuthenticator().
    withPassword.setUserName(QStringLiteral("anna"));
    withPassword.setPassword(QStringLiteral("pass-in-url"));
    auto withCredentials = newDownloader(withPassword);
    DownloadWaiter credentialsWaiter(withCredentials.get());
    withCredentials->download();
    QCOMPARE(credentialsWaiter.wait(), DownloadWaiter::Aborted);
    QVERIFY2(!credentialsWaiter.abortText().contains(QLatin1String("pass-in-url")), qPrintable(credentialsWaiter.abortText()));

    // A failed downloader may start again, and then succeeds.
    downloader->setUrl(m_http.url(QStringLiteral("/file.bin")));
    // Needs a new waiter: the first one already holds the abort of the failed transfer.
    DownloadWaiter second(downloader.get());
    downloader->download();
    QCOMPARE(second.wait(), DownloadWaiter::Completed);
}

void tst_HttpDownloader::unwritableTargetFails()
{
    auto downloader = newDownloader(m_http.url(QStringLiteral("/file.bin")));
    // The downloader does not create missing folders. The transfer has to end with an abort that
    // names the address and the reason, and the rest of the text is left open because it comes
    // from the system.
    downloader->setDownloadedFileName(m_dir.filePath(QStringLiteral("no/such/folder/file.bin")));
    DownloadWaiter waiter(downloader.get());
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Aborted);
    QVERIFY2(waiter.abortText().startsWith(QStringLiteral("Cannot download %1: Could not create ")
                                               .arg(m_http.url(QStringLiteral("/file.bin")).toString())),
             qPrintable(waiter.abortText()));
}

void tst_HttpDownloader::storedCredentials()
{
    m_http.clearRequests();
    auto downloader = newDownloader(m_http.url(QStringLiteral("/private/file.bin")));
    downloader->setAuthenticator(credentials(QStringLiteral("anna"), QStringLiteral("s3cret")));
    DownloadWaiter waiter(downloader.get());
    // No answer is queued. The object is here to count: a count of 0 shows that the stored login
    // was enough.
    DialogAnswerer dialogs;
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(TestSupport::fileContent(downloader->downloadedFileName()), m_content);
    QCOMPARE(dialogs.dialogsSeen(), 0);

    // A redirect on the same server keeps them.
    auto redirected = newDownloader(m_http.url(QStringLiteral("/private/here")));
    redirected->setAuthenticator(credentials(QStringLiteral("anna"), QStringLiteral("s3cret")));
    DownloadWaiter redirectedWaiter(redirected.get());
    redirected->download();
    QCOMPARE(redirectedWaiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(dialogs.dialogsSeen(), 0);
}

void tst_HttpDownloader::dialogAfterRefusedCredentials()
{
    auto downloader = newDownloader(m_http.url(QStringLiteral("/private/file.bin")));
    downloader->setAuthenticator(credentials(QStringLiteral("anna"), QStringLiteral("wrong")));
    // Collects what the downloader reports through authenticatorChanged. The signal is the only
    // way the typed login reaches the caller, as the last check shows.
    QList<QAuthenticator> changed;
    connect(downloader.get(), &FileDownloader::authenticatorChanged, this,
            [&changed](const QAuthenticator &authenticator) { changed.append(authenticator); });
    DownloadWaiter waiter(downloader.get());
    DialogAnswerer dialogs;
    dialogs.addAction(DialogAnswerer::fillLogin(QStringLiteral("anna"), QStringLiteral("s3cret")));
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Completed);
    // The stored login is tried first and refused; only then does the dialog open, and only once.
    QCOMPARE(dialogs.dialogsSeen(), 1);
    const QString shown = dialogs.texts().value(0);
    QVERIFY2(shown.contains(QLatin1String("Http authentication required")), qPrintable(shown));
    QVERIFY2(shown.contains(QLatin1String("Private Area at 127.0.0.1")), qPrintable(shown));
    // The name of the refused login is offered again in the dialog, so the user has to correct
    // just the password.
    QVERIFY2(shown.contains(QLatin1String("userEdit=anna")), qPrintable(shown));
    QCOMPARE(changed.size(), 1);
    const QAuthenticator entered = changed.first();
    QCOMPARE(entered.user(), QStringLiteral("anna"));
    QCOMPARE(entered.password(), QStringLiteral("s3cret"));
    // The stored authenticator is the caller's to change.
    QCOMPARE(downloader->authenticator().password(), QStringLiteral("wrong"));
}

// With nothing stored, the very first login request of the server opens the dialog.
void tst_HttpDownloader::dialogWithoutStoredCredentials()
{
    auto downloader = newDownloader(m_http.url(QStringLiteral("/private/file.bin")));
    DownloadWaiter waiter(downloader.get());
    DialogAnswerer dialogs;
    dialogs.addAction(DialogAnswerer::fillLogin(QStringLiteral("anna"), QStringLiteral("s3cret")));
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(dialogs.dialogsSeen(), 1);
}

void tst_HttpDownloader::canceledDialog()
{
    auto downloader = newDownloader(m_http.url(QStringLiteral("/private/file.bin")));
    downloader->setAuthenticator(credentials(QStringLiteral("anna"), QStringLiteral("wrong")));
    DownloadWaiter waiter(downloader.get());
    DialogAnswerer dialogs;
    dialogs.addAction(DialogAnswerer::reject());
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Aborted);
    // Order matters here: the abort with its text comes first, then the cancel signal. wait()
    // reports Aborted, although canceled follows.
    QCOMPARE(waiter.events(),
             QStringList({ QStringLiteral("aborted:Authentication request canceled."), QStringLiteral("canceled") }));
    QVERIFY(!downloader->isDownloaded());
}

// Stored login, then one dialog, then nothing more: a server that keeps refusing must not keep the
// user in a loop of dialogs.
void tst_HttpDownloader::thirdRequestGetsNoAnswer()
{
    m_http.clearRequests();
    auto downloader = newDownloader(m_http.url(QStringLiteral("/private/file.bin")));
    downloader->setAuthenticator(credentials(QStringLiteral("anna"), QStringLiteral("wrong")));
    DownloadWaiter waiter(downloader.get());
    DialogAnswerer dialogs;
    dialogs.addAction(DialogAnswerer::fillLogin(QStringLiteral("anna"), QStringLiteral("still wrong")));
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Aborted);
    QCOMPARE(dialogs.dialogsSeen(), 1);
    QVERIFY(!waiter.abortText().isEmpty());
    // Leaves room for one request without a login, one with the stored login and one with the
    // typed login.
    QVERIFY(m_http.requestsFor(QStringLiteral("/private/file.bin")).size() <= 3);
}

void tst_HttpDownloader::credentialsStayWithTheirHost()
{
    m_other.clearRequests();
    auto downloader = newDownloader(m_http.url(QStringLiteral("/private/away")));
    downloader->setAuthenticator(credentials(QStringLiteral("anna"), QStringLiteral("s3cret")));
    DownloadWaiter waiter(downloader.get());
    DialogAnswerer dialogs;
    dialogs.addAction(DialogAnswerer::reject());
    downloader->download();
    // The redirect itself is followed; the abort comes from the rejected dialog of the second
    // server.
    QCOMPARE(waiter.wait(), DownloadWaiter::Aborted);

    const QList<TestHttpServer::Request> asked = m_other.requestsFor(QStringLiteral("/file.bin"));
    QVERIFY(!asked.isEmpty());
    // The log stores header names in lower case. Each request is checked, as one with the stored
    // login would already have given it away.
    for (const TestHttpServer::Request &request : asked)
        QVERIFY2(!request.headers.contains("authorization"), request.headers.value("authorization").constData());
    // The dialog names the host that asks and offers nothing of the stored login.
    QCOMPARE(dialogs.dialogsSeen(), 1);
    const QString shown = dialogs.texts().value(0);
    QVERIFY2(shown.contains(QLatin1String("Elsewhere at 127.0.0.1")), qPrintable(shown));
    // The recorded text joins the fields with a vertical bar. The bar right after userEdit= and
    // the end of the text right after passwordEdit= show that both fields are empty.
    QVERIFY2(shown.contains(QLatin1String("userEdit=|")) && shown.endsWith(QLatin1String("passwordEdit=")),
             qPrintable(shown));
}

void tst_HttpDownloader::cancelSilentDownload()
{
    auto downloader = newDownloader(m_http.url(QStringLiteral("/silent")));
    DownloadWaiter waiter(downloader.get());
    QSignalSpy status(downloader.get(), &FileDownloader::downloadStatus);
    downloader->download();
    // Makes sure the transfer is really waiting for the server before it is canceled; otherwise
    // the test might cancel something already finished.
    QCOMPARE(waiter.wait(200), DownloadWaiter::Running);
    downloader->cancelDownload();
    QCOMPARE(waiter.wait(), DownloadWaiter::Canceled);
    // A cancel by the caller is no error: there is no abort beside it, in contrast to a canceled
    // login dialog.
    QCOMPARE(waiter.events(), QStringList{ QStringLiteral("canceled") });
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().first().toString(), QStringLiteral("Download canceled."));
}

void tst_HttpDownloader::cancelDuringBody()
{
    const QString target = m_dir.filePath(QStringLiteral("partial.bin"));
    auto downloader = newDownloader(m_http.url(QStringLiteral("/slow")));
    downloader->setDownloadedFileName(target);
    DownloadWaiter waiter(downloader.get());
    QSignalSpy progress(downloader.get(), QOverload<double>::of(&FileDownloader::downloadProgress));
    downloader->download();
    // Keeps the event loop running until some of the body has arrived, for at most 10 seconds, so
    // that the cancel falls into the middle of the transfer.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().first().toDouble() > 0, 10000);
    downloader->cancelDownload();
    QCOMPARE(waiter.wait(), DownloadWaiter::Canceled);
    QVERIFY(progress.last().first().toDouble() < 1.0);
    // The part written stays, and the downloader no longer claims it.
    QVERIFY(QFile::exists(target));
    QVERIFY(QFileInfo(target).size() < 50 * 1024 * 1024);
    QVERIFY(downloader->downloadedFileName().isEmpty());
    // Destroys the downloader early. Auto remove is on, but since the downloader no longer holds
    // the name, the partial file has to survive.
    downloader.reset();
    QVERIFY(QFile::exists(target));
}

void tst_HttpDownloader::cancelWithoutTransferChangesNothing()
{
    auto downloader = newDownloader(m_http.url(QStringLiteral("/missing.bin")));
    DownloadWaiter waiter(downloader.get());
    // Nothing has been started, so this must neither send an event nor be remembered. The download
    // that follows ends with its own abort and that single event.
    downloader->cancelDownload();
    QCOMPARE(waiter.wait(50), DownloadWaiter::Running);
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Aborted);
    QCOMPARE(waiter.events().size(), 1);
}

void tst_HttpDownloader::certificateRefused()
{
    auto downloader = newDownloader(m_https.url(QStringLiteral("/file.bin")));
    DownloadWaiter waiter(downloader.get());
    DialogAnswerer dialogs;
    // Clicks by label, so the test does not depend on the order of the buttons.
    dialogs.addAction(DialogAnswerer::clickButtonWithText(QStringLiteral("Cancel")));
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Aborted);
    QCOMPARE(dialogs.dialogsSeen(), 1);
    const QString shown = dialogs.texts().value(0);
    // The recorded text begins with the window title, followed by a bar and the message. The
    // address is left out of the comparison because its port changes.
    QVERIFY2(shown.startsWith(QLatin1String("Secure Connection Failed|There was an error during connection to: ")),
             qPrintable(shown));
    QVERIFY2(shown.contains(QLatin1String("button:") + AcceptCertificate), qPrintable(shown));
    QVERIFY2(waiter.abortText().contains(QLatin1String("The secure connection failed")), qPrintable(waiter.abortText()));
    QVERIFY(downloader->downloadedFileName().isEmpty());
}

void tst_HttpDownloader::certificateAcceptedOncePerTransfer()
{
    DialogAnswerer dialogs;
    dialogs.addAction(DialogAnswerer::clickButtonWithText(AcceptCertificate));
    auto first = newDownloader(m_https.url(QStringLiteral("/file.bin")));
    DownloadWaiter firstWaiter(first.get());
    first->download();
    QCOMPARE(firstWaiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(TestSupport::fileContent(first->downloadedFileName()), m_content);
    QCOMPARE(dialogs.dialogsSeen(), 1);

    // The next transfer asks again; rejected, it fails.
    auto second = newDownloader(m_https.url(QStringLiteral("/file.bin")));
    DownloadWaiter secondWaiter(second.get());
    // No answer is left for this second dialog, and the DialogAnswerer then rejects it. The count
    // of 2 includes the dialog of the first transfer.
    second->download();
    QCOMPARE(secondWaiter.wait(), DownloadWaiter::Aborted);
    QCOMPARE(dialogs.dialogsSeen(), 2);
}

// Transfers of one job share a manager: what one transfer was allowed must
// not pass to the next.
void tst_HttpDownloader::sharedManagerAsksForEachCertificate()
{
    // Declared before the downloaders, so it is destroyed after them and outlives every transfer
    // that uses it.
    QNetworkAccessManager shared;
    DialogAnswerer dialogs;
    dialogs.addAction(DialogAnswerer::clickButtonWithText(AcceptCertificate));
    auto first = newDownloader(m_https.url(QStringLiteral("/file.bin")));
    first->setNetworkAccessManager(&shared);
    DownloadWaiter firstWaiter(first.get());
    first->download();
    QCOMPARE(firstWaiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(dialogs.dialogsSeen(), 1);

    auto second = newDownloader(m_https.url(QStringLiteral("/file.bin")));
    second->setNetworkAccessManager(&shared);
    DownloadWaiter secondWaiter(second.get());
    second->download();
    // A shared manager may reuse an open connection, and then no new handshake would raise the
    // certificate error. The abort and the second dialog show that the first answer does not carry
    // over to this transfer.
    QCOMPARE(secondWaiter.wait(), DownloadWaiter::Aborted);
    QCOMPARE(dialogs.dialogsSeen(), 2);
}

void tst_HttpDownloader::sharedManagerKeepsLoginOrder()
{
    QNetworkAccessManager shared;
    DialogAnswerer dialogs;
    auto first = newDownloader(m_http.url(QStringLiteral("/private/file.bin")));
    first->setNetworkAccessManager(&shared);
    first->setAuthenticator(credentials(QStringLiteral("anna"), QStringLiteral("s3cret")));
    DownloadWaiter firstWaiter(first.get());
    first->download();
    QCOMPARE(firstWaiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(dialogs.dialogsSeen(), 0);

    // The next transfer tries its own stored login first, then asks.
    m_http.clearRequests();
    // Queued only now: during the first transfer the stored login had to be enough, without any
    // dialog.
    dialogs.addAction(DialogAnswerer::fillLogin(QStringLiteral("anna"), QStringLiteral("s3cret")));
    auto second = newDownloader(m_http.url(QStringLiteral("/private/file.bin")));
    second->setNetworkAccessManager(&shared);
    second->setAuthenticator(credentials(QStringLiteral("anna"), QStringLiteral("wrong")));
    DownloadWaiter secondWaiter(second.get());
    second->download();
    QCOMPARE(secondWaiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(dialogs.dialogsSeen(), 1);
    const QList<TestHttpServer::Request> requests = m_http.requestsFor(QStringLiteral("/private/file.bin"));
    QVERIFY(requests.size() >= 2);
    // Basic authentication sends the name and password joined by a colon in Base64, so the header
    // shows which login was used. The last request has to carry the typed one.
    QCOMPARE(requests.last().headers.value("authorization"), QByteArray("Basic ") + QByteArray("anna:s3cret").toBase64());
    // QNetworkAccessManager caches logins, and the one from the first transfer would be accepted
    // here too. Finding the wrong login among the requests proves that the second transfer really
    // tried its own.
    bool triedStored = false;
    for (const TestHttpServer::Request &request : requests)
        triedStored = triedStored || request.headers.value("authorization") == "Basic " + QByteArray("anna:wrong").toBase64();
    QVERIFY(triedStored);
}

// The time a user takes to answer a login dialog is no stall of the server.
void tst_HttpDownloader::stallLimitWaitsForTheUser()
{
    auto downloader = newDownloader(m_http.url(QStringLiteral("/private/file.bin")));
    // The dialog stays open for 600 ms, three times this limit. If the time went on counting
    // meanwhile, the transfer would be aborted before the login is entered.
    downloader->setStallTimeout(200);
    DownloadWaiter waiter(downloader.get());
    DialogAnswerer dialogs;
    const DialogAnswerer::Action login = DialogAnswerer::fillLogin(QStringLiteral("anna"), QStringLiteral("s3cret"));
    // The lambda keeps its own copy of the login action and runs it after the pause.
    dialogs.addAction([login](QWidget *dialog) {
        // qWait() keeps the event loop running, so a stall timer that had not been stopped would
        // fire here. A plain sleep would hide that.
        QTest::qWait(600);
        login(dialog);
    });
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(dialogs.dialogsSeen(), 1);
    QCOMPARE(TestSupport::fileContent(downloader->downloadedFileName()), m_content);
}

void tst_HttpDownloader::ignoreSslErrorsSwitch()
{
    auto downloader = newDownloader(m_https.url(QStringLiteral("/file.bin")));
    // Applies to this downloader alone; the certificate error is passed over without a dialog.
    downloader->setIgnoreSslErrors(true);
    DownloadWaiter waiter(downloader.get());
    DialogAnswerer dialogs;
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(dialogs.dialogsSeen(), 0);

    // The factory hands out downloaders that ask, unless code says otherwise.
    std::unique_ptr<FileDownloader> made(WrenUpdater::FileDownloaderFactory::instance().create(QStringLiteral("https")));
    QVERIFY(made);
    QVERIFY(!made->ignoreSslErrors());
}

void tst_HttpDownloader::ftpDownload()
{
    // The same class also handles ftp addresses, and content and hash are checked just as for
    // HTTP.
    auto downloader = newDownloader(m_ftp.url(QStringLiteral("/file.bin")));
    DownloadWaiter waiter(downloader.get());
    downloader->download();
    QCOMPARE(waiter.wait(), DownloadWaiter::Completed);
    QCOMPARE(TestSupport::fileContent(downloader->downloadedFileName()), m_content);
    QCOMPARE(downloader->sha1Sum(), QCryptographicHash::hash(m_content, QCryptographicHash::Sha1));

    // A missing file has to end in an abort on this protocol as well, though there is no HTTP
    // status to go by.
    auto missing = newDownloader(m_ftp.url(QStringLiteral("/missing.bin")));
    DownloadWaiter missingWaiter(missing.get());
    missing->download();
    QCOMPARE(missingWaiter.wait(), DownloadWaiter::Aborted);
}

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(tst_HttpDownloader)

#include "tst_httpdownloader.moc"
