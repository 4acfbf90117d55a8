#include "forwardedpathcalls.h"

#include <QCoreApplication>
#include <QFile>

#include <private/qabstractfileengine_p.h>

#include <cerrno>
#include <cstring>

#include <memory>

namespace Platform {

bool withForwardedPathCalls(const QString &path, const std::function<void(ForwardedPathCalls &)> &call)
{
    // The engine Qt would use for any other access to the path: the file
    // engine handlers decide where it is served.
    const std::unique_ptr<QAbstractFileEngine> engine(QAbstractFileEngine::create(path));
    auto *forwarded = dynamic_cast<ForwardedPathCalls *>(engine.get());
    if (!forwarded)
        return false;
    call(*forwarded);
    return true;
}

ForwardedFileLock::ForwardedFileLock() = default;

ForwardedFileLock::~ForwardedFileLock()
{
    release(true);
}

bool ForwardedFileLock::acquire(const QString &path, LockOutcome *outcome, QString *errorString)
{
    release(true);
    // The holder before us may remove the file between our open and our
    // lock: a lock on a removed file guards nothing, so open again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::unique_ptr<QAbstractFileEngine> engine(QAbstractFileEngine::create(path));
        auto *forwarded = dynamic_cast<ForwardedPathCalls *>(engine.get());
        if (!forwarded)
            return false;
        if (!engine->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            *outcome = LockOutcome::Failed;
            *errorString = QCoreApplication::translate("LockFile", "Could not open the lock file %1: %2")
                .arg(path, engine->errorString());
            return true;
        }
        int error = 0;
        *outcome = forwarded->lockOpenFile(&error);
        if (*outcome == LockOutcome::Taken) {
            m_engine = std::move(engine);
            m_path = path;
            return true;
        }
        engine->close();
        if (*outcome == LockOutcome::HeldElsewhere)
            return true;
        if (error != ESTALE) {
            *errorString = QCoreApplication::translate("LockFile", "Could not lock the lock file %1: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(error)));
            return true;
        }
    }
    *outcome = LockOutcome::HeldElsewhere;
    return true;
}

void ForwardedFileLock::release(bool removeFile)
{
    if (!m_engine)
        return;
    // Only the holder removes the file, so while the lock is held the path
    // still names the file it took. The engine that holds it removes it, on
    // its own connection, even once elevation is no longer active.
    if (removeFile)
        m_engine->remove();
    m_engine->close();
    m_engine.reset();
}

} // namespace Platform
