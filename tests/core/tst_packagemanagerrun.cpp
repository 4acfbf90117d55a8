// Package-manager runs as a user makes them: a product installed from an
// online repository, the repository later holding other components, and the
// written maintenance tool adding some and removing others in one run, with
// the clicks in the component model and the resolution in the order the
// wizard asks for it. What counts is what the target holds afterwards and
// what the installed-packages record says.
#include "binarycontent.h"
#include "component.h"
#include "componentmodel.h"
#include "error.h"
#include "init.h"
#include "installrun.h"
#include "messageboxhandler.h"
#include "packageinfo.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "packagesinfo.h"
#include "productfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Vireo::Component;
using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

// "name;Key=value;...": Dependencies as the fixture writes them, any other
// key as a package.xml element. Each component makes a folder of its name
// in the target, so the target shows what is installed.
ProductFixture::Component packaged(const QString &spec)
{
    const QStringList parts = spec.split(QLatin1Char(';'));
    ProductFixture::Component component;
    component.name = parts.first();
    component.version = QStringLiteral("1.0");
    component.operations = QStringLiteral("component.addOperation(\"Mkdir\", \"@TargetDir@/%1\");").arg(component.name);
    for (const QString &part : parts.mid(1)) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        const QString value = part.section(QLatin1Char('='), 1);
        if (key == QLatin1String("Dependencies"))
            component.dependencies = value;
        else
            component.extraElements += QStringLiteral("<%1>%2</%1>\n").arg(key, value);
    }
    return component;
}

QList<ProductFixture::Component> packaged(const QStringList &specs)
{
    QList<ProductFixture::Component> components;
    for (const QString &spec : specs)
        components.append(packaged(spec));
    return components;
}

QStringList namesOf(const QStringList &specs)
{
    QStringList names;
    for (const QString &spec : specs)
        names.append(spec.section(QLatin1Char(';'), 0, 0));
    return names;
}

QStringList sorted(QStringList list)
{
    list.sort();
    list.removeDuplicates();
    return list;
}

// Opened as the tool opens itself: the recorded operations, the
// configuration files and the installed-packages record beside it.
std::unique_ptr<PackageManagerCore> openTool(const Vireo::BinaryContent &content, const QString &target)
{
    auto core = std::make_unique<PackageManagerCore>(Vireo::MagicPackageManagerMarker, content.performedOperations());
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    engine->readMaintenanceConfigFiles(target);
    engine->updaterApplication.packagesInfo()->setFileName(engine->componentsXmlPath());
    return core;
}

} // namespace

class tst_PackageManagerRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addAndRemoveInOneRun_data();
    void addAndRemoveInOneRun();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_work;
};

void tst_PackageManagerRun::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The operations are known by name as in keelson; QtTest keeps its own log.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    Vireo::init();
    qInstallMessageHandler(testHandler);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(path(QStringLiteral("registry"))));
    qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));

    Vireo::MessageBoxHandler *boxes = Vireo::MessageBoxHandler::instance();
    boxes->setDefaultAction(Vireo::MessageBoxHandler::Reject);
    boxes->setAutomaticAnswer(QStringLiteral("installationError"), QMessageBox::Ok);
    boxes->setAutomaticAnswer(QStringLiteral("installationErrorWithRetry"), QMessageBox::Cancel);
}

void tst_PackageManagerRun::init()
{
    m_work.reset(new QTemporaryDir(path(QStringLiteral("runXXXXXX"))));
    QVERIFY(m_work->isValid());
}

void tst_PackageManagerRun::cleanup()
{
    m_work.reset();
}

void tst_PackageManagerRun::addAndRemoveInOneRun_data()
{
    QTest::addColumn<QStringList>("first");      // the repository of the installation
    QTest::addColumn<QStringList>("later");      // the repository when the tool runs
    QTest::addColumn<QStringList>("deselected"); // clicked off in the tool
    QTest::addColumn<QStringList>("selected");   // clicked on
    QTest::addColumn<QStringList>("installed");  // after the run
    QTest::addColumn<QStringList>("reasons");    // "name: reason" shown for the install list

    QTest::newRow("dashed names")
        << QStringList{ "lib-core", "app;Dependencies=lib-core", "tool" }
        << QStringList{ "lib-core", "app;Dependencies=lib-core", "tool", "plug-in" }
        << QStringList{ "lib-core" } << QStringList{ "plug-in" } << QStringList{ "plug-in", "tool" }
        << QStringList{ "plug-in: Selected Component(s) without Dependencies" };
    QTest::newRow("a new component depending on one being removed")
        << QStringList{ "p", "p.a", "p.b" } << QStringList{ "p", "p.a", "p.b", "p.c;Dependencies=p.b" }
        << QStringList{ "p.b" } << QStringList{ "p.c" } << QStringList{ "p", "p.a", "p.b", "p.c" }
        << QStringList{ "p.b: Added as dependency for p.c.", "p.c: Component(s) that have resolved Dependencies" };
    QTest::newRow("an automatic dependency on one being removed")
        << QStringList{ "p", "p.a", "p.y" } << QStringList{ "p", "p.a", "p.y", "p.x;AutoDependOn=p.y", "p.n" }
        << QStringList{ "p.y" } << QStringList{ "p.n" } << QStringList{ "p", "p.a", "p.n" }
        << QStringList{ "p.n: Selected Component(s) without Dependencies" };
    QTest::newRow("a virtual dependency")
        << QStringList{ "p", "p.a;Dependencies=p.v", "p.v;Virtual=true" }
        << QStringList{ "p", "p.a;Dependencies=p.v", "p.v;Virtual=true", "p.c;Dependencies=p.v" }
        << QStringList{ "p.a" } << QStringList{ "p.c" } << QStringList{ "p", "p.c", "p.v" }
        << QStringList{ "p.c: Component(s) that have resolved Dependencies" };
    // The tool counts the replacement as installed and leaves the replaced
    // component in place (the updater replaces it): what depends on it
    // automatically stays too.
    QTest::newRow("a replaced component")
        << QStringList{ "p", "p.a", "p.old", "p.x;AutoDependOn=p.old" }
        << QStringList{ "p", "p.a", "p.new;Replaces=p.old", "p.x;AutoDependOn=p.old", "p.n" }
        << QStringList{ "p.a" } << QStringList{ "p.n" } << QStringList{ "p", "p.n", "p.old", "p.x" }
        << QStringList{ "p.n: Selected Component(s) without Dependencies" };
}

