/*
 * Builds small file-based package repositories and a matching installed-packages record, lets a
 * fresh core fetch its component tree from them, and checks what the tree, status and error text
 * say in installer, package manager and updater mode. A test normally calls makeRepository, then
 * makeCore, because the core is given the folder of the repository built last. Extra package
 * fields travel as strings and are patched into the update XML by withFields. The target folder,
 * the repository folder and the repository object are shared by the tests, while the core is
 * replaced for each run. Data-driven tests keep their cases in the _data slots, and the installed
 * packages those cases are measured against stand in the test bodies.
 */
#include "component.h"
#include "corefixture.h"
#include "fixturerepository.h"
#include "installedpackages.h"
#include "messageboxhandler.h"
#include "packageinfo.h"
#include "packagemanagercore.h"
#include "repository.h"
#include "settings.h"

#include <QtTest>

#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

using Vireo::Component;
using Vireo::PackageManagerCore;

namespace {

// Package fields beside the ones the fixture repository writes, as
// "package:Field=value"; "ReleaseDate=" with nothing drops the date.
QByteArray withFields(QByteArray xml, const QStringList &fields)
{
    // The offsets are looked up afresh for each field, since every replacement can change the
    // length of the XML.
    for (const QString &field : fields) {
        const QString package = field.section(QLatin1Char(':'), 0, 0);
        // Splits at the first colon only, so a value may itself hold colons. "a:Version=2.0" gives
        // package "a", key "Version" and value "2.0".
        const QString assignment = field.section(QLatin1Char(':'), 1);
        const QString key = assignment.section(QLatin1Char('='), 0, 0);
        const QString value = assignment.section(QLatin1Char('='), 1);
        // The closing tag belongs to the search text, so "a" does not match the block of "a.b".
        const QByteArray start = "<PackageUpdate>\n<Name>" + package.toUtf8() + "</Name>\n";
        const int begin = xml.indexOf(start);
        const int end = xml.indexOf("</PackageUpdate>", begin);
        // A field for a package that is not in the XML is passed over without an error.
        if (begin < 0 || end < 0)
            continue;
        // The block stops before its closing tag, so text appended to it still lies inside the
        // package element.
        QByteArray block = xml.mid(begin, end - begin);
        // The old element goes first, so the key appears once afterwards. It is found only when
        // written without attributes and followed by a line break. With "ReleaseDate=" the value
        // is empty, so the element is removed and nothing is added.
        const QRegularExpression existing(QStringLiteral("<%1>[^<]*</%1>\n").arg(key));
        QString text = QString::fromUtf8(block);
        text.remove(existing);
        if (!value.isEmpty())
            text += QStringLiteral("<%1>%2</%1>\n").arg(key, value);
        xml.replace(begin, end - begin, text.toUtf8());
    }
    return xml;
}

QStringList names(const QList<Component *> &components)
{
    QStringList result;
    for (const Component *component : components)
        result.append(component->name());
    return result;
}

// Returns null when no component has the name. Callers that have just listed the package use the
// result directly; where absence is a possible outcome, the test checks it.
Component *find(const QList<Component *> &components, const QString &name)
{
    for (Component *component : components) {
        if (component->name() == name)
            return component;
    }
    return nullptr;
}

} // namespace

// The package tree a core builds from its repositories and the installed
// packages, in each mode: tree links and order, the fetch cache, forced and
// essential updates, replacements, release dates and display versions.
class tst_PackageTree : public QObject
{
    Q_OBJECT

public:
    // m_fixture takes the path of m_target, so m_target has to stay declared before it: members
    // are constructed in the order of their declaration, not of this list.
    tst_PackageTree()
        : m_fixture(QStringLiteral("<TargetDir>%1</TargetDir>").arg(m_target.path()))
    {
    }

private slots:
    void initTestCase();
    void cleanup();

