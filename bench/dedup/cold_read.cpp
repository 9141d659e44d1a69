// How fast this disk gives back a list of files with nothing done to the bytes: the ceiling any
// hashing reader works under. Threads take the next file from the list, open it, optionally
// give the kernel a hint, read it to the end into a buffer of their own and close it.
//   cold_read <list> [threads=8] [read KiB=256] [hint=none] [direct]
// hint: none, sequential (POSIX_FADV_SEQUENTIAL), willneed (POSIX_FADV_WILLNEED of the whole
// file), readahead (readahead(2) of the whole file), next (WILLNEED of the file the next thread
// will take, so the disk has it queued before a reader asks). direct: O_DIRECT (page cache
// bypassed; the hint is then moot). <list> holds one path per line. Prints
// "seconds <s> bytes <n> files <n> failed <n>".

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum class Hint { None, Sequential, WillNeed, ReadAhead, Next };

Hint hintNamed(const char* name) {
    const std::string s = name;
    if (s == "sequential")
        return Hint::Sequential;
    if (s == "willneed")
        return Hint::WillNeed;
    if (s == "readahead")
        return Hint::ReadAhead;
    if (s == "next")
        return Hint::Next;
    return Hint::None;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cold_read <list> [threads] [read KiB] [hint] [direct]\n");
        return 2;
    }
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    const size_t readSize = size_t(argc > 3 ? std::max(4, std::atoi(argv[3])) : 256) * 1024;
    const Hint hint = argc > 4 ? hintNamed(argv[4]) : Hint::None;
    const bool direct = argc > 5 && std::strcmp(argv[5], "direct") == 0;
    std::vector<std::string> files;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            files.push_back(line);

    std::atomic<size_t> next{0};
    std::atomic<long long> bytes{0};
    std::atomic<int> failed{0};
    const auto prefetch = [&](size_t i) {
        if (i >= files.size())
            return;
        const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
            ::close(fd);
        }
    };
    const auto reader = [&] {
        // O_DIRECT wants the buffer, offsets and lengths aligned to the logical block.
        void* raw = nullptr;
        if (::posix_memalign(&raw, 4096, readSize) != 0)
            return;
        char* buffer = static_cast<char*>(raw);
        long long mine = 0;
        for (;;) {
            const size_t i = next++;
            if (i >= files.size())
                break;
            if (hint == Hint::Next)
                prefetch(i + size_t(threads));
            const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC | (direct ? O_DIRECT : 0));
            if (fd < 0) {
                ++failed;
                continue;
            }
            if (hint == Hint::Sequential)
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            else if (hint == Hint::WillNeed)
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
            else if (hint == Hint::ReadAhead) {
                struct stat st;
                if (::fstat(fd, &st) == 0)
                    ::readahead(fd, 0, size_t(st.st_size));
            }
            for (;;) {
                const ssize_t n = ::read(fd, buffer, readSize);
                if (n < 0) {
                    ++failed;
                    break;
                }
                if (n == 0)
                    break;
                mine += n;
            }
            ::close(fd);
        }
        bytes += mine;
        std::free(raw);
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(reader);
    for (std::thread& w : workers)
        w.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds %.3f bytes %lld files %zu failed %d\n", seconds, bytes.load(),
                files.size(), failed.load());
    return failed.load() == 0 ? 0 : 1;
}
