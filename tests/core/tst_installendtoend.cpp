// Whole installations driven through the core's run functions in this
// process, with automatic answers on the message-box handler: an offline
// installer carrying everything, and an online one fetching the same
// product from a file:// and an http:// repository.
#include "appendfileoperation.h"
#include "binarycontent.h"
#include "binaryformat.h"
#include "component.h"
#include "copydirectoryoperation.h"
#include "copyoperation.h"
#include "deleteoperation.h"
#include "error.h"
#include "extractarchiveoperation.h"
#include "fixturetools.h"
#include "init.h"
#include "isolatedhome.h"
#include "installrun.h"
#include "messageboxhandler.h"
#include "mkdiroperation.h"
#include "moveoperation.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "packagesinfo.h"
#include "prependfileoperation.h"
#include "productfixture.h"
#include "testfilecontent.h"
#include "testhttpserver.h"
#include "treesnapshot.h"
#include "updateoperationfactory.h"

#include <QAtomicInt>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Vireo::PackageManagerCore;
using WrenUpdater::UpdateOperation;

namespace {

// The fault plan of the current run: the component operation to fail
// (counted from 1 over every perform step, 0 for none) and whether it fails
// before doing its work or after it.
QAtomicInt s_performs;
// Counted steps are numbered from 1 and uncounted ones get -1, so the value 0 matches no step and
// lets a run go through undisturbed.
int s_failAt = 0;
// Chooses what the failing step leaves behind: nothing when false, its finished work when true.
bool s_failAfterWork = false;

// A real operation whose perform step fails where the plan says.
template <typename Operation>
class Faulty : public Operation
{
public:
    // Stands in for the real perform step. While the step's number differs from s_failAt the call
    // goes straight to the real operation. With s_failAt 3, the first two counted steps return 1
    // and 2 and do their work, and the third reports the injected error. Only perform is
    // overridden, so backup and undo stay those of the real operation.
    bool performOperation() override
    {
        // Steps the core runs for itself (the target folder) are not counted.
        const bool counted = !this->value(QStringLiteral("component")).toString().isEmpty();
        // The fetch returns the old value, hence the + 1. Uncounted steps take -1, which neither 0
        // nor a row's positive number can equal.
        const int step = counted ? s_performs.fetchAndAddOrdered(1) + 1 : -1;
        if (step != s_failAt)
            return Operation::performOperation();
        // The real result is dropped on purpose: the work is on disk, yet the step reports
        // failure, so the rollback has to undo the failing step as well as those before it.
        if (s_failAfterWork)
            Operation::performOperation();
        // Set after the real operation ran, so that the injected error is the one left on the
        // object. The this-> is needed because the base class depends on the template parameter.
        this->setError(UpdateOperation::UserDefinedError, QStringLiteral("injected fault"));
        return false;
    }
};

template <typename Operation>
void registerFaulty(const QString &name)
{
    // The factory is shared by the whole process, so each test here runs through the Faulty
    // versions, including those that plan no fault.
    WrenUpdater::UpdateOperationFactory::instance().registerOperation<Faulty<Operation>>(name);
}

// Reads a components.xml into sorted "name version" entries, so that a comparison does not depend
// on the order of installation. A file that cannot be read gives one "unreadable: ..." entry
// instead, and the failing comparison then prints the reason.
QStringList installedNames(const QString &componentsXml)
{
    WrenUpdater::PackagesInfo packages;
    packages.setFileName(componentsXml);
    QStringList names;
    if (!packages.isValid())
        return { QStringLiteral("unreadable: ") + packages.errorString() };
    for (const WrenUpdater::PackageInfo &package : packages.packageInfos())
        names.append(package.name + QLatin1Char(' ') + package.version);
    names.sort();
    return names;
}

// The marker in a written tool's or data file's trailer, read as the
// binary-content reader reads it; 0 when it cannot be found.
qint64 trailerMarker(const QString &path, qint64 cookie)
{
    // The cookie is located first because the layout is read from the position it gives. A file
    // that does not open and an Error thrown by either call both end as 0, so the caller needs
    // only one comparison.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    try {
        return Vireo::BinaryContent::readBinaryLayout(&file, Vireo::BinaryContent::findMagicCookie(&file, cookie))
            .magicMarker;
    } catch (const Vireo::Error &) {
        return 0;
    }
}

