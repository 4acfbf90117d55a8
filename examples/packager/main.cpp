// Builds a product's installers and its online repository:
//   orlo-package --config DIR [--packages DIR] [--base KEELSON] [--rcc RCC]
//                [--offline FILE] [--online FILE] [--repository DIR]
//                [--offline-only | --allow-repositories] [--keep-debug-info]
#include "error.h"
#include "examplepackager.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <iostream>

// Checks the option combinations first, then makes up to three outputs in a fixed order:
// repository, offline installer, online installer. One ExamplePackager serves them all, so its
// settings are made before the first write and hold for every output. The exit code tells a
// calling script what happened: 2 for options that don't fit together, 1 for a Vireo::Error while
// packaging, 0 for success. The first error skips the outputs still to come, and nothing here
// removes those already finished.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds a product's offline installer, online installer and repository."));
    parser.addHelpOption();
    // The last argument names a value, which makes the option take one. Options declared without
    // it are plain switches.
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("The folder with config.xml."), QStringLiteral("dir"));
    const QCommandLineOption packages(QStringLiteral("packages"), QStringLiteral("The folder of packages."), QStringLiteral("dir"));
    const QCommandLineOption base(QStringLiteral("base"), QStringLiteral("The keelson executable."), QStringLiteral("file"));
    const QCommandLineOption rcc(QStringLiteral("rcc"), QStringLiteral("The resource compiler (default: rcc)."), QStringLiteral("file"));
    const QCommandLineOption objcopy(QStringLiteral("objcopy"), QStringLiteral("The program that strips the base (default: objcopy)."),
                                     QStringLiteral("file"));
    const QCommandLineOption offline(QStringLiteral("offline"), QStringLiteral("The offline installer to write (every package inside)."),
                                     QStringLiteral("file"));
    const QCommandLineOption online(QStringLiteral("online"),
                                    QStringLiteral("The online installer to write (the configuration alone; the packages come from "
                                                   "the repositories config.xml names)."),
                                    QStringLiteral("file"));
    const QCommandLineOption repository(QStringLiteral("repository"), QStringLiteral("The repository folder to write."), QStringLiteral("dir"));
    const QCommandLineOption offlineOnly(QStringLiteral("offline-only"),
                                         QStringLiteral("The offline installer fetches no repository (the default when config.xml "
                                                        "names no remote repository)."));
    const QCommandLineOption allowRepositories(QStringLiteral("allow-repositories"),
                                               QStringLiteral("The offline installer also fetches the repositories it is given."));
    const QCommandLineOption keepDebug(QStringLiteral("keep-debug-info"),
                                       QStringLiteral("Keep the base's debug information (the installers and every installed "
                                                      "maintenance tool grow by it)."));
    parser.addOptions({ config, packages, base, rcc, objcopy, offline, online, repository, offlineOnly, allowRepositories, keepDebug });
    // On --help or an unknown option this call ends the process itself, so the checks below see
    // only options that were parsed.
    parser.process(app);

    // Returns the exit code so that a check can report and leave main in one statement.
    auto usageError = [](const char *text) {
        std::cerr << "orlo-package: " << text << std::endl;
        return 2;
    };
    if (!parser.isSet(config))
        return usageError("--config is needed");
    if (!parser.isSet(offline) && !parser.isSet(online) && !parser.isSet(repository))
        return usageError("nothing to make: give --offline, --online or --repository");
    // An online installer alone passes without --packages, since it carries the configuration and
    // no archives.
    if ((parser.isSet(offline) || parser.isSet(repository)) && !parser.isSet(packages))
        return usageError("--offline and --repository need --packages");
    // A repository has no executable in it, so --repository alone needs no base.
    if ((parser.isSet(offline) || parser.isSet(online)) && !parser.isSet(base))
        return usageError("--offline and --online need --base");
    if (parser.isSet(offlineOnly) && parser.isSet(allowRepositories))
        return usageError("--offline-only and --allow-repositories exclude each other");
    try {
        // Constructed inside the try block so that a Vireo::Error from reading the folders ends in
        // the same message and exit code. Without --packages the second argument is an empty
        // string.
        ExamplePackager packager(parser.value(config), parser.value(packages));
        // The program is replaced only when the option was given. An unset option has an empty
        // value, which would overwrite the packager's default name.
        if (parser.isSet(rcc))
            packager.setResourceCompiler(parser.value(rcc));
        if (parser.isSet(objcopy))
            packager.setObjcopy(parser.value(objcopy));
        // With neither switch the packager keeps the choice it drew from config.xml. Since both
        // together were refused above, testing one is enough: --allow-repositories alone passes
        // false, --offline-only alone passes true.
        if (parser.isSet(offlineOnly) || parser.isSet(allowRepositories))
            packager.setOfflineOnly(parser.isSet(offlineOnly));
        packager.setKeepDebugInformation(parser.isSet(keepDebug));
        if (parser.isSet(repository)) {
            packager.writeRepository(parser.value(repository));
            std::cout << "Repository: " << qPrintable(parser.value(repository)) << std::endl;
        }
        if (parser.isSet(offline)) {
            packager.writeOfflineInstaller(parser.value(base), parser.value(offline));
            // The mode is asked of the packager and not of the options, so the line is also right
            // when config.xml decided it.
            std::cout << "Offline installer: " << qPrintable(parser.value(offline))
                      << (packager.isOfflineOnly() ? " (offline-only)" : " (also fetches repositories)") << std::endl;
        }
        if (parser.isSet(online)) {
            packager.writeOnlineInstaller(parser.value(base), parser.value(online));
            std::cout << "Online installer: " << qPrintable(parser.value(online)) << std::endl;
        }
    } catch (const Vireo::Error &error) {
        std::cerr << "orlo-package: " << qPrintable(error.message()) << std::endl;
        return 1;
    }
    return 0;
}
