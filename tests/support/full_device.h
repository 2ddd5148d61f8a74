// A device that takes no byte, as /dev/full does, for tests of writes that fail with a full disk.
#pragma once

#include "tests/support/temp_dir.h"

#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace stillo_test {

// The device made in the test's own folder where the system lets the suite make one (root
// may), so that a fault in what writes it can reach nothing outside that folder; else
// /dev/full itself, which a user without that right cannot replace either.
inline std::string FullDevice(const TempDir& dir) {
    const std::string node = dir.File("full");
    // Writable by anyone, as /dev/full is, whatever the umask.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 &&
        ::chmod(node.c_str(), 0666) == 0) {
        return node;
    }
    return "/dev/full";
}

} // namespace stillo_test