// The names of the operations a data file holds, in its order.
QStringList storedOperations(const QString &dataFile)
{
    // Held by a shared pointer because readBinaryData() takes the file that way, while the layout
    // calls use the plain pointer.
    const QSharedPointer<QFile> file = QSharedPointer<QFile>::create(dataFile);
    if (!file->open(QIODevice::ReadOnly))
        return { QStringLiteral("unreadable") };
    Vireo::BinaryContent content;
    try {
        Vireo::BinaryContent::readBinaryData(content, file, Vireo::BinaryContent::readBinaryLayout(file.data(),
            Vireo::BinaryContent::findMagicCookie(file.data(), Vireo::MagicCookieDataFile)));
        // Has to come before performedOperations() is read below, and stays inside the try so that
        // an Error from it is reported like one from the reading.
        content.registerPerformedOperations();
    } catch (const Vireo::Error &error) {
        // The message becomes the only entry, so a check for an operation name fails and shows the
        // cause in its output.
        return { error.message() };
    }
    QStringList names;
    // Each operation is deleted once its name is taken, so the content object must not be asked
    // for these operations again.
    for (UpdateOperation *operation : content.performedOperations()) {
        names.append(operation->name());
        delete operation;
    }
    return names;
}

} // namespace

// The installers and repositories are costly to build, so initTestCase() makes them once in m_dir
// and the tests only read them. What a single run writes goes to m_work, which init() and
// cleanup() renew around each data row. The fault plan is file-wide state and is cleared in init()
// too.
class tst_InstallEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void installsTheProduct_data();
    void installsTheProduct();
    void writtenToolChecksForUpdates_data();
    void writtenToolChecksForUpdates();
    void faultAtEveryOperationLeavesTargetAsBefore_data();
    void faultAtEveryOperationLeavesTargetAsBefore();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    static ProductFixture::Component component(const QString &name, const QString &version);

    // Holds everything shared between tests. It is declared before m_work, whose folder lies
    // inside it, so m_work is destroyed first.
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_work;
    TestHttpServer m_http;
    QString m_offline;
    // The same offline installer with the offline-only switch off.
    QString m_offlineFetching;
    // Carries no repository of its own choice in these tests: installsTheProduct() passes the
    // address for each row.
    QString m_online;
    QString m_repository;
    QString m_dumped;
    // Home folder for the processes started through IsolatedHome: the keelson dump and, later, the
    // written maintenance tool.
    QString m_keelsonHome;
    QString m_faultInstaller;
    // 0 means not counted yet. The data function of the fault test fills it from a clean run and
    // builds its rows from it.
    int m_faultOperations = 0;
};

