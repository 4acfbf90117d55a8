#ifndef ORLO_TESTS_BINARYCONTENTBUILDER_H
#define ORLO_TESTS_BINARYCONTENTBUILDER_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QIODevice;

// Writes binary content the way installers carry it (resource bundles,
// operations block, component index, archives, index ranges, trailer), with
// the product's own encoding helpers. Tests build fixtures with it.
class BinaryContentBuilder
{
public:
    struct ArchiveData {
        QByteArray name;
        QByteArray data;
    };

    BinaryContentBuilder();

    void setMagicMarker(qint64 marker) { m_magicMarker = marker; }
    void setMagicCookie(qint64 cookie) { m_magicCookie = cookie; }

    // Resources in writer order; the reader sees the last one first.
    void addResource(const QByteArray &bundle) { m_resources.append(bundle); }
    void addOperation(const QString &name, const QString &xml) { m_operations.append(qMakePair(name, xml)); }
    void addComponent(const QByteArray &name, const QList<ArchiveData> &archives);

    // Writes the content at the device's position: that is dataBlockStart.
    void writeTo(QIODevice *out) const;
    QByteArray content() const;

    // A copy of the executable with this content appended, made executable.
    bool writeExecutable(const QString &executable, const QString &target) const;

private:
    qint64 m_magicMarker;
    qint64 m_magicCookie;
    QList<QByteArray> m_resources;
    QList<QPair<QString, QString>> m_operations;
    QList<QPair<QByteArray, QList<ArchiveData>>> m_components;
};

#endif // ORLO_TESTS_BINARYCONTENTBUILDER_H