void tst_PackageManagerRun::addAndRemoveInOneRun()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, later);
    QFETCH(QStringList, deselected);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, reasons);

    const QString repository = m_work->filePath(QStringLiteral("repository"));
    const QString repositories = ProductFixture::repositoryElement(repository);
    ProductFixture product;
    QVERIFY2(product.write(m_work->filePath(QStringLiteral("first")), packaged(first), repositories),
             qPrintable(product.errorString()));
    QVERIFY2(product.writeRepository(repository), qPrintable(product.errorString()));
    const QString installer = m_work->filePath(QStringLiteral("Installer"));
    QVERIFY2(product.writeOnlineInstaller(QStringLiteral(KEELSON_PATH), installer), qPrintable(product.errorString()));

    const QString target = m_work->filePath(QStringLiteral("Target"));
    QString tool;
    {
        InstallRun run(installer);
        QVERIFY2(run.isValid(), qPrintable(run.errorString()));
        // As on the selection page, a parent takes its state from its children.
        run.core()->defaultComponentModel();
        QVERIFY2(run.prepare(target), qPrintable(run.errorString()));
        QVERIFY2(run.run(), qPrintable(run.errorString()));
        tool = run.placeWrittenTool();
        QVERIFY(!tool.isEmpty());
    }

    ProductFixture laterProduct;
    QVERIFY2(laterProduct.write(m_work->filePath(QStringLiteral("later")), packaged(later), repositories),
             qPrintable(laterProduct.errorString()));
    QVERIFY2(laterProduct.writeRepository(repository), qPrintable(laterProduct.errorString()));

    Vireo::BinaryContent content;
    try {
        content = Vireo::BinaryContent::readAndRegister(tool);
    } catch (const Vireo::Error &error) {
        QFAIL(qPrintable(error.message()));
    }
    const std::unique_ptr<PackageManagerCore> core = openTool(content, target);
    Vireo::ComponentModel *model = core->defaultComponentModel();
    QVERIFY2(core->fetchRemotePackagesTree(), qPrintable(core->error()));

    // Clicked as on the selection page.
    const auto click = [model](const QString &name, Qt::CheckState state) {
        const QModelIndex index = model->indexFromComponentName(name);
        return index.isValid() && model->setData(index, state, Qt::CheckStateRole);
    };
    for (const QString &name : qAsConst(deselected))
        QVERIFY2(click(name, Qt::Unchecked), qPrintable(name));
    for (const QString &name : qAsConst(selected))
        QVERIFY2(click(name, Qt::Checked), qPrintable(name));

    // The ready page asks for the removals first.
    QVERIFY2(core->calculateComponentsToUninstall(), qPrintable(core->componentsToInstallError()));
    QVERIFY2(core->calculateComponentsToInstall(), qPrintable(core->componentsToInstallError()));
    QStringList shown;
    for (Component *component : core->orderedComponentsToInstall())
        shown.append(component->name() + QLatin1String(": ") + core->installReason(component));
    QCOMPARE(shown, reasons);

    QVERIFY2(core->runPackageUpdater(), qPrintable(core->error()));
    QCOMPARE(core->status(), int(PackageManagerCore::Success));

    QStringList present;
    for (const QString &name : sorted(namesOf(first) + namesOf(later))) {
        if (QFileInfo(target + QLatin1Char('/') + name).isDir())
            present.append(name);
    }
    QCOMPARE(present, installed);

    WrenUpdater::PackagesInfo record;
    record.setFileName(target + QLatin1String("/components.xml"));
    QStringList recorded;
    for (const WrenUpdater::PackageInfo &package : record.packageInfos())
        recorded.append(package.name);
    QCOMPARE(sorted(recorded), installed);
    // No package recorded with a dependency that is gone.
    for (const WrenUpdater::PackageInfo &package : record.packageInfos()) {
        for (const QString &dependency : package.dependencies)
            QVERIFY2(recorded.contains(dependency), qPrintable(package.name + QLatin1String(" -> ") + dependency));
    }
}

QTEST_MAIN(tst_PackageManagerRun)

#include "tst_packagemanagerrun.moc"