    void installerTree();
    void fetchIsCachedUntilNetworkSettingsChange();
    void forcedUpdate_data();
    void forcedUpdate();
    void updaterTree_data();
    void updaterTree();
    void displayVersions_data();
    void displayVersions();
    void repositoryUpdates();
    void wrongModes();
    void refetchForgetsResolutionState();

private:
    enum Mode { Installer, PackageManager, Updater };
    // A repository with these packages (all version 1.0 unless a field says
    // otherwise) and a core of that mode fetching from it only.
    bool makeRepository(const QStringList &packages, const QStringList &fields = QStringList());
    bool writeUpdatesXml(const QStringList &fields);
    void makeCore(Mode mode, const QList<InstalledPackage> &installed = QList<InstalledPackage>());

    QTemporaryDir m_target;
    CoreFixture m_fixture;
    QTemporaryDir m_repositories;
    FixtureRepository m_repository;
    // Numbers the folders under m_repositories and is never reset, so each makeRepository call
    // gets a folder of its own.
    int m_repositoryCount = 0;
    // Declared last and therefore destroyed first, while the folders and the fixture it was made
    // from still exist.
    std::unique_ptr<PackageManagerCore> m_core;
};

void tst_PackageTree::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_repositories.isValid());
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::Reject);
}

void tst_PackageTree::cleanup()
{
    // QtTest calls this after each data row, failed ones included, so no row starts with the core
    // of another.
    m_core.reset();
}

// Gives false if either the build or the XML step fails. The build has to come first, because
// writeUpdatesXml starts from the XML the repository then holds.
bool tst_PackageTree::makeRepository(const QStringList &packages, const QStringList &fields)
{
    QList<FixtureRepository::Package> list;
    for (const QString &name : packages) {
        QStringList archives;
        // Only "a" carries an archive, which installerTree looks for among its downloads.
        if (name == QLatin1String("a"))
            archives.append(QStringLiteral("data.7z"));
        FixtureRepository::Package package = FixtureRepository::package(name, archives);
        for (const QString &field : fields) {
            // The version is needed before the build, so it is picked out here; withFields later
            // writes the same value into the XML again. The colon after the name keeps a field of
            // "a.b" from being taken for one of "a".
            if (field.startsWith(name + QLatin1String(":Version=")))
                package.version = field.section(QLatin1Char('='), 1);
        }
        list.append(package);
    }
    const QString folder = m_repositories.filePath(QString::number(++m_repositoryCount));
    return m_repository.build(folder, list) && writeUpdatesXml(fields);
}

// Also under the name of the locale, which the fetch asks for first.
bool tst_PackageTree::writeUpdatesXml(const QStringList &fields)
{
    const QByteArray xml = withFields(m_repository.updatesXml(), fields);
    // With the locale en_US the second file is Updates_en_us.xml. Both copies must have the same
    // content, or a test would see different packages depending on the locale it runs under.
    return m_repository.writeUpdatesXml(xml)
        && m_repository.writeUpdatesXml(xml, QStringLiteral("Updates_%1.xml").arg(QLocale().name().toLower()));
}

void tst_PackageTree::makeCore(Mode mode, const QList<InstalledPackage> &installed)
{
    // The target folder outlives the single test, so a record left by an earlier one has to go. An
    // empty list leaves no record at all, a state wrongModes depends on.
    QFile::remove(m_target.filePath(QStringLiteral("components.xml")));
    if (!installed.isEmpty())
        QVERIFY(writeInstalledPackages(m_target.filePath(QStringLiteral("components.xml")), installed));
    // The record is in place before the core exists. For Installer no mode is set, and the core
    // stays as the fixture makes it.
    m_core.reset(m_fixture.newCore());
    if (mode == PackageManager)
        m_core->setPackageManager();
    else if (mode == Updater)
        m_core->setUpdater();
    m_core->setTemporaryRepositories({ QUrl::fromLocalFile(m_repository.folder()).toString() }, true);
}

