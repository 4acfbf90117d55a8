#ifndef ORLO_TESTS_FIXTURETOOLS_H
#define ORLO_TESTS_FIXTURETOOLS_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Real payloads for fixtures, made by the tools that make them for users:
// resource bundles by Qt's rcc, archives by 7zz.
namespace FixtureTools {

// Writes the files (relative path to contents) below the folder.
bool writeTree(const QString &folder, const QMap<QString, QByteArray> &files);

// A bundle in rcc's binary form holding the files under the resource root.
QByteArray compileResourceBundle(const QString &workFolder, const QMap<QString, QByteArray> &files);

// A translation in Qt's binary form with one message in one context,
// compiled by lrelease.
QByteArray compileTranslation(const QString &workFolder, const QString &language, const QString &context,
                              const QString &source, const QString &translation);

// A 7z archive of everything in the folder (paths relative to it).
QByteArray make7zArchive(const QString &folder);

// A 7z archive of the files, packed from a scratch folder below workFolder.
QByteArray make7zArchive(const QString &workFolder, const QMap<QString, QByteArray> &files);

// A 7z archive written entry by entry with exactly the given paths, "../"
// and absolute ones included, as a hostile archive would carry them. An
// entry whose link target is set is a symbolic link.
struct RawEntry {
    QString path;
    QByteArray data;
    QString linkTarget;
};
QByteArray makeRaw7zArchive(const QList<RawEntry> &entries);

// Runs "7zz x" of the archive into the folder; true on success.
bool extractWith7zz(const QString &archivePath, const QString &folder);

} // namespace FixtureTools

#endif // ORLO_TESTS_FIXTURETOOLS_H
