// The engines' file side on the real file system.  Received files are written
// to ".dualconsole-XXXXXX.part" in the target folder, synced, given their
// time, and renamed into place; a name taken meanwhile is never replaced
// unless overwriting was asked for (renameat2 RENAME_NOREPLACE, or link and
// unlink where the file system lacks it).
#pragma once

#include "transfer/core/file_side.h"

namespace transfer {

class PosixFileSide : public FileSide {
public:
    std::unique_ptr<SourceFile> OpenSource(const std::string &path, int &error) override;
    std::unique_ptr<SinkFile> CreateSink(const std::string &folder, const std::string &name, bool overwrite,
                                         int &error) override;
};

} // namespace transfer