void tst_PackageTree::installerTree()
{
    // The name "a.b.c" is left out on purpose of the tree check, "x.y" has no parent in the list,
    // and "bad" is a priority that is not a number and must not make the fetch fail.
    QVERIFY(makeRepository({ "a", "a.b", "a.b.c.d", "x.y", "z", "def" },
                           { "z:SortingPriority=10", "a:SortingPriority=2", "def:Default=true",
                             "a.b:SortingPriority=bad" }));
    makeCore(Installer);
    // The spy has to be connected before the fetch, which emits the signal before it returns.
    QSignalSpy finished(m_core.get(), &PackageManagerCore::finishAllComponentsReset);
    QVERIFY2(m_core->fetchRemotePackagesTree(), qPrintable(m_core->error()));
    QCOMPARE(m_core->status(), int(PackageManagerCore::Success));
    QCOMPARE(finished.count(), 1);

    const QList<Component *> roots = m_core->rootComponents();
    // Of the six packages "a.b" and "a.b.c.d" hang below others, which leaves z, a, def and x.y.
    // Priority 10 comes before 2, and the two without a priority follow in either order, hence the
    // set.
    QCOMPARE(roots.size(), 4);
    QCOMPARE(roots.at(0)->name(), QString("z"));
    QCOMPARE(roots.at(1)->name(), QString("a"));
    QCOMPARE(QSet<QString>({ roots.at(2)->name(), roots.at(3)->name() }), QSet<QString>({ "def", "x.y" }));

    const QList<Component *> all = m_core->availableComponents();
    // The nearest listed ancestor is the parent.
    QCOMPARE(find(all, "a.b")->parentComponent(), find(all, "a"));
    // "a.b.c" is not in the repository, so the search for a parent goes on up to "a.b".
    QCOMPARE(find(all, "a.b.c.d")->parentComponent(), find(all, "a.b"));
    QVERIFY(!find(all, "x.y")->parentComponent());

    QCOMPARE(find(all, "def")->checkState(), Qt::Checked);
    QCOMPARE(find(all, "z")->checkState(), Qt::Unchecked);
    Component *a = find(all, "a");
    QCOMPARE(a->repositoryUrl(), QUrl::fromLocalFile(m_repository.folder()));
    // The download name is the version directly followed by the archive name: "1.0" and "data.7z".
    QCOMPARE(a->archivesToDownload(), QStringList { "1.0data.7z" });
    QCOMPARE(a->value("RemoteDisplayVersion"), QString("1.0"));
    QVERIFY(a->isUninstalled());
    QVERIFY(m_core->testChecksum());
}

void tst_PackageTree::fetchIsCachedUntilNetworkSettingsChange()
{
    QVERIFY(makeRepository({ "a" }));
    makeCore(Installer);
    QVERIFY(m_core->fetchRemotePackagesTree());
    QCOMPARE(names(m_core->availableComponents()), QStringList { "a" });

    // The repository changes; the cached metadata is used again.
    QList<FixtureRepository::Package> more { FixtureRepository::package("a"), FixtureRepository::package("b") };
    // Rebuilt in the same folder, so the address the core fetches from stays the same and only the
    // content differs. The XML under the locale name has to be rewritten too, or the old list
    // would still be found there.
    QVERIFY(m_repository.build(m_repository.folder(), more));
    QVERIFY(writeUpdatesXml(QStringList()));
    QVERIFY(m_core->fetchRemotePackagesTree());
    QCOMPARE(names(m_core->availableComponents()), QStringList { "a" });

    QSignalSpy changed(m_core.get(), &PackageManagerCore::coreNetworkSettingsChanged);
    // This is what makes the next fetch read the repository again; without it the list would stay
    // at "a" as above.
    m_core->networkSettingsChanged();
    QCOMPARE(changed.count(), 1);
    QVERIFY(m_core->fetchRemotePackagesTree());
    QStringList fetched = names(m_core->availableComponents());
    fetched.sort();
    QCOMPARE(fetched, (QStringList { "a", "b" }));
}

