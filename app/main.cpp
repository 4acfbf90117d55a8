#include <cstdio>

int main(int, char **)
{
    std::fputs("keelson: not built yet\n", stderr);
    return 1;
}
