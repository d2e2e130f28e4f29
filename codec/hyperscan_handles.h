// Hyperscan's databases owned by shared pointers, and its compile errors as text.
#pragma once

#include <hs.h>

#include <memory>
#include <string>

namespace codec {

struct DatabaseFree {
    void operator()(hs_database_t *db) const { hs_free_database(db); }
};
inline std::shared_ptr<hs_database> ShareDatabase(hs_database_t *db)
{
    return std::shared_ptr<hs_database>(db, DatabaseFree());
}

// The compile error's message; the error is freed.
inline std::string TakeCompileError(hs_compile_error_t *error)
{
    std::string message = error && error->message ? error->message : "unknown error";
    hs_free_compile_error(error);
    return message;
}

} // namespace codec
