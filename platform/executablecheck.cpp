/*
 * Decides whether a device holds a whole ELF program for the same class, byte order and machine as
 * the running process. isCompleteExecutable() compares the identification with that of
 * /proc/self/exe, then checkLayout() holds the offsets in the headers against the device size. The
 * first check that fails puts its text in reason and returns false. Only headers are read, so the
 * device must be open for reading and seekable.
 */
#include "executablecheck.h"

#include <QFile>
#include <QIODevice>

#include <elf.h>

#include <cstring>

namespace Platform {

namespace {

// Copies the bytes unconverted, so multi-byte fields are right only once the byte order is known
// to match. A short read counts as failure.
template<typename Header>
bool readStruct(QIODevice *device, qint64 offset, Header *header)
{
    return device->seek(offset) && device->read(reinterpret_cast<char *>(header), qint64(sizeof(Header)))
        == qint64(sizeof(Header));
}

// Avoids offset + length, which could wrap around. With size 100, offset 90 and length 20, the
// test is 20 <= 10 and fails.
bool within(quint64 offset, quint64 length, quint64 size)
{
    return offset <= size && length <= size - offset;
}

template<typename Ehdr, typename Phdr>
bool checkLayout(QIODevice *device, QString *reason)
{
    const quint64 size = quint64(device->size());
    Ehdr header;
    if (!readStruct(device, 0, &header)) {
        *reason = QStringLiteral("the ELF header is incomplete");
        return false;
    }
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) {
        *reason = QStringLiteral("it is no executable program");
        return false;
    }
    // The entry size must match because the loop steps by sizeof(Phdr).
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Phdr)
        || !within(header.e_phoff, quint64(header.e_phnum) * sizeof(Phdr), size)) {
        *reason = QStringLiteral("its program headers are missing or cut off");
        return false;
    }
    bool interpreter = false;
    for (int i = 0; i < header.e_phnum; ++i) {
        Phdr segment;
        if (!readStruct(device, qint64(header.e_phoff + quint64(i) * sizeof(Phdr)), &segment)) {
            *reason = QStringLiteral("its program headers cannot be read");
            return false;
        }
        // p_filesz, not p_memsz: zero-filled data takes memory but no room in the file.
        if (segment.p_type == PT_LOAD && !within(segment.p_offset, segment.p_filesz, size)) {
            *reason = QStringLiteral("a loaded segment is cut off");
            return false;
        }
        interpreter = interpreter || segment.p_type == PT_INTERP;
    }
    // A position-independent program names its loader; a shared library does not.
    if (header.e_type == ET_DYN && !interpreter) {
        *reason = QStringLiteral("it is a shared library, no program");
        return false;
    }
    // An offset of 0 means there is no section table, which a program can run without.
    if (header.e_shoff != 0 && !within(header.e_shoff, quint64(header.e_shnum) * header.e_shentsize, size)) {
        *reason = QStringLiteral("its section headers are cut off");
        return false;
    }
    return true;
}

// The identification and machine of this process's own executable.
bool ownIdentity(unsigned char *ident, Elf64_Half *machine)
{
    QFile self(QStringLiteral("/proc/self/exe"));
    Elf64_Ehdr header; // the identification and machine come first in both classes
    if (!self.open(QIODevice::ReadOnly) || !readStruct(&self, 0, &header))
        return false;
    std::memcpy(ident, header.e_ident, EI_NIDENT);
    *machine = header.e_machine;
    return true;
}

} // namespace

bool isCompleteExecutable(QIODevice *device, QString *reason)
{
    unsigned char ident[EI_NIDENT];
    Elf64_Half machine = 0;
    if (!readStruct(device, 0, &ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        *reason = QStringLiteral("it is no ELF program");
        return false;
    }
    unsigned char ownIdent[EI_NIDENT];
    Elf64_Half ownMachine = 0;
    if (!ownIdentity(ownIdent, &ownMachine)) {
        *reason = QStringLiteral("this program's own executable cannot be read");
        return false;
    }
    Elf32_Half rawMachine = 0;
    // The machine field follows the 16 identification bytes and the 2-byte type in both classes,
    // so it can be read before the class is compared.
    if (!device->seek(18) || device->read(reinterpret_cast<char *>(&rawMachine), 2) != 2)
        rawMachine = 0;
    machine = rawMachine;
    if (ident[EI_CLASS] != ownIdent[EI_CLASS] || ident[EI_DATA] != ownIdent[EI_DATA] || machine != ownMachine) {
        *reason = QStringLiteral("it is built for another kind of machine");
        return false;
    }
    // Chosen only now, since the two classes place later fields differently.
    return ident[EI_CLASS] == ELFCLASS64 ? checkLayout<Elf64_Ehdr, Elf64_Phdr>(device, reason)
                                         : checkLayout<Elf32_Ehdr, Elf32_Phdr>(device, reason);
}

} // namespace Platform
