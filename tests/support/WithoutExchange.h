#pragma once

#include "platform/FileSync.h"

#include <cerrno>
#include <cstdio>

namespace TestSupport {

// While it lives, FileSync's renames meet a file system that cannot exchange
// two names in one step (RENAME_EXCHANGE fails with EINVAL, as on some
// network and FUSE file systems); other renames go through.
class WithoutExchange
{
public:
    WithoutExchange() : m_previous(FileSync::calls)
    {
        FileSync::calls.renameat2 = [](int fromFolder, const char* from, int toFolder, const char* to,
                                       unsigned int flags) {
            if (flags & RENAME_EXCHANGE) {
                errno = EINVAL;
                return -1;
            }
            return ::renameat2(fromFolder, from, toFolder, to, flags);
        };
    }
    ~WithoutExchange() { FileSync::calls = m_previous; }
    WithoutExchange(const WithoutExchange&) = delete;
    WithoutExchange& operator=(const WithoutExchange&) = delete;

private:
    FileSync::Calls m_previous;
};

} // namespace TestSupport
