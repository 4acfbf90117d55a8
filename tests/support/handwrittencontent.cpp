#include "handwrittencontent.h"

namespace HandWrittenContent {

QByteArray bytes()
{
    // Offsets on the left are relative to the data block.
    return QByteArray::fromHex(
        "58595a21"                                         // program "XYZ!"
        "0000000000000000" "0000000000000000"              // 0: operations: count 0, count 0
        "616263"                                           // 16: archive bytes "abc"
        "0100000000000000"                                 // 19: archive list of c: 1 entry
        "0400000000000000" "612e377a"                      //     name "a.7z"
        "1000000000000000" "0300000000000000"              //     start 16, length 3
        "0100000000000000"                                 // 55: component index: 1 entry
        "0100000000000000" "63"                            //     name "c"
        "1300000000000000" "2400000000000000"              //     list at 19, length 36
        "0100000000000000"                                 //     count again
        "3700000000000000" "2900000000000000"              // 96: component index range 55, 41
        "0000000000000000" "1000000000000000"              // 112: operations start 0, length 16
        "0000000000000000" "a000000000000000"              //      no resources, data block 160
        "3332021200000000" "f868d6991c0a63c2");            //      installer marker, cookie
}

} // namespace HandWrittenContent
