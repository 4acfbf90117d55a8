#ifndef ORLO_TESTS_FILESIZELIMIT_H
#define ORLO_TESTS_FILESIZELIMIT_H

#include <sys/resource.h>

// While it lives, no file of the process can grow beyond the given size, as
// on a full disk: writes past it fail instead of raising SIGXFSZ. Works for
// root too, where taking away write permissions would not.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previousLimit;
    void (*m_previousHandler)(int);
};

// While it lives, the address space of the process is capped, so that an
// allocation of many gigabytes fails as it would on a machine without that
// much memory.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(rlim_t bytes);
    ~AddressSpaceLimit();

    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

private:
    rlimit m_previous;
};

#endif // ORLO_TESTS_FILESIZELIMIT_H
