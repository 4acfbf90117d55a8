/*
 * Produces a small installer content in steps that a test can combine: configuration text, a
 * builder holding it as a compiled resource bundle, and a file that is written and read back. A
 * test can change the builder between content() and readAndRegister().
 */
#include "fixtureinstaller.h"

#include "error.h"
#include "fixturetools.h"

#include <QFile>

namespace FixtureInstaller {

QByteArray configXml(const QString &extraElements)
{
    // The extra elements land just before the closing tag, as children of Installer; without them
    // the configuration is still complete.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<Installer>\n<Name>Fixture</Name>\n<Version>1.0.0</Version>\n"
                          "<Title>Fixture Installer</Title>\n%1</Installer>\n")
        .arg(extraElements)
        .toUtf8();
}

BinaryContentBuilder content(const QString &workFolder, qint64 marker, const QByteArray &config)
{
    BinaryContentBuilder builder;
    builder.setMagicMarker(marker);
    builder.addResource(FixtureTools::compileResourceBundle(workFolder, {{"installer-config/config.xml", config}}));
    return builder;
}

Vireo::BinaryContent readAndRegister(const BinaryContentBuilder &builder, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Vireo::Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    builder.writeTo(&file);
    // Closing flushes buffered bytes, which the reader needs because it opens the file again by
    // its path.
    file.close();
    return Vireo::BinaryContent::readAndRegister(path);
}

} // namespace FixtureInstaller
