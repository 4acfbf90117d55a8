#ifndef GUISTARTOPTIONS_H
#define GUISTARTOPTIONS_H

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vireo {
class PackageManagerCore;
}

// The options and key=value pairs of the GUI start, applied to the core in the
// order they stand on the command line. Unknown options are reported and
// ignored; an option that lacks its value ends the start.
class GuiStartOptions
{
public:
    // Walks the arguments from element 1 on; returns the exit code when the
    // start must end here.
    std::optional<int> apply(Vireo::PackageManagerCore &core, const QStringList &arguments);

    // The key=value pairs, for the tab controller.
    QHash<QString, QString> managerParams() const { return m_managerParams; }
    QString controlScript() const { return m_controlScript; }

private:
    void applyKeyValue(Vireo::PackageManagerCore &core, const QString &argument);

    QHash<QString, QString> m_managerParams;
    QString m_controlScript;
};

#endif // GUISTARTOPTIONS_H
