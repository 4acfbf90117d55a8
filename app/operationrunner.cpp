/*
 * Runs one operation taken from a command line and turns its outcome into an exit code. A run
 * first tries to build a core from the binary content at m_binaryPath, then creates the operation
 * by name, connects its output, gives it the core and its arguments, and performs or undoes it. A
 * core that cannot be built does not end the run: m_core stays null and the operation is handed
 * that null pointer.
 */
#include "operationrunner.h"

#include "consoleoutput.h"
#include "error.h"
#include "init.h"
#include "packagemanagercore.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"
#include "verbose.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QScopedPointer>

#include <iostream>

namespace {

const char scPerform[] = "--runoperation";
const char scUndo[] = "--undooperation";

// Shows each output text of the operation as it comes.
class OutputHandler : public QObject
{
    Q_OBJECT

public slots:
    void drawItToCommandLine(const QString &text) { std::cout << text << std::endl; }
};

void connectOutput(WrenUpdater::UpdateOperation *operation, OutputHandler *handler)
{
    // Whether an operation is also a QObject is known only at run time, hence the cast and the
    // signal lookup by name. One without the signal still runs, just without this output.
    QObject *object = dynamic_cast<QObject *>(operation);
    if (object && object->metaObject()->indexOfSignal("outputTextChanged(QString)") >= 0)
        QObject::connect(object, SIGNAL(outputTextChanged(QString)), handler, SLOT(drawItToCommandLine(QString)));
}

// No saved form keeps a backup from here for a later undo: once the perform
// succeeded, the copies it made of the files it changed are litter. After a
// failure they stay, the only copy of what was there.
void removeBackups(WrenUpdater::UpdateOperation *operation)
{
    static const char *const keys[] = { "backupOfFile", "backupOfExistingDestination", "backupOfExistingFile",
        "backupOfExistingDesktopEntry", "backupOfReplacedTarget", "backupOfReplacedLink" };
    for (const char *key : keys) {
        const QString backup = operation->value(QLatin1String(key)).toString();
        const QFileInfo info(backup);
        // isFile() follows links, so isSymLink() is needed for a backup that is a link to a folder
        // or to nothing. remove() then deletes the link, not its target. A backup that is a real
        // folder stays.
        if (!backup.isEmpty() && (info.isFile() || info.isSymLink()))
            QFile::remove(backup);
    }
}

} // namespace

// The application object must exist before this constructor runs, because applicationFilePath()
// depends on it.
OperationRunner::OperationRunner()
    : m_binaryPath(QCoreApplication::applicationFilePath())
{
}

OperationRunner::OperationRunner(const QString &binaryPath)
    : m_binaryPath(binaryPath)
{
}

OperationRunner::~OperationRunner()
{
    // Runs before the members are destroyed, so the core goes before the binary content it was
    // built from.
    delete m_core;
}

void OperationRunner::setVerbose(bool verbose)
{
    Vireo::setVerbose(verbose);
}

bool OperationRunner::init()
{
    Vireo::init();
    // The content is read first because the core takes its marker and performed operations. An
    // Error prints its message; other exceptions only give false.
    try {
        m_binaryContent = Vireo::BinaryContent::readAndRegister(m_binaryPath);
        m_core = new Vireo::PackageManagerCore(m_binaryContent.magicMarker(),
                                               m_binaryContent.performedOperations());
    } catch (const Vireo::Error &error) {
        std::cerr << error.message() << std::endl;
        return false;
    } catch (...) {
        return false;
    }
    return true;
}

int OperationRunner::runOperation(const QStringList &arguments)
{
    if (!init()) {
        qDebug() << "Could not init the package manager core - without this not all operations are working as "
                    "expected.";
    }

    const bool perform = arguments.contains(QLatin1String(scPerform));
    const bool undo = arguments.contains(QLatin1String(scUndo));
    // Equal means both options or neither. The whole list is searched, so an operation argument
    // spelled like the other option is refused too.
    if (perform == undo) {
        std::cerr << "wrong arguments are used, cannot run this operation" << std::flush;
        return 1;
    }

    try {
        // For "keelson --runoperation Copy a b" the index is 1, the name is "Copy" and the
        // operation gets "a" and "b". Whatever follows the mode option goes to the operation, even
        // "-v". With nothing after it, the name is empty.
        const int modeIndex = arguments.indexOf(QLatin1String(perform ? scPerform : scUndo));
        const QStringList operationArguments = arguments.mid(modeIndex + 1);
        const QString name = operationArguments.value(0);

        QScopedPointer<WrenUpdater::UpdateOperation> operation(
            WrenUpdater::UpdateOperationFactory::instance().create(name));
        if (!operation) {
            std::cerr << "Can not find the operation: " << name << std::endl;
            return 1;
        }

        // Declared after the operation, so it is destroyed first and its connection ends with it.
        OutputHandler handler;
        connectOutput(operation.data(), &handler);
        // Only the pointer is stored; the runner still owns the core.
        operation->setValue(QStringLiteral("installer"), QVariant::fromValue(m_core));
        operation->setArguments(operationArguments.mid(1));

        // As every caller does: the backup first, so that a perform failing
        // half-way can give back what was there.
        if (perform)
            operation->backup();
        const bool success = perform ? operation->performOperation() : operation->undoOperation();
        if (perform && success)
            removeBackups(operation.data());
        std::cout << "========================================" << std::endl;
        if (success) {
            std::cout << "Operation was successfully performed." << std::endl;
            return 0;
        }
        std::cerr << "There was a problem while performing the operation: " << operation->errorString()
                  << std::endl;
    } catch (const Vireo::Error &error) {
        std::cerr << error.message() << std::endl;
    } catch (...) {
        std::cerr << "Caught unknown exception" << std::endl;
    }
    return 1;
}

#include "operationrunner.moc"
