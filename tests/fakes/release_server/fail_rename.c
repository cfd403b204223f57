/* Preloaded into a program under test: rename() onto the path named by
 * FAIL_RENAME_TO fails with EBUSY, every other rename works as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

int rename(const char* oldpath, const char* newpath) {
    static int (*real_rename)(const char*, const char*);
    if (!real_rename) real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const char* target = getenv("FAIL_RENAME_TO");
    if (target && newpath && strcmp(newpath, target) == 0) {
        errno = EBUSY;
        return -1;
    }
    return real_rename(oldpath, newpath);
}
