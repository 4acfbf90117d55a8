// Building the package tree and resolving a selection over generated
// components: 1,000, 10,000, 30,000 and 100,000 of them, in groups of 100
// below one root each. Each component of a group depends on the one before it
// and on its neighbour in the next group, so resolution follows long chains
// across the whole tree; one in ten instead depends only automatically on the
// one before it. Times the tree build from the installed-packages record (with
// display versions), the component model taking the tree, a click in the
// model (the mean over leaves and group roots, checked and unchecked again),
// an install resolution of every tenth component and an uninstall resolution
// of every hundredth; the best of three runs.
//
//   bench_resolution [largest count]   (default 100000)

#include "component.h"
#include "componentmodel.h"
#include "packagemanagercore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int GroupSize = 100;

QString componentName(int group, int index)
{
    return QStringLiteral("g%1.c%2").arg(group).arg(index);
}

// One in ten of a group's components stands apart from the chains: nothing
// depends on it and it depends only automatically on the one before it.
bool isAutomatic(int index)
{
    return index % 10 == 5;
}

bool writeRecord(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const int groups = std::max(1, count / GroupSize);
    QXmlStreamWriter xml(&file);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Packages"));
    xml.writeTextElement(QStringLiteral("ApplicationName"), QStringLiteral("Bench"));
    xml.writeTextElement(QStringLiteral("ApplicationVersion"), QStringLiteral("1.0"));
    const auto package = [&xml](const QString &name, const QString &dependencies, const QString &inherit) {
        xml.writeStartElement(QStringLiteral("Package"));
        xml.writeTextElement(QStringLiteral("Name"), name);
        xml.writeTextElement(QStringLiteral("Title"), name);
        xml.writeStartElement(QStringLiteral("Version"));
        if (!inherit.isEmpty())
            xml.writeAttribute(QStringLiteral("inheritVersionFrom"), inherit);
        xml.writeCharacters(QStringLiteral("1.0"));
        xml.writeEndElement();
        xml.writeTextElement(QStringLiteral("LastUpdateDate"), QStringLiteral("2024-01-01"));
        xml.writeTextElement(QStringLiteral("InstallDate"), QStringLiteral("2024-01-01"));
        xml.writeTextElement(QStringLiteral("Size"), QStringLiteral("1000"));
        xml.writeTextElement(QStringLiteral("Dependencies"), dependencies);
        xml.writeEndElement();
    };
    for (int group = 0; group < groups; ++group) {
        package(QStringLiteral("g%1").arg(group), QString(), QString());
        for (int index = 1; index < GroupSize; ++index) {
            QStringList dependencies;
            const int previous = isAutomatic(index - 1) ? index - 2 : index - 1;
            if (!isAutomatic(index) && previous > 0)
                dependencies.append(componentName(group, previous));
            if (!isAutomatic(index) && group + 1 < groups)
                dependencies.append(componentName(group + 1, index));
            package(componentName(group, index), dependencies.join(QLatin1Char(',')),
                    index % 10 == 0 ? QStringLiteral("g%1").arg(group) : QString());
        }
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return !xml.hasError() && file.flush();
}

struct Figures {
    double tree = 0;
    // Processor time of model and resolutions: steadier than the clock on a
    // loaded machine.
    double cpu = 0;
    double model = 0;
    double click = 0;
    double install = 0;
    double uninstall = 0;
    int toInstall = 0;
    int toUninstall = 0;
};

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

bool runOnce(const QString &folder, Figures &figures)
{
    // The record is read from the current folder when no target is set.
    QDir::setCurrent(folder);
    Vireo::PackageManagerCore core(Vireo::MagicPackageManagerMarker, {});
    QElapsedTimer timer;

    timer.start();
    if (!core.fetchLocalPackagesTree()) {
        std::fprintf(stderr, "tree: %s\n", qPrintable(core.error()));
        return false;
    }
    figures.tree = elapsedMs(timer);

    // The record keeps no automatic dependencies: given here.
    const QList<Vireo::Component *> all = core.availableComponents();
    for (Vireo::Component *component : all) {
        const QString name = component->name();
        const int index = name.section(QLatin1String(".c"), 1).toInt();
        if (isAutomatic(index))
            component->setValue(QStringLiteral("AutoDependOn"), name.section(QLatin1String(".c"), 0, 0)
                                    + QStringLiteral(".c%1").arg(index - 1));
    }

    timer.restart();
    double cpu = threadCpuMs();
    Vireo::ComponentModel *model = core.defaultComponentModel();
    model->setRootComponents(core.rootComponents());
    figures.model = elapsedMs(timer);
    figures.cpu = threadCpuMs() - cpu;

    // Unchecking and checking again a leaf of each of 50 groups, and 10 group roots.
    const int groups = model->rowCount();
    int clicks = 0;
    timer.restart();
    for (int i = 0; i < 60; ++i) {
        const QModelIndex group = model->index((i * 7919) % groups, 0);
        const QModelIndex clicked = i < 50 ? model->index((i * 31) % model->rowCount(group), 0, group) : group;
        model->setData(clicked, Qt::Unchecked, Qt::CheckStateRole);
        model->setData(clicked, Qt::Checked, Qt::CheckStateRole);
        clicks += 2;
    }
    figures.click = elapsedMs(timer) / clicks;

    // Nothing installed, every tenth component chosen.
    int position = 0;
    for (Vireo::Component *component : all) {
        component->setUninstalled();
        component->setCheckState(position++ % 10 == 0 ? Qt::Checked : Qt::Unchecked);
    }
    timer.restart();
    cpu = threadCpuMs();
    if (!core.calculateComponentsToInstall()) {
        std::fprintf(stderr, "install: %s\n", qPrintable(core.componentsToInstallError()));
        return false;
    }
    figures.install = elapsedMs(timer);
    figures.cpu += threadCpuMs() - cpu;
    figures.toInstall = core.orderedComponentsToInstall().size();

    // All installed and kept, but every hundredth.
    position = 0;
    for (Vireo::Component *component : all) {
        component->setInstalled();
        component->setCheckState(position++ % 100 == 0 ? Qt::Unchecked : Qt::Checked);
    }
    core.componentsToInstallNeedsRecalculation();
    core.calculateComponentsToInstall();
    timer.restart();
    cpu = threadCpuMs();
    if (!core.calculateComponentsToUninstall())
        return false;
    figures.uninstall = elapsedMs(timer);
    figures.cpu += threadCpuMs() - cpu;
    figures.toUninstall = core.componentsToUninstall().size();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int largest = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;

    std::printf("%10s %10s %10s %10s %10s %10s %10s %10s %12s %12s\n", "components", "tree ms", "model ms",
                "click ms", "install ms", "to install", "remove ms", "to remove", "model+res ms", "its cpu ms");
    for (int count : { 1000, 10000, 30000, 100000 }) {
        if (count > largest)
            break;
        QTemporaryDir folder;
        if (!folder.isValid() || !writeRecord(folder.filePath(QStringLiteral("components.xml")), count))
            return 1;
        Figures best;
        for (int run = 0; run < 3; ++run) {
            Figures figures;
            if (!runOnce(folder.path(), figures))
                return 1;
            if (run == 0 || figures.tree + figures.model + figures.install + figures.uninstall
                    < best.tree + best.model + best.install + best.uninstall) {
                best = figures;
            }
        }
        QDir::setCurrent(QDir::tempPath());
        std::printf("%10d %10.1f %10.1f %10.2f %10.1f %10d %10.1f %10d %12.1f %12.1f\n", count, best.tree,
                    best.model, best.click, best.install, best.toInstall, best.uninstall, best.toUninstall,
                    best.model + best.install + best.uninstall, best.cpu);
        std::fflush(stdout);
    }
    return 0;
}
