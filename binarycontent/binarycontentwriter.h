#ifndef ORLO_BINARYCONTENT_BINARYCONTENTWRITER_H
#define ORLO_BINARYCONTENT_BINARYCONTENTWRITER_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QIODevice;

namespace Vireo {

// Everything an installer carries after its executable, in the order the
// reader expects: resource bundles, operations block, component archives and
// their lists, the component index, the resource ranges and the trailer.
struct BinaryContentParts {
    struct Archive {
        QByteArray name;
        QByteArray data;
        // When set, the archive is copied from this file instead of data, in
        // pieces, so that archives of any size cost no memory.
        QString file;
    };
    struct Component {
        QByteArray name;
        QList<Archive> archives;
    };

    qint64 magicMarker = 0;
    qint64 magicCookie = 0;
    // In writer order; the reader sees the last one first.
    QList<QByteArray> resources;
    // Operation name and saved XML form.
    QList<QPair<QString, QString>> operations;
    QList<Component> components;
};

// Writes the content at the device's position, which becomes the start of
// the data block. Throws Vireo::Error when the device refuses a write or an
// archive's file cannot be read whole.
void writeBinaryContent(QIODevice *out, const BinaryContentParts &parts);

} // namespace Vireo

#endif // ORLO_BINARYCONTENT_BINARYCONTENTWRITER_H
