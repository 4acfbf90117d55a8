/*
 * Runs the download step of a core whose install list is set by hand, so no calculation of
 * components has to come first. A local folder serves as the repository, and the outcome is read
 * from the returned count, the signals of the shared progress coordinator and the fetched bytes.
 */
#include "component.h"
#include "corefixture.h"
#include "error.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "progresscoordinator.h"
#include "testfilecontent.h"

#include <QtTest>

#include <memory>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

// The archives of the components to install, fetched from their repository.
class tst_ArchiveDownload : public QObject
{
    Q_OBJECT

private slots:
    void nothingToDownload();
    void archivesComeFromTheRepository_data();
    void archivesComeFromTheRepository();
};

void tst_ArchiveDownload::nothingToDownload()
{
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    auto *component = new Vireo::Component(&core);
    component->setValue(QStringLiteral("Name"), QStringLiteral("alpha"));
    core.appendRootComponent(component);
    PackageManagerCorePrivate::get(&core)->orderedComponentsToInstall = { component };
    QSignalSpy texts(Vireo::ProgressCoordinator::instance(), &Vireo::ProgressCoordinator::detailTextChanged);
    // A component without archives gives a count of 0 and must not even announce a download.
    QCOMPARE(core.downloadNeededArchives(0.5), 0);
    QCOMPARE(texts.count(), 0);
}

void tst_ArchiveDownload::archivesComeFromTheRepository_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("present") << true;
    QTest::newRow("missing") << false;
}

void tst_ArchiveDownload::archivesComeFromTheRepository()
{
    QFETCH(bool, present);
    CoreFixture fixture;
    QVERIFY(fixture.isValid());
    const QString repository = fixture.filePath(QStringLiteral("repository"));
    QVERIFY(QDir().mkpath(repository + QLatin1String("/alpha")));
    QVERIFY(QDir().mkpath(fixture.filePath(QStringLiteral("temp"))));
    // The repository holds an archive under the version followed by its name: "1.0" and "data.7z"
    // give 1.0data.7z.
    if (present)
        QVERIFY(TestSupport::writeFileContent(repository + QLatin1String("/alpha/1.0data.7z"), "archive bytes"));

    const std::unique_ptr<PackageManagerCore> core(fixture.newCore());
    auto *component = new Vireo::Component(core.get());
    component->setValue(QStringLiteral("Name"), QStringLiteral("alpha"));
    component->setValue(QStringLiteral("Version"), QStringLiteral("1.0"));
    component->setRepositoryUrl(QUrl::fromLocalFile(repository));
    // The version goes in front of the name at this call, so it has to be set before.
    component->addDownloadableArchive(QStringLiteral("data.7z"));
    core->appendRootComponent(component);
    PackageManagerCorePrivate::get(core.get())->orderedComponentsToInstall = { component };
    // Boxes are answered by rejection, so the row with the missing archive does not wait for a
    // user.
    core->autoRejectMessageBoxes();

    QSignalSpy status(Vireo::ProgressCoordinator::instance(), &Vireo::ProgressCoordinator::downloadStatusChanged);
    try {
        QCOMPARE(core->downloadNeededArchives(0.5), 1);
        // Reached only if the download returned. In the row "missing" it has to throw, so getting
        // here fails the test.
        QVERIFY(present);
        // Reading through the installer path shows that the archive can be found under the
        // component's name after the download.
        QFile archive(QStringLiteral("installer://alpha/1.0data.7z"));
        QVERIFY(archive.open(QIODevice::ReadOnly));
        QCOMPARE(archive.readAll(), QByteArray("archive bytes"));
        QVERIFY(!status.isEmpty());
        QCOMPARE(status.last().first().toString(), QStringLiteral("All downloads finished."));
    } catch (const Vireo::Error &error) {
        // In the row "present" an error fails the test and shows its text.
        QVERIFY2(!present, qPrintable(error.message()));
    }
}

QTEST_MAIN(tst_ArchiveDownload)

#include "tst_archivedownload.moc"
