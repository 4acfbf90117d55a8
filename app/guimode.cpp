#include "keelsonmodes.h"

#include "binarycontent.h"
#include "corbelapp.h"
#include "guistartoptions.h"
#include "guitranslations.h"
#include "init.h"
#include "installergui.h"
#include "loggableurl.h"
#include "error.h"
#include "packagemanagercore.h"
#include "settings.h"
#include "singleinstance.h"
#include "tabcontroller.h"
#include "verbose.h"
#include "versionbanner.h"

#include <QApplication>
#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

#include <iostream>

namespace KeelsonModes {

namespace {

QString quotedList(const QStringList &list)
{
    QStringList quoted;
    for (const QString &entry : list)
        quoted << QLatin1Char('"') + Vireo::loggableText(entry) + QLatin1Char('"');
    return QLatin1Char('(') + quoted.join(QLatin1String(", ")) + QLatin1Char(')');
}

void logResourceTree()
{
    QDirIterator it(QStringLiteral(":/"), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        qDebug().noquote() << QStringLiteral("    %1").arg(it.next());
}

void logStart(const QStringList &arguments)
{
    qDebug().noquote() << versionBanner();
    qDebug().noquote() << "Arguments:" << quotedList(arguments);
    qDebug().noquote() << "Resource tree before loading the in-binary resource:";
    const QStringList languages = QLocale().uiLanguages();
    qDebug().noquote() << (languages.isEmpty() ? QStringLiteral("No UI language set")
                                               : QStringLiteral("Language: ") + languages.first());
    logResourceTree();
}

} // namespace

int gui(int &argc, char **argv, const QStringList &commandLine, RunOnceChecker &runOnce)
{
    Q_UNUSED(commandLine) // the application object's list has the same content
    CorbelApp<QApplication> app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (!waitUntilOnlyCopy(runOnce))
        return 1;

    if (hasVerboseOption(arguments)) {
        app.setVerbose();
        Vireo::setVerbose(true);
    }
    if (Vireo::isVerbose())
        logStart(arguments);
    Vireo::init();

    QString binaryPath = QCoreApplication::applicationFilePath();
    const int binaryOption = arguments.indexOf(QLatin1String("--binarydatafile"));
    if (binaryOption >= 0) {
        if (binaryOption + 1 >= arguments.size() || arguments.at(binaryOption + 1).isEmpty()) {
            std::cerr << qPrintable(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                      << " --binarydatafile [missing argument]" << std::endl;
            return 1;
        }
        binaryPath = arguments.takeAt(binaryOption + 1);
        arguments.removeAll(QLatin1String("--binarydatafile"));
    }

    // Reading errors reach the exception guard as Vireo::Error.
    Vireo::BinaryContent content = Vireo::BinaryContent::readAndRegister(binaryPath);
    Vireo::PackageManagerCore core(content.magicMarker(), content.performedOperations());

    GuiStartOptions options;
    if (const std::optional<int> exitCode = options.apply(core, arguments))
        return *exitCode;

    const QString resourceReplacement = core.value(QStringLiteral("DefaultResourceReplacement"));
    if (!resourceReplacement.isEmpty())
        content.registerDefaultResource(resourceReplacement);

    if (Vireo::isVerbose()) {
        qDebug().noquote() << "Resource tree after loading the in-binary resource:";
        logResourceTree();
    }

    const std::unique_ptr<QTranslator> pendingTranslator =
        installGuiTranslations(&app, core.settings().translations());

    TabController controller;
    controller.setManager(&core);
    controller.setManagerParams(options.managerParams());
    controller.setControlScript(options.controlScript());
    Vireo::PackageManagerGui *wizard = nullptr;
    if (core.isInstaller())
        wizard = new InstallerGui(&core);
    else
        wizard = new MaintenanceGui(&core);
    // Ending the wizard ends the run, also where no window system reports
    // the last window closing (the offscreen platform of unattended runs).
    // Queued: a control script may end it before the event loop runs.
    QObject::connect(wizard, &QDialog::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    controller.setGui(wizard);
    controller.init();
    const int result = app.exec();
    // Read before the maintenance tool is written, which ends what is
    // pending: a canceled or failed run must not exit as a success.
    int exitCode = result;
    const QString unattendedFailure = wizard->unattendedFailure();
    if (!unattendedFailure.isEmpty()) {
        // A script cannot read the log: the reason goes where it looks.
        std::cerr << qPrintable(unattendedFailure) << std::endl;
        exitCode = 1;
    } else if (result == 0 && !core.endedSuccessfully()) {
        if (core.status() == Vireo::PackageManagerCore::Canceled)
            exitCode = 3;
        else if (core.status() != Vireo::PackageManagerCore::Success)
            exitCode = 1;
    }
    // The box that said why a run failed is gone with the wizard: the reason
    // goes where a caller looks for it.
    if (exitCode == 1 && unattendedFailure.isEmpty() && !core.error().isEmpty())
        std::cerr << qPrintable(core.error()) << std::endl;
    // A maintenance tool that could not be written fails the run: the
    // message reaches standard error and keelson exits with 1.
    if (!controller.writeMaintenanceTool())
        throw Vireo::Error(core.error());
    return exitCode;
}

} // namespace KeelsonModes
