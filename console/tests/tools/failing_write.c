/* A library preloaded into a program under test (LD_PRELOAD) that makes its writes into one folder
 * fail as on a full disk: once KIVANO_FAIL_WRITES_AFTER bytes have gone into files below the folder
 * KIVANO_FAIL_WRITES_IN, every further write there fails with ENOSPC after writing what still fits.
 * Writes elsewhere (the log, the console) go through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long long written_there;

typedef ssize_t (*write_function)(int, const void*, size_t);

static write_function real_write(void) {
    static write_function function;
    if (function == NULL)
        function = (write_function)dlsym(RTLD_NEXT, "write");
    return function;
}

/* Whether the descriptor is a file below the folder. */
static int below_folder(int descriptor) {
    const char* folder = getenv("KIVANO_FAIL_WRITES_IN");
    if (folder == NULL || *folder == '\0')
        return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0)
        return 0;
    path[length] = '\0';
    const size_t prefix = strlen(folder);
    return strncmp(path, folder, prefix) == 0 && path[prefix] == '/';
}

ssize_t write(int descriptor, const void* buffer, size_t count) {
    if (count == 0 || !below_folder(descriptor))
        return real_write()(descriptor, buffer, count);
    const char* after = getenv("KIVANO_FAIL_WRITES_AFTER");
    const long long left = (after != NULL ? atoll(after) : 0) - written_there;
    if (left <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t allowed = (long long)count < left ? count : (size_t)left;
    const ssize_t done = real_write()(descriptor, buffer, allowed);
    if (done > 0)
        written_there += done;
    return done;
}

ssize_t writev(int descriptor, const struct iovec* vectors, int count) {
    ssize_t total = 0;
    for (int i = 0; i < count; ++i) {
        const ssize_t done = write(descriptor, vectors[i].iov_base, vectors[i].iov_len);
        if (done < 0)
            return total > 0 ? total : -1;
        total += done;
        if ((size_t)done < vectors[i].iov_len)
            break;
    }
    return total;
}
