/*
 * A failed removal ends as stored text, since an exception must not leave run().
 */
#include "removedirectorythread.h"

#include "error.h"
#include "fileutils.h"

RemoveDirectoryThread::RemoveDirectoryThread(const QString &path, bool ignoreErrors)
    : m_path(path)
    , m_ignoreErrors(ignoreErrors)
{
}

RemoveDirectoryThread::~RemoveDirectoryThread()
{
    // Destroying a QThread that still runs ends the program.
    wait();
}

void RemoveDirectoryThread::run()
{
    try {
        Vireo::removeDirectory(m_path, m_ignoreErrors);
    } catch (const Vireo::Error &error) {
        m_error = error.message();
    }
}
