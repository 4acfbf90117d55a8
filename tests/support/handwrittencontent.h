#ifndef ORLO_TESTS_HANDWRITTENCONTENT_H
#define ORLO_TESTS_HANDWRITTENCONTENT_H

#include <QByteArray>

// One binary content written out byte by byte, independent of the test
// writer, so that a fault shared by the reader and the writer shows: four
// bytes of program ("XYZ!"), then a data block of 160 bytes holding no
// operations, no resources and one component "c" with the archive "a.7z",
// whose bytes are "abc".
namespace HandWrittenContent {

QByteArray bytes();

const qint64 DataBlockStart = 4;
const qint64 DataBlockSize = 160;

} // namespace HandWrittenContent

#endif // ORLO_TESTS_HANDWRITTENCONTENT_H