void tst_PackageTree::forcedUpdate_data()
{
    QTest::addColumn<QStringList>("packages");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("forced");

    // The rows are measured against one installed package, "a" 1.0, last updated on 2024-01-01.
    QTest::newRow("essential, not installed") << QStringList { "a", "e" } << QStringList { "e:Essential=true" } << true;
    QTest::newRow("not essential, not installed") << QStringList { "a", "e" } << QStringList() << false;
    // The upper-case "TRUE" shows that the case of the value does not matter. No release date is
    // given, so the row relies on the one the fixture writes counting as later than 2024-01-01.
    QTest::newRow("essential, newer, released after the last update")
        << QStringList { "a" } << QStringList { "a:Essential=TRUE", "a:Version=2.0" } << true;
    // 2.0 is newer than 1.0, but 2023-01-01 lies before the last update, so the package does not
    // count as an update.
    QTest::newRow("essential, newer, released before the last update")
        << QStringList { "a" } << QStringList { "a:Essential=true", "a:Version=2.0", "a:ReleaseDate=2023-01-01" }
        << false;
    QTest::newRow("essential, same version") << QStringList { "a" } << QStringList { "a:Essential=true" } << false;
    // "e" alone would force an update, as in the first row. Here "a" is essential as well and
    // already at 1.0, and the check ends with it.
    QTest::newRow("only the first essential package counts")
        << QStringList { "a", "e" } << QStringList { "a:Essential=true", "e:Essential=true" } << false;
}

void tst_PackageTree::forcedUpdate()
{
    QFETCH(QStringList, packages);
    QFETCH(QStringList, fields);
    QFETCH(bool, forced);

    QVERIFY(makeRepository(packages, fields));
    makeCore(PackageManager, { { "a", "1.0", QDate(2024, 1, 1), QString() } });
    // A forced update makes the fetch return false, though the repository itself was read; the
    // status tells it apart from a failure.
    QCOMPARE(m_core->fetchRemotePackagesTree(), !forced);
    if (forced) {
        QCOMPARE(m_core->status(), int(PackageManagerCore::ForceUpdate));
        QCOMPARE(m_core->error(), QString("There is an important update available, please run the updater first."));
    } else {
        QCOMPARE(m_core->status(), int(PackageManagerCore::Success));
        QVERIFY(find(m_core->availableComponents(), "a")->isInstalled());
    }
}

void tst_PackageTree::updaterTree_data()
{
    QTest::addColumn<QStringList>("packages");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("checked");

    // Installed are "a", "b" and "old", each at 1.0 and last updated on 2024-06-01. "b" is still
    // 1.0 in the repository and is therefore not offered.
    QTest::newRow("newer version") << QStringList { "a", "b" } << QStringList { "a:Version=2.0" }
                                   << QStringList { "a" } << QStringList { "a" };
    QTest::newRow("nothing newer") << QStringList { "a", "b" } << QStringList() << QStringList() << QStringList();
    QTest::newRow("released before the last update")
        << QStringList { "a" } << QStringList { "a:Version=2.0", "a:ReleaseDate=2024-01-01" } << QStringList()
        << QStringList();
    QTest::newRow("not installed, not essential") << QStringList { "n" } << QStringList() << QStringList()
                                                  << QStringList();
    QTest::newRow("not installed, essential") << QStringList { "e" } << QStringList { "e:Essential=true" }
                                              << QStringList { "e" } << QStringList { "e" };
    // All three are offered, with "b" first for its priority of 5, but only the essential "e" is
    // checked.
    QTest::newRow("an essential update holds back the others")
        << QStringList { "a", "b", "e" }
        << QStringList { "a:Version=2.0", "b:Version=3.0", "b:SortingPriority=5", "e:Essential=true" }
        << QStringList { "b", "a", "e" } << QStringList { "e" };
    // "new" is not installed itself; it is offered because it replaces "old", which is.
    QTest::newRow("replacement of an installed package")
        << QStringList { "new" } << QStringList { "new:Replaces=old", "new:Version=2.0" } << QStringList { "new" }
        << QStringList { "new" };
}

