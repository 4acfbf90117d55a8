#include "binaryformat.h"
#include "corefixture.h"
#include "fixtureinstaller.h"
#include "fixturerepository.h"
#include "installedpackages.h"
#include "isolatedhome.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "updater.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sstream>

using Vireo::PackageManagerCore;
using Vireo::Updater;

// The update check: the printed document, parsed, and the result.
class tst_Updater : public QObject
{
    Q_OBJECT

public:
    tst_Updater()
        : m_fixture(QStringLiteral("<TargetDir>%1</TargetDir>").arg(m_target.path()))
    {
    }

private slots:
    void initTestCase();

    void printsTheUpdates_data();
    void printsTheUpdates();
    void unreachableRepositoryPrintsNothing();
    void installerIsRefused();

private:
    QTemporaryDir m_target;
    CoreFixture m_fixture;
    QTemporaryDir m_repositories;
    int m_count = 0;
};

void tst_Updater::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_repositories.isValid());
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::Reject);
    QVERIFY(writeInstalledPackages(m_target.filePath(QStringLiteral("components.xml")),
        { { "a", "1.0", QDate(2024, 6, 1), QString() }, { "b", "1.0", QDate(2024, 6, 1), QString() },
          { "c", "1.0", QDate(2024, 6, 1), QString() } }));
}

void tst_Updater::printsTheUpdates_data()
{
    QTest::addColumn<QStringList>("versions"); // of a, b and c in the repository
    QTest::addColumn<QStringList>("sizes"); // "UncompressedSize" of a, b and c, none when empty
    QTest::addColumn<QStringList>("expected"); // "name version size" per update

    QTest::newRow("two updates") << QStringList{ "2.0", "1.0", "1.5" } << QStringList{ "1024", "", "" }
                                 << QStringList{ "a 2.0 1024", "c 1.5 " };
    QTest::newRow("one update") << QStringList{ "1.0", "3.0", "1.0" } << QStringList{ "", "77", "" }
                                << QStringList{ "b 3.0 77" };
    QTest::newRow("nothing newer") << QStringList{ "1.0", "1.0", "0.9" } << QStringList{ "", "", "" }
                                   << QStringList();
}

void tst_Updater::printsTheUpdates()
{
    QFETCH(QStringList, versions);
    QFETCH(QStringList, sizes);
    QFETCH(QStringList, expected);

    FixtureRepository repository;
    QList<FixtureRepository::Package> packages;
    const QStringList names{ "a", "b", "c" };
    for (int i = 0; i < names.size(); ++i) {
        FixtureRepository::Package package = FixtureRepository::package(names.at(i));
        package.version = versions.at(i);
        packages.append(package);
    }
    QVERIFY(repository.build(m_repositories.filePath(QString::number(++m_count)), packages));
    QByteArray xml = repository.updatesXml();
    for (int i = 0; i < names.size(); ++i) {
        if (sizes.at(i).isEmpty())
            continue;
        const QByteArray start = "<Name>" + names.at(i).toUtf8() + "</Name>\n";
        xml.replace(start, start + "<UncompressedSize>" + sizes.at(i).toUtf8() + "</UncompressedSize>\n");
    }
    QVERIFY(repository.writeUpdatesXml(xml));
    QVERIFY(repository.writeUpdatesXml(xml, QStringLiteral("Updates_%1.xml").arg(QLocale().name().toLower())));

    std::unique_ptr<PackageManagerCore> core(m_fixture.newCore());
    core->setTemporaryRepositories({ QUrl::fromLocalFile(repository.folder()).toString() }, true);
    std::ostringstream out;
    QString checkError;
    const Updater::Result result = Updater::printUpdates(*core, out, &checkError);
    QCOMPARE(result, expected.isEmpty() ? Updater::NoUpdates : Updater::UpdatesFound);
    QCOMPARE(checkError, QString());
    QVERIFY(core->isUpdater());
    const QString text = QString::fromLocal8Bit(out.str().c_str());
    if (expected.isEmpty()) {
        QVERIFY(text.isEmpty());
        return;
    }

    QDomDocument document;
    QString error;
    QVERIFY2(document.setContent(text, &error), qPrintable(error));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("updates"));
    QStringList updates;
    for (QDomElement update = document.documentElement().firstChildElement(); !update.isNull();
         update = update.nextSiblingElement()) {
        QCOMPARE(update.tagName(), QStringLiteral("update"));
        updates << QStringList{ update.attribute("name"), update.attribute("version"), update.attribute("size") }
                       .join(' ');
    }
    updates.sort();
    QCOMPARE(updates, expected);
    // Each element on its own line, four blanks in; the text ends with a line
    // end and the output with one more.
    QVERIFY2(text.contains("\n    <update "), qPrintable(text));
    QVERIFY(text.endsWith("</updates>\n\n"));
    QVERIFY(!text.startsWith("<?xml"));
}

// A check that could not be made is told apart from "nothing to update", and
// says why.
void tst_Updater::unreachableRepositoryPrintsNothing()
{
    std::unique_ptr<PackageManagerCore> core(m_fixture.newCore());
    core->setTemporaryRepositories({ QUrl::fromLocalFile(m_repositories.filePath("missing")).toString() }, true);
    std::ostringstream out;
    QString error;
    QCOMPARE(Updater::printUpdates(*core, out, &error), Updater::CheckFailed);
    QVERIFY(out.str().empty());
    QVERIFY2(error.contains(QStringLiteral("missing")), qPrintable(error));
}

void tst_Updater::installerIsRefused()
{
    // keelson with an installer's content appended: no document; the check
    // cannot be made there (exit code 2), and standard error says why.
    QTemporaryDir folder;
    QVERIFY(IsolatedHome::create(folder.path()));
    const QString installer = folder.filePath("bin/installer");
    QVERIFY(QDir().mkpath(folder.filePath("bin")));
    QVERIFY(FixtureInstaller::content(folder.filePath("scratch"), Vireo::MagicInstallerMarker)
                .writeExecutable(QStringLiteral(KEELSON_PATH), installer));

    IsolatedHome::Result result = IsolatedHome::run(installer, { "--checkupdates" }, folder.path());
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.standardOutput.isEmpty(), result.standardOutput.constData());
    QVERIFY2(result.standardError.contains("Impossible to use an installer to check for updates!"),
             result.standardError.constData());
    result = IsolatedHome::run(installer, { "--checkupdates", "--verbose" }, folder.path());
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.standardOutput.contains("Impossible to use an installer to check for updates!"),
             result.standardOutput.constData());
    QVERIFY(!result.standardOutput.contains("<updates"));
}

QTEST_GUILESS_MAIN(tst_Updater)
#include "tst_updater.moc"
