/*
 * Dumps a binary's content by running the CreateLocalRepository operation, with the input and
 * output paths taken from the command line. The command line is checked before the application
 * object exists, so a usage error returns 1 without it.
 */
#include "keelsonmodes.h"

#include "corbelapp.h"
#include "operationrunner.h"
#include "usage.h"

#include <QCoreApplication>

namespace KeelsonModes {

namespace {

QString valueAfter(const QStringList &list, const QString &option)
{
    const int index = list.indexOf(option);
    return (index >= 0 && index + 1 < list.size()) ? list.at(index + 1) : QString();
}

} // namespace

int dumpBinaryContent(int &argc, char **argv, const QStringList &arguments)
{
    const bool verbose = hasVerboseOption(arguments);

    // At most four entries after the option: "-i in -o out" fits exactly.
    const QStringList options = arguments.mid(arguments.indexOf(QLatin1String("--dump-binary-data")) + 1, 4);
    const QString outputPath = valueAfter(options, QStringLiteral("-o"));
    if (options.size() < 2 || outputPath.isEmpty()) {
        printUsage();
        return 1;
    }

    CorbelApp<QCoreApplication> app(argc, argv);
    QString inputPath = valueAfter(options, QStringLiteral("-i"));
    // In "-i -o out" the value after -i is "-o", so the input counts as missing.
    if (inputPath.isEmpty() || inputPath == QLatin1String("-o") || inputPath == outputPath)
        inputPath = QCoreApplication::applicationFilePath();

    OperationRunner runner(inputPath);
    runner.setVerbose(verbose);
    return runner.runOperation({QStringLiteral("--runoperation"), QStringLiteral("CreateLocalRepository"), inputPath,
                                outputPath});
}

} // namespace KeelsonModes