void tst_PackageTree::updaterTree()
{
    QFETCH(QStringList, packages);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, checked);

    QVERIFY(makeRepository(packages, fields));
    makeCore(Updater, { { "a", "1.0", QDate(2024, 6, 1), QString() }, { "b", "1.0", QDate(2024, 6, 1), QString() },
                        { "old", "1.0", QDate(2024, 6, 1), QString() } });
    QSignalSpy finished(m_core.get(), &PackageManagerCore::finishUpdaterComponentsReset);
    // The fetch succeeds even when there is nothing to offer; an empty update list is no error.
    QVERIFY2(m_core->fetchRemotePackagesTree(), qPrintable(m_core->error()));
    QCOMPARE(m_core->status(), int(PackageManagerCore::Success));
    QCOMPARE(finished.count(), 1);

    const QList<Component *> updates = m_core->updaterComponents();
    QStringList offeredNames = names(updates);
    // Order is compared only in the row that sets a priority. Elsewhere the names are sorted, to
    // match the expected lists whatever order the core gives.
    if (!fields.contains("b:SortingPriority=5"))
        offeredNames.sort();
    QCOMPARE(offeredNames, offered);
    QCOMPARE(names(finished.first().first().value<QList<Component *>>()), names(updates));

    // In these rows "e" is the essential package, so its presence among the offers stands for an
    // important update. The user then cannot change any check box, and the other updates are
    // disabled.
    const bool important = offered.contains(QStringLiteral("e"));
    for (Component *update : updates) {
        QVERIFY(update->updateRequested() == checked.contains(update->name()));
        QCOMPARE(update->checkState(), checked.contains(update->name()) ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(update->isCheckable(), !important);
        if (important)
            QCOMPARE(update->isEnabled(), update->name() == QLatin1String("e"));
    }
    // The installed packages come along, checked; with nothing to offer
    // nothing is kept.
    Component *b = m_core->componentByName(QStringLiteral("b"));
    // "b" can come from the installed packages alone, as in the row that offers only "new". When
    // it is offered itself, its state was already checked in the loop.
    QCOMPARE(b != nullptr, !offered.isEmpty());
    if (b && !offered.contains(QStringLiteral("b")))
        QCOMPARE(b->checkState(), Qt::Checked);
}

void tst_PackageTree::displayVersions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("displayVersion");

    QTest::newRow("own version") << "base" << "3.1";
    QTest::newRow("inherited along a chain") << "top" << "3.1";
    QTest::newRow("names itself") << "self" << "invalid";
    QTest::newRow("two in a circle") << "ping" << "invalid";
    QTest::newRow("three in a circle") << "c1" << "invalid";
    QTest::newRow("names a missing package") << "orphan" << "invalid";
}

void tst_PackageTree::displayVersions()
{
    QFETCH(QString, name);
    QFETCH(QString, displayVersion);

    // The fourth value names the package whose display version is taken over. "top" leads to
    // "mid", "mid" to "base", and "base" names none, so its own 3.1 is the result. The circles and
    // the missing "gone" have no such end and must give "invalid" instead of a search that never
    // stops. No repository is needed, since the local tree is built from this record.
    makeCore(PackageManager, { { "base", "3.1", QDate(), QString() },
                               { "mid", "1.0", QDate(), "base" },
                               { "top", "1.0", QDate(), "mid" },
                               { "self", "1.0", QDate(), "self" },
                               { "ping", "1.0", QDate(), "pong" },
                               { "pong", "1.0", QDate(), "ping" },
                               { "c1", "1.0", QDate(), "c2" },
                               { "c2", "1.0", QDate(), "c3" },
                               { "c3", "1.0", QDate(), "c1" },
                               { "orphan", "1.0", QDate(), "gone" } });
    QVERIFY2(m_core->fetchLocalPackagesTree(), qPrintable(m_core->error()));
    QCOMPARE(m_core->status(), int(PackageManagerCore::Success));
    Component *component = find(m_core->availableComponents(), name);
    QVERIFY(component);
    QCOMPARE(component->value("DisplayVersion"), displayVersion);
}