// Builds everything the tests share. The order matters: operations are registered before any
// installer runs, the offline installer exists before it is dumped, and the repository is written
// before the server is pointed at it.
void tst_InstallEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The operations are known by name as in keelson; QtTest keeps its own log.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    Vireo::init();
    // Whatever handler init() left in place is replaced by the one saved above, so messages reach
    // the test log again.
    qInstallMessageHandler(testHandler);
    // These follow Vireo::init() so that the faulting versions take over names already registered.
    // An operation used by a fixture script but missing from this list would not be counted, and
    // no fault could be injected into it.
    registerFaulty<WrenUpdater::MkdirOperation>(QStringLiteral("Mkdir"));
    registerFaulty<WrenUpdater::CopyOperation>(QStringLiteral("Copy"));
    registerFaulty<WrenUpdater::MoveOperation>(QStringLiteral("Move"));
    registerFaulty<WrenUpdater::DeleteOperation>(QStringLiteral("Delete"));
    registerFaulty<WrenUpdater::AppendFileOperation>(QStringLiteral("AppendFile"));
    registerFaulty<WrenUpdater::PrependFileOperation>(QStringLiteral("PrependFile"));
    registerFaulty<Vireo::ExtractArchiveOperation>(QStringLiteral("Extract"));
    registerFaulty<Vireo::CopyDirectoryOperation>(QStringLiteral("CopyDirectory"));

    // Settings and home folders are moved into m_dir before the first core is created, so the runs
    // in this process do not work on those of the user who starts the test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(path(QStringLiteral("registry"))));
    qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));

    using Component = ProductFixture::Component;
    // No version is set here or for the third component. The fixture's default serves, which the
    // tests later expect to read as 1.0.0.
    Component core;
    core.name = QStringLiteral("org.product.core");
    core.data = { { QStringLiteral("bin/product"), "#!/bin/sh\necho product\n" },
                  { QStringLiteral("lib/libproduct.so"), QByteArray(40000, 'l') } };
    // The doubled backslash leaves \n in the script text, and the script turns it into the line
    // break. With @ProductVersion@ filled in, the file then reads "version=1.0.0" and a newline,
    // as installsTheProduct() checks.
    core.operations = ProductFixture::withArchive(QStringLiteral(
        "component.addOperation(\"Mkdir\", \"@TargetDir@/etc\");\n"
        "component.addOperation(\"AppendFile\", \"@TargetDir@/etc/product.conf\", \"version=@ProductVersion@\\n\");\n"));
    Component docs;
    docs.name = QStringLiteral("org.product.docs");
    docs.version = QStringLiteral("2.1");
    docs.dependencies = QStringLiteral("org.product.core");
    docs.data = { { QStringLiteral("doc/guide.txt"), "The guide.\n" } };
    // The copied file comes out of this component's own archive, so the script line depends on the
    // extraction having run before it.
    docs.operations = ProductFixture::withArchive(QStringLiteral(
        "component.addOperation(\"Copy\", \"@TargetDir@/doc/guide.txt\", \"@TargetDir@/doc/guide-copy.txt\");\n"));
    Component extra;
    extra.name = QStringLiteral("org.product.extra");
    // Without withArchive() and without data this component extracts nothing, which is why the
    // product ends up with two Extract operations for three components.
    extra.operations = QStringLiteral("component.addOperation(\"Mkdir\", \"@TargetDir@/share/extra\");\n");

    ProductFixture product;
    QVERIFY2(product.write(path(QStringLiteral("product")), { core, docs, extra }), qPrintable(product.errorString()));
    m_offline = path(QStringLiteral("OfflineInstaller"));
    m_online = path(QStringLiteral("OnlineInstaller"));
    m_repository = path(QStringLiteral("repository"));
    QVERIFY2(product.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), m_offline), qPrintable(product.errorString()));
    QVERIFY2(product.writeOnlineInstaller(QStringLiteral(KEELSON_PATH), m_online), qPrintable(product.errorString()));
    // Packed from the same product as m_offline, so a row using it differs only in the
    // repositories being consulted.
    m_offlineFetching = path(QStringLiteral("OfflineInstallerFetching"));
    QVERIFY2(product.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), m_offlineFetching,
                                           ProductFixture::FetchesRepositories),
             qPrintable(product.errorString()));
    QVERIFY2(product.writeRepository(m_repository), qPrintable(product.errorString()));
    // The local repository keelson dumps from the offline installer serves
    // the online installer as well as the packaged one does.
    m_keelsonHome = path(QStringLiteral("keelson-home"));
    const QString keelsonHome = m_keelsonHome;
    QVERIFY(IsolatedHome::create(keelsonHome));
    // The dump runs as a separate process on its own copy of keelson. An empty path means that the
    // copy could not be made.
    const QString keelson = IsolatedHome::privateCopy(QStringLiteral(KEELSON_PATH), path(QStringLiteral("keelson")));
    QVERIFY(!keelson.isEmpty());
    m_dumped = path(QStringLiteral("dumped"));
    const IsolatedHome::Result dump = IsolatedHome::run(keelson,
        { QStringLiteral("--dump-binary-data"), QStringLiteral("-i"), m_offline, QStringLiteral("-o"), m_dumped }, keelsonHome);
    // Both the exit code and the success message are checked, and the captured output is shown if
    // either is wrong.
    QVERIFY2(dump.exitCode == 0, dump.standardError.constData());
    QVERIFY2(dump.standardOutput.contains("Operation was successfully performed."), dump.standardOutput.constData());
    // Making the repository folder the document root is what lets the tests look for requests such
    // as "/Updates.xml" without a prefix.
    m_http.setDocumentRoot(m_repository);
    QVERIFY(m_http.start());

    // Thirty operations of every kind over six components, several of them
    // on what the user had in the target before.
    QList<Component> parts;
    // Appends one component to parts. Only a component with data is given an archive and with it
    // an Extract step; "c" has none and runs its script lines alone.
    auto add = [&parts](const QString &name, const QMap<QString, QByteArray> &data, const QString &lines) {
        Component part;
        part.name = QStringLiteral("org.fault.") + name;
        part.data = data;
        part.operations = data.isEmpty() ? lines : ProductFixture::withArchive(lines);
        parts.append(part);
    };
    // On an existing target the second AppendFile changes the user's own etc/user.conf, while
    // etc/a.conf is new. Undoing the first kind must restore content, undoing the second must
    // remove the file.
    add(QStringLiteral("a"), { { QStringLiteral("bin/tool"), "#!/bin/sh\n" }, { QStringLiteral("lib/liba.so"), QByteArray(5000, 'a') } },
        QStringLiteral("component.addOperation(\"Mkdir\", \"@TargetDir@/etc\");\n"
                       "component.addOperation(\"AppendFile\", \"@TargetDir@/etc/a.conf\", \"a=1\\n\");\n"
                       "component.addOperation(\"AppendFile\", \"@TargetDir@/etc/user.conf\", \"added=1\\n\");\n"
                       "component.addOperation(\"Copy\", \"@TargetDir@/bin/tool\", \"@TargetDir@/bin/tool.orig\");\n"));
    // The guide is copied before PrependFile changes it, so the copy keeps the plain text. Move
    // then takes that copy to guide.bak and leaves doc/old empty.
    add(QStringLiteral("b"), { { QStringLiteral("doc/guide.txt"), "guide\n" }, { QStringLiteral("doc/html/index.html"), "<p/>" } },
        QStringLiteral("component.addOperation(\"Mkdir\", \"@TargetDir@/doc/old\");\n"
                       "component.addOperation(\"Copy\", \"@TargetDir@/doc/guide.txt\", \"@TargetDir@/doc/old/guide.txt\");\n"
                       "component.addOperation(\"PrependFile\", \"@TargetDir@/doc/guide.txt\", \"Title\\n\");\n"
                       "component.addOperation(\"Move\", \"@TargetDir@/doc/old/guide.txt\", \"@TargetDir@/doc/guide.bak\");\n"));
    // Delete acts on the guide.bak that "b" left, so a rollback has to bring the file back before
    // it can undo the Move of the other component. The last Mkdir goes below the user's "mine"
    // folder: made/here must disappear again while mine/keep.txt stays.
    add(QStringLiteral("c"), {},
        QStringLiteral("component.addOperation(\"Mkdir\", \"@TargetDir@/config/deep/er\");\n"
                       "component.addOperation(\"AppendFile\", \"@TargetDir@/config/deep/er/settings.ini\", \"x=1\\n\");\n"
                       "component.addOperation(\"Copy\", \"@TargetDir@/config/deep/er/settings.ini\", \"@TargetDir@/config/settings.ini\");\n"
                       "component.addOperation(\"Delete\", \"@TargetDir@/doc/guide.bak\");\n"
                       "component.addOperation(\"Mkdir\", \"@TargetDir@/mine/made/here\");\n"));
    // By the time CopyDirectory runs, plugins holds the two extracted files and cache/index, so
    // the copy covers a nested folder too.
    add(QStringLiteral("d"), { { QStringLiteral("plugins/a.so"), QByteArray(3000, 'p') }, { QStringLiteral("plugins/b.so"), "b" } },
        QStringLiteral("component.addOperation(\"Mkdir\", \"@TargetDir@/plugins/cache\");\n"
                       "component.addOperation(\"AppendFile\", \"@TargetDir@/plugins/cache/index\", \"a.so\\n\");\n"
                       "component.addOperation(\"Mkdir\", \"@TargetDir@/plugins-copy\");\n"
                       "component.addOperation(\"CopyDirectory\", \"@TargetDir@/plugins/\", \"@TargetDir@/plugins-copy/\");\n"));
    // Copy has to precede Move, which takes tools/x away. PrependFile is the second change to
    // etc/user.conf: a user's "user=1" line ends up between "# tools" above and "added=1" below,
    // and both additions must be undone.
    add(QStringLiteral("e"), { { QStringLiteral("tools/x"), "x" } },
        QStringLiteral("component.addOperation(\"Copy\", \"@TargetDir@/tools/x\", \"@TargetDir@/bin/x\");\n"
                       "component.addOperation(\"Move\", \"@TargetDir@/tools/x\", \"@TargetDir@/tools/y\");\n"
                       "component.addOperation(\"Mkdir\", \"@TargetDir@/tools/sub/deeper\");\n"
                       "component.addOperation(\"PrependFile\", \"@TargetDir@/etc/user.conf\", \"# tools\\n\");\n"));
    // The final Copy lands on bin/existing, which the user already has in the existing-target
    // rows. As the last step, failing it means rolling back all the others.
    add(QStringLiteral("f"), { { QStringLiteral("share/extra/data.bin"), QByteArray(2000, 'd') } },
        QStringLiteral("component.addOperation(\"Mkdir\", \"@TargetDir@/share/extra/more\");\n"
                       "component.addOperation(\"AppendFile\", \"@TargetDir@/share/extra/list\", \"1\\n\");\n"
                       "component.addOperation(\"Copy\", \"@TargetDir@/share/extra/list\", \"@TargetDir@/share/extra/list2\");\n"
                       "component.addOperation(\"Copy\", \"@TargetDir@/share/extra/list\", \"@TargetDir@/bin/existing\");\n"));
    ProductFixture faults;
    QVERIFY2(faults.write(path(QStringLiteral("faults")), parts), qPrintable(faults.errorString()));
    m_faultInstaller = path(QStringLiteral("FaultInstaller"));
    QVERIFY2(faults.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), m_faultInstaller),
             qPrintable(faults.errorString()));

    Vireo::MessageBoxHandler *boxes = Vireo::MessageBoxHandler::instance();
    // The answers are set once for the process, so no run waits for a person to click.
    boxes->setDefaultAction(Vireo::MessageBoxHandler::Reject);
    boxes->setAutomaticAnswer(QStringLiteral("installationError"), QMessageBox::Ok);
    // Cancel ends the run at the first injected fault. A retry would take the next number, k + 1
    // after a fault at k, no longer match the plan and succeed.
    boxes->setAutomaticAnswer(QStringLiteral("installationErrorWithRetry"), QMessageBox::Cancel);
}

