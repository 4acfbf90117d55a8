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

#endif // ORLO_TESTS_FILESIZELIMIT_H
