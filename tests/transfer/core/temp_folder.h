// A folder of the test's own, removed with what is in it at the end, and the
// few file helpers the transfer tests share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace transfertest {

class TempFolder {
public:
    TempFolder()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/dc-transfer-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder() { Remove(path_); }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // A new folder inside, its path.
    std::string Folder(const std::string &name) const
    {
        ::mkdir((path_ + "/" + name).c_str(), 0700);
        return path_ + "/" + name;
    }

    // The names in folder (this one by default), hidden ones too, sorted.
    std::vector<std::string> Names(const std::string &folder = {}) const
    {
        std::vector<std::string> names;
        if (DIR *d = ::opendir((folder.empty() ? path_ : folder).c_str())) {
            while (dirent *e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static void Remove(const std::string &path)
    {
        if (path.empty())
            return;
        struct stat st = {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            ::chmod(path.c_str(), 0700);
            if (DIR *d = ::opendir(path.c_str())) {
                while (dirent *e = ::readdir(d)) {
                    const std::string name = e->d_name;
                    if (name != "." && name != "..")
                        Remove(path + "/" + name);
                }
                ::closedir(d);
            }
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// n bytes of every value, different for each seed, the same on every run.
inline std::string Pattern(std::size_t n, uint32_t seed = 1)
{
    std::string bytes(n, '\0');
    uint32_t x = seed * 2654435761u + 12345;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

inline void SetModificationTime(const std::string &path, int64_t seconds)
{
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline int64_t ModificationTime(const std::string &path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

} // namespace transfertest