// Gives each data row an empty work folder and an empty fault plan. The data function of the fault
// test also calls it directly.
void tst_InstallEndToEnd::init()
{
    m_work.reset(new QTemporaryDir(path(QStringLiteral("runXXXXXX"))));
    QVERIFY(m_work->isValid());
    // Numbering restarts at 1 for each run. Carrying the count over would shift the planned fault
    // to another operation or put it out of reach.
    s_performs = 0;
    s_failAt = 0;
    s_failAfterWork = false;
}

void tst_InstallEndToEnd::cleanup()
{
    m_work.reset();
}

// The source word picks both the installer and the repository address in the test. "offline+http"
// is read from both ends: its start selects the fetching installer and its end the http address.
void tst_InstallEndToEnd::installsTheProduct_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("offline") << "offline";
    QTest::newRow("file repository") << "file";
    QTest::newRow("http repository") << "http";
    QTest::newRow("repository dumped from the offline installer") << "dumped";
    // The installer's own archives win over the repository's copies of the
    // same version: nothing is downloaded and each is installed once.
    QTest::newRow("offline installer with an http repository") << "offline+http";
}

// Runs one installation per source and expects the same result from each: files, component list,
// written tool and stored operations. Only the requests seen by the server differ between rows.
void tst_InstallEndToEnd::installsTheProduct()
{
    QFETCH(QString, source);
    const QString target = m_work->filePath(QStringLiteral("Product"));
    QStringList repositories;
    if (source == QLatin1String("file"))
        repositories << QUrl::fromLocalFile(m_repository).toString();
    else if (source.endsWith(QLatin1String("http")))
        repositories << m_http.url().toString();
    else if (source == QLatin1String("dumped"))
        repositories << QUrl::fromLocalFile(m_dumped).toString();
    // The server is shared by all rows, so earlier requests are dropped to make the checks at the
    // end speak of this run alone.
    m_http.clearRequests();

    // Plain "offline" has no repository and takes the self-contained installer. "file", "http" and
    // "dumped" have one and take the online installer, and only "offline+http" takes the offline
    // one that also fetches.
    InstallRun run(source.startsWith(QLatin1String("offline+")) ? m_offlineFetching
                   : repositories.isEmpty()                    ? m_offline
                                                               : m_online);
    QVERIFY2(run.isValid(), qPrintable(run.errorString()));
    QVERIFY2(run.prepare(target, repositories), qPrintable(run.errorString()));
    // Asked after prepare() and before run(), so it is the estimate made ahead of the installation
    // that is compared with what was written.
    const quint64 required = run.core()->requiredDiskSpace();
    QVERIFY2(run.run(), qPrintable(run.errorString()));
    QCOMPARE(run.core()->status(), int(PackageManagerCore::Success));
    // The room asked for holds the maintenance tool and its data file too.
    QVERIFY2(required >= quint64(QFileInfo(run.writtenToolPath()).size() + QFileInfo(run.writtenDataFilePath()).size()),
             qPrintable(QString::number(required)));

    // The payload, as packed, and what the scripts' operations made of it.
    QCOMPARE(TestSupport::fileContent(target + QLatin1String("/bin/product")), QByteArray("#!/bin/sh\necho product\n"));
    QCOMPARE(TestSupport::fileContent(target + QLatin1String("/lib/libproduct.so")), QByteArray(40000, 'l'));
    QCOMPARE(TestSupport::fileContent(target + QLatin1String("/etc/product.conf")), QByteArray("version=1.0.0\n"));
    QCOMPARE(TestSupport::fileContent(target + QLatin1String("/doc/guide-copy.txt")), QByteArray("The guide.\n"));
    QVERIFY(QFileInfo(target + QLatin1String("/share/extra")).isDir());

    QCOMPARE(installedNames(target + QLatin1String("/components.xml")),
             (QStringList{ "org.product.core 1.0.0", "org.product.docs 2.1", "org.product.extra 1.0.0" }));

    const QString tool = run.writtenToolPath();
    const QString dataFile = run.writtenDataFilePath();
    QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable(tool));
    // The tool and its data file are found by different cookies but must both carry the
    // uninstaller marker, which tells them from an installer.
    QCOMPARE(trailerMarker(tool, Vireo::MagicCookie), Vireo::MagicUninstallerMarker);
    QCOMPARE(trailerMarker(dataFile, Vireo::MagicCookieDataFile), Vireo::MagicUninstallerMarker);
    const QStringList operations = storedOperations(dataFile);
    for (const char *name : { "Mkdir", "Extract", "AppendFile", "Copy" })
        QVERIFY2(operations.contains(QLatin1String(name)), qPrintable(operations.join(QLatin1String(", "))));
    // One each for core and docs. A higher count would mean that an archive was installed twice,
    // which matters most when the installer and the repository both offer it.
    QCOMPARE(operations.count(QStringLiteral("Extract")), 2);

    // An exact match, so the "offline+http" row does not enter here. The archive's path is the
    // component name, a slash, and the version joined directly to "content.7z".
    if (source == QLatin1String("http")) {
        QVERIFY(!m_http.requestsFor(QStringLiteral("/Updates.xml")).isEmpty());
        QVERIFY(!m_http.requestsFor(QStringLiteral("/org.product.core/1.0.0content.7z")).isEmpty());
    }
    if (source == QLatin1String("offline+http")) {
        // The request for Updates.xml shows that the repository was consulted. Without it, the
        // missing archive requests below would prove nothing.
        QVERIFY(!m_http.requestsFor(QStringLiteral("/Updates.xml")).isEmpty());
        QVERIFY(m_http.requestsFor(QStringLiteral("/org.product.core/1.0.0content.7z")).isEmpty());
        QVERIFY(m_http.requestsFor(QStringLiteral("/org.product.docs/2.1content.7z")).isEmpty());
    }
}

