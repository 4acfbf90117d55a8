#ifndef ORLO_TESTS_CONFIGFILEENGINE_H
#define ORLO_TESTS_CONFIGFILEENGINE_H

#include <private/qabstractfileengine_p.h>

#include <QString>

// Serves one compiled-in resource path from a file on disk, so that a test can
// give the program any installer configuration without building a resource.
class ConfigFileEngineHandler : public QAbstractFileEngineHandler
{
public:
    ConfigFileEngineHandler(const QString &resourcePath) : m_resourcePath(resourcePath) {}

    // An empty path lets the resource system answer (and find nothing).
    void setFilePath(const QString &filePath) { m_filePath = filePath; }

    QAbstractFileEngine *create(const QString &fileName) const override;

private:
    QString m_resourcePath;
    QString m_filePath;
};

#endif // ORLO_TESTS_CONFIGFILEENGINE_H
