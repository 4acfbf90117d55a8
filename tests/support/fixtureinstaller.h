#ifndef ORLO_TESTS_FIXTUREINSTALLER_H
#define ORLO_TESTS_FIXTUREINSTALLER_H

#include "binarycontent.h"
#include "binarycontentbuilder.h"

#include <QString>

// A small installer's binary content: one resource bundle with the installer
// configuration under "installer-config/" (mounted as
// ":/metadata/installer-config/config.xml" once read).
namespace FixtureInstaller {

// An installer configuration named "Fixture", version 1.0.0, with the extra
// elements put in.
QByteArray configXml(const QString &extraElements = QString());

// The content with that configuration and the marker; the bundle is compiled
// in a scratch folder below workFolder.
BinaryContentBuilder content(const QString &workFolder, qint64 marker, const QByteArray &config = configXml());

// Writes the content into a file at the path and reads it back as the program
// does, resources registered; throws Vireo::Error when that fails.
Vireo::BinaryContent readAndRegister(const BinaryContentBuilder &builder, const QString &path);

} // namespace FixtureInstaller

#endif // ORLO_TESTS_FIXTUREINSTALLER_H