// Makes a component whose single file is named after it and holds its version, so "tool.b" at
// "1.0" packs tool.b.txt containing 1.0.
ProductFixture::Component tst_InstallEndToEnd::component(const QString &name, const QString &version)
{
    ProductFixture::Component part;
    part.name = name;
    part.version = version;
    part.data = { { name + QLatin1String(".txt"), version.toUtf8() } };
    return part;
}

// The expected exit codes are 0 when updates are printed, 1 when there is nothing newer and 2 when
// the repository could not be asked.
void tst_InstallEndToEnd::writtenToolChecksForUpdates_data()
{
    QTest::addColumn<QString>("newVersion"); // of "tool.b" in the repository later
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("updates"); // "name version" per printed update

    QTest::addColumn<bool>("repositoryGone");

    QTest::newRow("an update") << "1.5" << 0 << QStringList{ "tool.b 1.5" } << false;
    QTest::newRow("nothing newer") << "1.0" << 1 << QStringList() << false;
    // A script must tell "could not ask" from "nothing newer".
    QTest::newRow("repository gone") << "1.5" << 2 << QStringList() << true;
}

// Installs version 1.0 of two components from a repository, rewrites that repository in place,
// then starts the written tool as a process of its own. The address stays the same throughout, so
// the tool finds the later content where the installer found the first.
void tst_InstallEndToEnd::writtenToolChecksForUpdates()
{
    QFETCH(QString, newVersion);
    QFETCH(int, exitCode);
    QFETCH(QStringList, updates);
    QFETCH(bool, repositoryGone);

    // The repository is named in the installer's configuration, so the
    // maintenance tool knows it too.
    const QString repository = m_work->filePath(QStringLiteral("updates"));
    const QString repositories = ProductFixture::repositoryElement(repository);
    ProductFixture first;
    QVERIFY2(first.write(m_work->filePath(QStringLiteral("first")),
                         { component(QStringLiteral("tool.a"), QStringLiteral("1.0")),
                           component(QStringLiteral("tool.b"), QStringLiteral("1.0")) }, repositories),
             qPrintable(first.errorString()));
    QVERIFY(first.writeRepository(repository));
    const QString installer = m_work->filePath(QStringLiteral("ToolInstaller"));
    QVERIFY(first.writeOnlineInstaller(QStringLiteral(KEELSON_PATH), installer));

    const QString target = m_work->filePath(QStringLiteral("Tool"));
    QString tool;
    {
        // The inner scope ends the run before the repository is changed and the tool is started.
        // Only the tool's path is carried out of it.
        InstallRun run(installer);
        QVERIFY2(run.isValid(), qPrintable(run.errorString()));
        // No repository is passed, so the run depends on the one named in the configuration.
        QVERIFY2(run.prepare(target), qPrintable(run.errorString()));
        QVERIFY2(run.run(), qPrintable(run.errorString()));
        tool = run.placeWrittenTool();
        QVERIFY(!tool.isEmpty());
    }

    ProductFixture later;
    // Only tool.b can differ from the first product. The unchanged tool.a must not turn up among
    // the printed updates.
    QVERIFY(later.write(m_work->filePath(QStringLiteral("later")),
                        { component(QStringLiteral("tool.a"), QStringLiteral("1.0")),
                          component(QStringLiteral("tool.b"), newVersion) }, repositories));
    QVERIFY(later.writeRepository(repository));
    if (repositoryGone)
        QVERIFY(QDir(repository).removeRecursively());

    const IsolatedHome::Result result = IsolatedHome::run(tool, { QStringLiteral("--checkupdates") }, m_keelsonHome);
    QVERIFY2(result.exitCode == exitCode, result.standardError.constData());
    if (updates.isEmpty()) {
        QVERIFY2(result.standardOutput.isEmpty(), result.standardOutput.constData());
        // Only a failed check has something to say.
        QVERIFY2(result.standardError.contains("updates") == repositoryGone, result.standardError.constData());
        // With nothing printed there is no document to parse.
        return;
    }
    QDomDocument document;
    QString error;
    QVERIFY2(document.setContent(result.standardOutput, &error), qPrintable(error + result.standardOutput));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("updates"));
    QStringList printed;
    // Collects the direct "update" children in document order, in the same "name version" form as
    // the data rows.
    for (QDomElement update = document.documentElement().firstChildElement(QStringLiteral("update"));
         !update.isNull(); update = update.nextSiblingElement(QStringLiteral("update")))
        printed << update.attribute(QStringLiteral("name")) + QLatin1Char(' ') + update.attribute(QStringLiteral("version"));
    QCOMPARE(printed, updates);
}

