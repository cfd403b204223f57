/* Preloaded into a program under test: link() and linkat() fail with EPERM,
 * as on FAT file systems and some network mounts. */
#define _GNU_SOURCE
#include <errno.h>
#include <unistd.h>

int link(const char* oldpath, const char* newpath) {
    (void)oldpath;
    (void)newpath;
    errno = EPERM;
    return -1;
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
    (void)olddirfd;
    (void)oldpath;
    (void)newdirfd;
    (void)newpath;
    (void)flags;
    errno = EPERM;
    return -1;
}
