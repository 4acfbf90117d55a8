#ifndef OPERATIONRUNNER_H
#define OPERATIONRUNNER_H

#include "binarycontent.h"

#include <QString>
#include <QStringList>

namespace Vireo {
class PackageManagerCore;
}

// Performs or undoes one operation named on the command line ("--runoperation",
// "--undooperation") and prints its output; the dump of the binary content
// runs through it too. A core made from the binary content is handed to the
// operation, so that operations that need one find it.
class OperationRunner
{
public:
    OperationRunner();
    explicit OperationRunner(const QString &binaryPath);
    ~OperationRunner();

    OperationRunner(const OperationRunner &) = delete;
    OperationRunner &operator=(const OperationRunner &) = delete;

    void setVerbose(bool verbose);

    // The whole command line (program first); returns the exit code.
    int runOperation(const QStringList &arguments);

private:
    bool init();

    Vireo::PackageManagerCore *m_core = nullptr;
    QString m_binaryPath;
    Vireo::BinaryContent m_binaryContent;
};

#endif // OPERATIONRUNNER_H
