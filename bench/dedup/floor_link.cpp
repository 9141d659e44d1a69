// The floor of the apply step: only the system calls a crash-safe replacement of a file by a
// hard link needs on Linux, nothing checked, nothing verified. Per file: linkat of the base's
// file to a temporary name beside the version's file, renameat of that name over the file
// (atomic; the path never goes missing). Directories are opened once each and the calls work
// relative to them, so no call walks a long path.
//   floor_link <version> <base> <list> [threads]
// <list> holds one relative path per line (dedup_bench plan writes it). Prints
// "floor <seconds> linked <n> failed <n>".

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

struct Item {
    int versionDir;
    int baseDir;
    std::string name;
};

int openDir(int root, const std::string& rel) {
    return rel.empty() ? ::dup(root)
                       : ::openat(root, rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: floor_link <version> <base> <list> [threads]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int threads = argc > 4 ? std::atoi(argv[4]) : 1;
    const int versionRoot = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int baseRoot = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (versionRoot < 0 || baseRoot < 0)
        return 1;
    std::ifstream list(argv[3]);
    std::unordered_map<std::string, std::pair<int, int>> dirs;
    std::vector<Item> items;
    for (std::string line; std::getline(list, line);) {
        if (line.empty())
            continue;
        const size_t slash = line.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : line.substr(0, slash);
        auto it = dirs.find(dir);
        if (it == dirs.end())
            it =
                dirs.emplace(dir, std::make_pair(openDir(versionRoot, dir), openDir(baseRoot, dir)))
                    .first;
        items.push_back({it->second.first, it->second.second,
                         slash == std::string::npos ? line : line.substr(slash + 1)});
    }
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    const auto work = [&] {
        for (size_t i; (i = next++) < items.size();) {
            const Item& item = items[i];
            const std::string temp = item.name + ".floor-tmp";
            if (::linkat(item.baseDir, item.name.c_str(), item.versionDir, temp.c_str(), 0) != 0 ||
                ::renameat(item.versionDir, temp.c_str(), item.versionDir, item.name.c_str()) != 0)
                ++failed;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("floor %.3f linked %d failed %d\n", seconds, int(items.size()) - failed.load(),
                failed.load());
    return failed == 0 ? 0 : 1;
}
