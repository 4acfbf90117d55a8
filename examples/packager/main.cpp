// Builds the example product's offline installer and online repository:
//   orlo-package --config DIR --packages DIR --base KEELSON --rcc RCC
//                [--offline FILE] [--repository DIR]
#include "error.h"
#include "examplepackager.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <iostream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds an example installer and repository."));
    parser.addHelpOption();
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("The folder with config.xml."), QStringLiteral("dir"));
    const QCommandLineOption packages(QStringLiteral("packages"), QStringLiteral("The folder of packages."), QStringLiteral("dir"));
    const QCommandLineOption base(QStringLiteral("base"), QStringLiteral("The keelson executable."), QStringLiteral("file"));
    const QCommandLineOption rcc(QStringLiteral("rcc"), QStringLiteral("The resource compiler."), QStringLiteral("file"));
    const QCommandLineOption offline(QStringLiteral("offline"), QStringLiteral("The offline installer to write."), QStringLiteral("file"));
    const QCommandLineOption repository(QStringLiteral("repository"), QStringLiteral("The repository folder to write."), QStringLiteral("dir"));
    parser.addOptions({ config, packages, base, rcc, offline, repository });
    parser.process(app);

    if (!parser.isSet(config) || !parser.isSet(packages) || (parser.isSet(offline) && !parser.isSet(base))) {
        std::cerr << "orlo-package: --config and --packages are needed, and --base with --offline" << std::endl;
        return 2;
    }
    try {
        ExamplePackager packager(parser.value(config), parser.value(packages));
        if (parser.isSet(rcc))
            packager.setResourceCompiler(parser.value(rcc));
        if (parser.isSet(repository)) {
            packager.writeRepository(parser.value(repository));
            std::cout << "Repository: " << qPrintable(parser.value(repository)) << std::endl;
        }
        if (parser.isSet(offline)) {
            packager.writeOfflineInstaller(parser.value(base), parser.value(offline));
            std::cout << "Offline installer: " << qPrintable(parser.value(offline)) << std::endl;
        }
    } catch (const Vireo::Error &error) {
        std::cerr << "orlo-package: " << qPrintable(error.message()) << std::endl;
        return 1;
    }
    return 0;
}
