// The engines' file side in memory, for tests that need any step to fail and
// for the fuzz target: sources are strings, received files land in a map
// under their final names only when committed, and every failure the real
// file system can give is armed by hand.
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/core/file_side.h"
#include "transfer/core/safe_name.h"

namespace transfertest {

class MemoryFileSide : public transfer::FileSide {
public:
    struct Source {
        std::string bytes;
        int64_t mtime = 0;
        uint32_t mode = 0100644;
        int readError = 0; // the read that reaches failAt fails with it
        std::size_t failAt = SIZE_MAX;
    };
    struct Saved {
        std::string bytes;
        int64_t mtime = 0;
    };

    std::map<std::string, Source> sources;                    // by path
    std::map<std::string, Saved> saved;                       // by final path ("folder/name")
    std::vector<std::pair<std::string, std::string>> created; // (folder, name) of every CreateSink
    int openError = 0;                                        // OpenSource fails with it
    int createError = 0;                                      // CreateSink fails with it
    int writeError = 0; // the write that would pass writeLimit bytes fails with it
    std::size_t writeLimit = SIZE_MAX;
    int commitError = 0; // Commit fails with it
    int openSinks = 0;   // temporary files not yet committed or dropped

    std::unique_ptr<transfer::SourceFile> OpenSource(const std::string &path, int &error) override
    {
        auto found = sources.find(path);
        if (openError || found == sources.end()) {
            error = openError ? openError : ENOENT;
            return nullptr;
        }
        return std::make_unique<MemorySource>(path, found->second);
    }

    std::unique_ptr<transfer::SinkFile> CreateSink(const std::string &folder, const std::string &name, bool overwrite,
                                                   int &error) override
    {
        created.emplace_back(folder, name);
        if (createError) {
            error = createError;
            return nullptr;
        }
        return std::make_unique<MemorySink>(*this, folder, name, overwrite);
    }

private:
    class MemorySource : public transfer::SourceFile {
    public:
        MemorySource(const std::string &path, const Source &source) : source_(source)
        {
            const std::size_t slash = path.rfind('/');
            info_.name = slash == std::string::npos ? path : path.substr(slash + 1);
            info_.size = source.bytes.size();
            info_.mtime = source.mtime;
            info_.mode = source.mode;
        }
        const transfer::SourceInfo &Info() const override { return info_; }
        long Read(uint8_t *buffer, std::size_t n, int &error) override
        {
            if (source_.readError && at_ + n > source_.failAt) {
                error = source_.readError;
                return -1;
            }
            const std::size_t take = std::min(n, source_.bytes.size() - at_);
            std::copy_n(source_.bytes.data() + at_, take, buffer);
            at_ += take;
            return static_cast<long>(take);
        }

    private:
        const Source &source_;
        transfer::SourceInfo info_;
        std::size_t at_ = 0;
    };

    class MemorySink : public transfer::SinkFile {
    public:
        MemorySink(MemoryFileSide &side, std::string folder, std::string name, bool overwrite)
            : side_(side), folder_(std::move(folder)), name_(std::move(name)), overwrite_(overwrite)
        {
            ++side_.openSinks;
        }
        ~MemorySink() override
        {
            if (!done_)
                --side_.openSinks;
        }
        bool Write(const uint8_t *data, std::size_t n, int &error) override
        {
            if (side_.writeError && bytes_.size() + n > side_.writeLimit) {
                error = side_.writeError;
                return false;
            }
            bytes_.append(reinterpret_cast<const char *>(data), n);
            return true;
        }
        bool Commit(int64_t mtime, std::string &path, int &error) override
        {
            if (side_.commitError) {
                error = side_.commitError;
                return false;
            }
            for (int n = 1;; ++n) {
                path = folder_ + "/" + (n == 1 ? name_ : transfer::NumberedName(name_, n));
                if (overwrite_ || !side_.saved.count(path))
                    break;
            }
            side_.saved[path] = {bytes_, mtime};
            done_ = true;
            --side_.openSinks;
            return true;
        }

    private:
        MemoryFileSide &side_;
        std::string folder_;
        std::string name_;
        bool overwrite_;
        std::string bytes_;
        bool done_ = false;
    };
};

} // namespace transfertest
