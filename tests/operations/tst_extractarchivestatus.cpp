#include "binaryformat.h"
#include "extractarchiveoperation.h"
#include "fixturetools.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <QtTest>

using Vireo::ExtractArchiveOperation;
using Vireo::PackageManagerCore;

// An extraction follows the status of the run it belongs to: a run that fails
// or is canceled stops it, any other change does not.
class tst_ExtractArchiveStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusDuringExtraction_data();
    void statusDuringExtraction();

private:
    QTemporaryDir m_dir;
    QString m_archive;
};

namespace {

const int scFileCount = 8;

} // namespace

void tst_ExtractArchiveStatus::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The core's store of the updater library stays out of the user's settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    QMap<QString, QByteArray> files;
    for (int i = 0; i < scFileCount; ++i)
        files.insert(QStringLiteral("data/file%1.bin").arg(i), QByteArray(256 * 1024, char('a' + i)));
    m_archive = m_dir.filePath(QStringLiteral("large.7z"));
    QFile archive(m_archive);
    QVERIFY(archive.open(QIODevice::WriteOnly));
    QVERIFY(archive.write(FixtureTools::make7zArchive(m_dir.path(), files)) > 0);
}

void tst_ExtractArchiveStatus::statusDuringExtraction_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stops");

    QTest::newRow("canceled") << int(PackageManagerCore::Canceled) << true;
    QTest::newRow("failed") << int(PackageManagerCore::Failure) << true;
    QTest::newRow("running") << int(PackageManagerCore::Running) << false;
    QTest::newRow("succeeded") << int(PackageManagerCore::Success) << false;
}

void tst_ExtractArchiveStatus::statusDuringExtraction()
{
    QFETCH(int, status);
    QFETCH(bool, stops);

    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    // The engine's status setter, as the workflows reach it.
    Vireo::PackageManagerCorePrivate engine(&core, Vireo::MagicInstallerMarker, {});
    const QString target = m_dir.filePath(QStringLiteral("target-%1").arg(QTest::currentDataTag()));

    ExtractArchiveOperation extract;
    extract.setArguments({m_archive, target});
    extract.setValue(QStringLiteral("installer"), QVariant::fromValue(&core));

    // At the first progress report the run's status changes; the extracting
    // thread waits until the core has told the operation.
    bool changed = false;
    connect(&extract, &ExtractArchiveOperation::progressChanged, &extract, [&](double) {
        if (changed)
            return;
        changed = true;
        QMetaObject::invokeMethod(&core, [&] { engine.setStatus(status); }, Qt::BlockingQueuedConnection);
    }, Qt::DirectConnection);

    const bool performed = extract.performOperation();
    QVERIFY(changed);
    QCOMPARE(engine.status, status);
    QCOMPARE(performed, !stops);
    const int extracted = QDir(target + QLatin1String("/data")).entryList(QDir::Files).size();
    if (stops) {
        QCOMPARE(extract.error(), int(WrenUpdater::UpdateOperation::UserDefinedError));
        QVERIFY2(extract.errorString().startsWith(QStringLiteral("Error while extracting '%1'").arg(m_archive)),
                 qPrintable(extract.errorString()));
        QVERIFY(extracted < scFileCount);
    } else {
        QCOMPARE(extracted, scFileCount);
    }
}

QTEST_GUILESS_MAIN(tst_ExtractArchiveStatus)

#include "tst_extractarchivestatus.moc"
