/*
 * Checks what the downloader factory hands out for a scheme and how its shared settings reach new
 * downloaders. A stub class is registered under the scheme "test" before each test, and create()
 * then builds it with the redirect, SSL and proxy settings in force at that moment. Those settings
 * are static and outlive a test, so cleanup() puts them back after each one.
 */
#include "countedproxyfactory.h"
#include "filedownloader.h"
#include "filedownloaderfactory.h"

#include <QtTest>

using WrenUpdater::FileDownloader;
using WrenUpdater::FileDownloaderFactory;

namespace {

// Does the least a concrete downloader must. Its own scheme, "null", differs from the registered
// one, so a test can tell which of them ends up in the object.
class NullDownloader : public FileDownloader
{
    Q_OBJECT

public:
    NullDownloader() : FileDownloader(QStringLiteral("null")) {}
    bool canDownload() const override { return false; }
    bool isDownloaded() const override { return false; }
    QString downloadedFileName() const override { return QString(); }
    void setDownloadedFileName(const QString &) override {}
    FileDownloader *clone(QObject *parent) const override
    {
        auto *copy = new NullDownloader;
        copy->setParent(parent);
        return copy;
    }

protected:
    void onError() override {}
    void onSuccess() override {}
    void doDownload() override {}
};

} // namespace

class tst_FileDownloaderFactory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unknownSchemeGivesNoDownloader();
    void newDownloadersInheritTheSettings();
    void eachDownloaderOwnsACloneOfTheProxyFactory();
};

void tst_FileDownloaderFactory::init()
{
    // Runs before each test on the one shared instance, so registering the same scheme again has
    // to be harmless.
    FileDownloaderFactory::instance().registerFileDownloader<NullDownloader>(QStringLiteral("test"));
}

void tst_FileDownloaderFactory::cleanup()
{
    // Without this reset the next test would create its first downloader with the settings left
    // behind here.
    FileDownloaderFactory::setFollowRedirects(false);
    FileDownloaderFactory::setIgnoreSslErrors(false);
    FileDownloaderFactory::setProxyFactory(nullptr);
}

void tst_FileDownloaderFactory::unknownSchemeGivesNoDownloader()
{
    QVERIFY(!FileDownloaderFactory::instance().create(QStringLiteral("gopher")));
    QVERIFY(!FileDownloaderFactory::instance().create(QString()));
    QVERIFY(!FileDownloaderFactory::instance().create(QStringLiteral("TEST"))); // schemes are exact
}

void tst_FileDownloaderFactory::newDownloadersInheritTheSettings()
{
    QObject parent;
    // Created without a parent, so the scoped pointer has to delete it; the child further down
    // belongs to the parent object.
    QScopedPointer<FileDownloader> plain(FileDownloaderFactory::instance().create(QStringLiteral("test")));
    QVERIFY(plain);
    QCOMPARE(plain->scheme(), QStringLiteral("test")); // the scheme asked for, not the class's own
    QVERIFY(!plain->parent());
    QVERIFY(!plain->followRedirects());
    QVERIFY(!plain->ignoreSslErrors());
    QVERIFY(!plain->proxyFactory());

    FileDownloaderFactory::setFollowRedirects(true);
    FileDownloaderFactory::setIgnoreSslErrors(true);
    FileDownloader *child = FileDownloaderFactory::instance().create(QStringLiteral("test"), &parent);
    QVERIFY(child);
    QCOMPARE(child->parent(), &parent);
    QVERIFY(child->followRedirects());
    QVERIFY(child->ignoreSslErrors());
    // Downloaders made earlier keep what they got.
    QVERIFY(!plain->followRedirects());
}

void tst_FileDownloaderFactory::eachDownloaderOwnsACloneOfTheProxyFactory()
{
    int alive = 0;
    auto *factoryProxies = new CountedProxyFactory(&alive);
    FileDownloaderFactory::setProxyFactory(factoryProxies);
    QCOMPARE(FileDownloaderFactory::proxyFactory(), factoryProxies);

    QScopedPointer<FileDownloader> first(FileDownloaderFactory::instance().create(QStringLiteral("test")));
    QScopedPointer<FileDownloader> second(FileDownloaderFactory::instance().create(QStringLiteral("test")));
    // One held by the factory and one clone in each of the two downloaders.
    QCOMPARE(alive, 3);
    QVERIFY(first->proxyFactory() && first->proxyFactory() != factoryProxies);
    QVERIFY(first->proxyFactory() != second->proxyFactory());

    // Replacing the factory's deletes only its own.
    FileDownloaderFactory::setProxyFactory(new CountedProxyFactory(&alive));
    // The new one adds 1 and the deleted old one takes 1 away, so 3 remain; the clones in the
    // downloaders are untouched.
    QCOMPARE(alive, 3);
    first.reset();
    second.reset();
    // Each downloader took its clone with it, and the factory's own is left.
    QCOMPARE(alive, 1);
    FileDownloaderFactory::setProxyFactory(nullptr);
    // Setting null deletes the one held and leaves none.
    QCOMPARE(alive, 0);
}

QTEST_GUILESS_MAIN(tst_FileDownloaderFactory)

#include "tst_filedownloaderfactory.moc"