// Counts the operations once, then adds three rows for each: 30 operations give 90 rows. A failed
// check here returns before any row is added.
void tst_InstallEndToEnd::faultAtEveryOperationLeavesTargetAsBefore_data()
{
    QTest::addColumn<int>("failAt");
    QTest::addColumn<bool>("afterWork");
    QTest::addColumn<bool>("targetExists");

    // A clean run says how many operations there are.
    if (m_faultOperations == 0) {
        // QtTest calls a data function before init() of the first row, so the work folder and the
        // counter must be prepared by hand.
        init();
        InstallRun run(m_faultInstaller);
        QVERIFY2(run.isValid(), qPrintable(run.errorString()));
        QVERIFY2(run.prepare(m_work->filePath(QStringLiteral("clean"))), qPrintable(run.errorString()));
        QVERIFY2(run.run(), qPrintable(run.errorString()));
        // No fault is planned, so the counter now holds the number of component operations in a
        // complete run.
        m_faultOperations = s_performs.loadAcquire();
        cleanup();
    }
    // Five components have an Extract and four script lines each, and "c" has five lines: 5 * 5 +
    // 5 = 30. A change to the scripts has to be matched here.
    QCOMPARE(m_faultOperations, 30);
    for (int k = 1; k <= m_faultOperations; ++k) {
        QTest::addRow("operation %d fails, existing target", k) << k << false << true;
        QTest::addRow("operation %d fails after its work, existing target", k) << k << true << true;
        QTest::addRow("operation %d fails after its work, new target", k) << k << true << false;
    }
}

