/*
 * Points the process's configuration and registry variables into a temporary folder, reads a small
 * installer's content once, and makes cores from it. Check isValid() before newCore(): it stays
 * false when the folder or the content fails.
 */
#include "corefixture.h"

#include "error.h"
#include "fixtureinstaller.h"
#include "packagemanagercore.h"

#include <QDebug>
#include <QFile>
#include <QScriptEngine>

CoreFixture::CoreFixture(const QString &extraConfigElements)
{
    if (!m_dir.isValid())
        return;
    // Set before any content is read or core made; the variables are not restored afterwards.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(m_dir.filePath(QStringLiteral("registry"))));
    try {
        m_content = FixtureInstaller::readAndRegister(
            FixtureInstaller::content(m_dir.path(), Vireo::MagicInstallerMarker,
                                      FixtureInstaller::configXml(extraConfigElements)),
            m_dir.filePath(QStringLiteral("installer.dat")));
        m_valid = true;
    } catch (const Vireo::Error &error) {
        qWarning().noquote() << error.message();
    }
}

Vireo::PackageManagerCore *CoreFixture::newCore() const
{
    return new Vireo::PackageManagerCore(m_content.magicMarker(), m_content.performedOperations());
}

// After a script error the exception stays in the engine, so the caller can still query it.
QScriptValue evaluateScript(QScriptEngine *engine, const QString &program)
{
    const QScriptValue result = engine->evaluate(program);
    if (engine->hasUncaughtException())
        qWarning() << "script error:" << engine->uncaughtException().toString();
    return result;
}
