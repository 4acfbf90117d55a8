// The yardstick for keelson's start-up: a bare Qt console program linked
// against the same libraries, printing one line.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::puts("Orlo Version: \"1.5.1\"");
    return 0;
}