// Fails one chosen operation and requires the whole work folder to look as it did before the run.
// In the rows without a target the folder is missing from the first snapshot, so the rollback must
// remove it altogether.
void tst_InstallEndToEnd::faultAtEveryOperationLeavesTargetAsBefore()
{
    QFETCH(int, failAt);
    QFETCH(bool, afterWork);
    QFETCH(bool, targetExists);

    const QString target = m_work->filePath(QStringLiteral("Product"));
    if (targetExists) {
        // Each of these files lies in the way of some operation: the scripts add folders below
        // mine, edit etc/user.conf twice and overwrite bin/existing.
        QVERIFY(FixtureTools::writeTree(target, { { QStringLiteral("mine/keep.txt"), "precious" },
                                                  { QStringLiteral("etc/user.conf"), "user=1\n" },
                                                  { QStringLiteral("bin/existing"), "existing" } }));
    }
    // Lies next to the target, and the snapshot covers the whole work folder, so damage or
    // leftovers outside the target are noticed as well.
    QVERIFY(TestSupport::writeFileContent(m_work->filePath(QStringLiteral("beside.txt")), "beside"));
    const auto before = TestSupport::treeSnapshot(m_work->path());

    // The plan is set before the run starts and stays until init() clears it for the next row.
    s_failAt = failAt;
    s_failAfterWork = afterWork;
    InstallRun run(m_faultInstaller);
    QVERIFY2(run.isValid(), qPrintable(run.errorString()));
    QVERIFY2(run.prepare(target), qPrintable(run.errorString()));
    QVERIFY(!run.run());
    // The retry box is answered Cancel automatically: that stops the retries,
    // and the run fails with the step's error; nobody canceled it.
    QCOMPARE(run.core()->status(), int(PackageManagerCore::Failure));
    // A smaller count would mean that the run failed for some other reason before the planned
    // step, and the row would have tested nothing.
    QVERIFY2(s_performs.loadAcquire() >= failAt, "the fault was never reached");

    QCOMPARE(TestSupport::treeSnapshot(m_work->path()), before);
}

// A graphical application: without one every box takes its default button.
QTEST_MAIN(tst_InstallEndToEnd)

#include "tst_installendtoend.moc"
