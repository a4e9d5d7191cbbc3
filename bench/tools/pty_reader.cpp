// The caller's end of a pty for door_line.py: reads the descriptor it is
// given until the terminator has come, keeps the bytes in a file and prints
// the nanoseconds from the first byte to the last. Written in C++ so that
// the reader is never what limits the line, for the door or for cat.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pty_reader FD TERMINATOR OUTFILE\n");
        return 2;
    }
    const int fd = std::atoi(argv[1]);
    const char* end = argv[2];
    const std::size_t end_len = std::strlen(end);
    std::vector<char> buf(1 << 21);
    std::size_t n = 0;
    timespec first{}, last{};
    const char* found = nullptr;
    while (!found) {
        if (buf.size() - n < (1 << 16)) buf.resize(buf.size() * 2);
        const ssize_t k = ::read(fd, buf.data() + n, 1 << 16);
        if (k <= 0) {
            std::fprintf(stderr, "pty_reader: the line ended before the terminator\n");
            return 1;
        }
        if (n == 0) clock_gettime(CLOCK_MONOTONIC, &first);
        const std::size_t from = n >= end_len ? n - end_len + 1 : 0;
        n += static_cast<std::size_t>(k);
        found = static_cast<const char*>(memmem(buf.data() + from, n - from, end, end_len));
    }
    clock_gettime(CLOCK_MONOTONIC, &last);
    const std::size_t size = static_cast<std::size_t>(found - buf.data()) + end_len;
    FILE* f = std::fopen(argv[3], "wb");
    if (!f || std::fwrite(buf.data(), 1, size, f) != size || std::fclose(f) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    const long long ns = (last.tv_sec - first.tv_sec) * 1000000000LL + (last.tv_nsec - first.tv_nsec);
    std::printf("%lld %zu\n", ns, size);
    return 0;
}
