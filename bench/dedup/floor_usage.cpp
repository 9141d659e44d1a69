// The floor of the usage scan: a bare program that lists the given folders (getdents64, 64 KiB
// at a time) and stats every entry relative to its open folder (fstatat), but the folders the
// listing names as such, summing the bytes of the regular files, each physical file with several
// links once, on `threads` workers that take folders from one shared stack. No Qt, no checks.
//   floor_usage <threads> <dir>...
// Prints "floor <seconds> files <n> logical <bytes> physical <bytes>" (seconds from the start
// of main: the process start is what the whole process takes beyond that).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct KeyHash {
    size_t operator()(const std::pair<dev_t, ino_t>& k) const {
        return std::hash<unsigned long long>()(k.second * 0x9e3779b97f4a7c15ull ^ k.first);
    }
};

struct Shared {
    std::mutex mutex;
    std::condition_variable more;
    std::vector<int> dirs;
    int busy = 0, waiting = 0;
};

// One worker's sums; the linked files' identities are joined after the walk.
struct Sums {
    unsigned long long files = 0, logical = 0, single = 0;
    std::vector<std::pair<std::pair<dev_t, ino_t>, off_t>> linked;
};

// A subfolder is shared as soon as it is met, so idle workers get it at once.
void share(Shared& s, int fd) {
    std::lock_guard lock(s.mutex);
    s.dirs.push_back(fd);
    if (s.waiting > 0)
        s.more.notify_one();
}

void listOne(Shared& s, Sums& sums, int fd, std::vector<char>& buffer) {
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.')
                continue; // ".", ".." and hidden entries
            struct stat st;
            if (d->d_type == DT_DIR) {
                st.st_mode = S_IFDIR; // the listing says so: opened without a stat
            } else if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (sub >= 0)
                    share(s, sub);
            } else if (S_ISREG(st.st_mode)) {
                ++sums.files;
                sums.logical += st.st_size;
                if (st.st_nlink > 1)
                    sums.linked.push_back({{st.st_dev, st.st_ino}, st.st_size});
                else
                    sums.single += st.st_size;
            }
        }
    }
    ::close(fd);
}

void work(Shared& s, Sums& sums) {
    std::vector<char> buffer(64 << 10);
    std::unique_lock lock(s.mutex);
    for (;;) {
        ++s.waiting;
        s.more.wait(lock, [&] { return !s.dirs.empty() || s.busy == 0; });
        --s.waiting;
        if (s.dirs.empty())
            return;
        const int fd = s.dirs.back();
        s.dirs.pop_back();
        ++s.busy;
        lock.unlock();
        listOne(s, sums, fd, buffer);
        lock.lock();
        if (--s.busy == 0 && s.dirs.empty())
            s.more.notify_all();
    }
}

} // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    if (argc < 3) {
        std::fprintf(stderr, "usage: floor_usage <threads> <dir>...\n");
        return 2;
    }
    const int threads = std::max(1, std::atoi(argv[1]));
    // The folders met wait on the stack open, and growing the descriptor table of a process
    // with several threads waits for an RCU grace period (tens of ms here): grown once first.
    if (::dup2(0, 4095) == 4095)
        ::close(4095);
    Shared s;
    for (int i = 2; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            s.dirs.push_back(fd);
    }
    std::vector<Sums> sums(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back([&s, &sums, t] { work(s, sums[size_t(t)]); });
    work(s, sums[0]);
    for (std::thread& t : pool)
        t.join();
    unsigned long long files = 0, logical = 0, physical = 0;
    std::unordered_set<std::pair<dev_t, ino_t>, KeyHash> seen;
    for (const Sums& part : sums) {
        files += part.files;
        logical += part.logical;
        physical += part.single;
        for (const auto& [key, size] : part.linked)
            if (seen.insert(key).second)
                physical += size;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("floor %.4f files %llu logical %llu physical %llu\n", seconds, files, logical,
                physical);
    return 0;
}