namespace {

// A Qt message handler is a plain function and cannot capture a local list, so the list is reached
// through this pointer. It is null except during the fetch in repositoryUpdates.
QStringList *s_messages = nullptr;

void collectMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (s_messages)
        s_messages->append(message);
}

// Like makeRepository, but for a repository object of the caller, since repositoryUpdates needs
// several at once. The extra XML goes in during the build, so the copy under the locale name is
// made afterwards from the finished text.
bool buildRepository(FixtureRepository &repository, const QString &folder, const QString &package,
                     const QString &extraXml = QString())
{
    if (!repository.build(folder, { FixtureRepository::package(package) }, extraXml))
        return false;
    return repository.writeUpdatesXml(repository.updatesXml(),
                                      QStringLiteral("Updates_%1.xml").arg(QLocale().name().toLower()));
}

} // namespace

// An update list replaces a default repository and puts it back, and adds one
// with a login: the defaults change as the list says, the fetch ends, and the
// log names the change without the login.
void tst_PackageTree::repositoryUpdates()
{
    FixtureRepository kept;
    FixtureRepository added;
    // Folders with names cannot collide with the numbered ones of makeRepository.
    const QString keptUrl = QUrl::fromLocalFile(m_repositories.filePath("kept")).toString();
    const QString addedUrl = QUrl::fromLocalFile(m_repositories.filePath("added")).toString();
    QVERIFY(buildRepository(kept, m_repositories.filePath("kept"), "k"));
    QVERIFY(buildRepository(added, m_repositories.filePath("added"), "n"));
    const QString updates = QStringLiteral(
        "<RepositoryUpdate>\n"
        "<Repository action=\"replace\" oldUrl=\"%1\" newUrl=\"file:///nowhere/else\"/>\n"
        "<Repository action=\"replace\" oldUrl=\"file:///nowhere/else\" newUrl=\"%1\"/>\n"
        "<Repository action=\"add\" url=\"%2\" username=\"user\" password=\"secret-word\"/>\n"
        "</RepositoryUpdate>\n").arg(keptUrl, addedUrl);
    FixtureRepository announcing;
    QVERIFY(buildRepository(announcing, m_repositories.filePath("announcing"), "a", updates));

    makeCore(Installer);
    // makeCore has just limited the core to one temporary repository. That is undone here, so that
    // the default repositories set below are the ones fetched.
    m_core->setTemporaryRepositories(QStringList(), false);
    const Vireo::Repository announcingRepository(QUrl::fromLocalFile(announcing.folder()), true);
    const Vireo::Repository keptRepository(QUrl(keptUrl), true);
    // The added repository is left out: the core can learn of it only from the list that the
    // announcing one carries.
    m_core->settings().setDefaultRepositories({ announcingRepository, keptRepository });

    // A fetch that started over for ever would be stopped here and fail.
    QTimer::singleShot(20000, m_core.get(), &PackageManagerCore::setCanceled);
    QStringList messages;
    s_messages = &messages;
    // From here on messages go to the list and not to the test log.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    const bool fetched = m_core->fetchRemotePackagesTree();
    // The handler and the pointer are put back before the result is checked, because QVERIFY2
    // returns from the function on failure and would leave the pointer aimed at a list that no
    // longer exists.
    qInstallMessageHandler(previous);
    s_messages = nullptr;
    QVERIFY2(fetched, qPrintable(m_core->error()));

    QSet<QString> defaults;
    for (const Vireo::Repository &repository : m_core->settings().defaultRepositories())
        defaults.insert(repository.url().toString());
    QCOMPARE(defaults, QSet<QString>({ QUrl::fromLocalFile(announcing.folder()).toString(), keptUrl, addedUrl }));
    QStringList fetched2 = names(m_core->rootComponents());
    fetched2.sort();
    // Each repository holds one package, so "n" proves that the added one was really fetched and
    // "k" that the kept one was not lost.
    QCOMPARE(fetched2, (QStringList { "a", "k", "n" }));

    const QStringList changes = messages.filter("Default repositories changed");
    // One message for the whole fetch: the change is not reported again once it has been applied.
    QCOMPARE(changes.size(), 1);
    QVERIFY2(changes.first().contains(m_repositories.filePath("added")), qPrintable(changes.first()));
    // Searches every message caught during the fetch, not just the one about the change.
    QVERIFY(messages.filter("secret-word").isEmpty());
}

