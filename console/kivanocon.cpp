// kivanocon: runs Kivano without a window, from a macro file or the ">" prompt.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kivano console\n");
            return 0;
        }
    }
    std::printf("usage: kivanocon [--help] [--version]\n");
    return 0;
}