void tst_PackageTree::wrongModes()
{
    QVERIFY(makeRepository({ "a" }));
    makeCore(Installer);
    QVERIFY(!m_core->fetchLocalPackagesTree());
    QCOMPARE(m_core->error(), QString("Application not running in Package Manager mode!"));

    // The same core is switched over, so the repository that could be fetched in installer mode is
    // still set and only the mode can be the reason for the refusal.
    m_core->setUninstaller();
    QVERIFY(!m_core->fetchRemotePackagesTree());
    QCOMPARE(m_core->status(), int(PackageManagerCore::Failure));
    QCOMPARE(m_core->error(), QString("Application running in Uninstaller mode!"));

    // A repository that offers nothing.
    QVERIFY(makeRepository(QStringList()));
    // A new core is needed, as the last one is in uninstaller mode and still points at the first
    // repository.
    makeCore(Installer);
    QVERIFY(!m_core->fetchRemotePackagesTree());
    QCOMPARE(m_core->status(), int(PackageManagerCore::Failure));
    QVERIFY2(m_core->error().startsWith("Could not retrieve remote tree: "), qPrintable(m_core->error()));

    // A maintenance tool without its installed-packages record.
    makeCore(PackageManager);
    // The repository is still the empty one, yet the error is about the installed packages, so a
    // missing record is reported ahead of the empty repository.
    QVERIFY(!m_core->fetchRemotePackagesTree());
    QVERIFY(m_core->error().startsWith("Failure to read packages from: "));
    QVERIFY(m_core->rootComponents().isEmpty());
}

// The check states kept by a resolution belong to the components of that
// fetch; after the next one there is nothing of them to put back.
void tst_PackageTree::refetchForgetsResolutionState()
{
    QVERIFY(makeRepository({ "a", "b" }, { "a:Dependencies=b" }));
    makeCore(Installer);
    QVERIFY(m_core->fetchRemotePackagesTree());
    // Only "a" is checked by hand. "b" joins the list through the dependency and comes first,
    // because it has to be installed before "a".
    find(m_core->rootComponents(), "a")->setCheckState(Qt::Checked);
    QVERIFY(m_core->calculateComponentsToInstall());
    QCOMPARE(names(m_core->orderedComponentsToInstall()), (QStringList { "b", "a" }));

    // Without this the next fetch could use the cached metadata; the test wants the repository
    // read again after a resolution.
    m_core->networkSettingsChanged();
    QVERIFY(m_core->fetchRemotePackagesTree());
    QVERIFY(m_core->orderedComponentsToInstall().isEmpty());
    // Looked up anew, since components from before the fetch must not be used any more. A restore
    // that still held the old states would touch those instead of this one.
    Component *b = find(m_core->rootComponents(), "b");
    m_core->restoreCheckState();
    QCOMPARE(b->checkState(), Qt::Unchecked);
    // The fetch also leaves no error text from the earlier resolution behind.
    QVERIFY(m_core->componentsToInstallError().isEmpty());
}

QTEST_MAIN(tst_PackageTree)

#include "tst_packagetree.moc"
