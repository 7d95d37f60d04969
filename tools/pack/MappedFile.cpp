/* MappedFile: mmap rather than reading, so that a ZIP input of a gigabyte
 * costs only the pages its entries' data occupy while they are copied. */
#include "MappedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Report.h"

MappedFile MapWholeFile(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Refuse("cannot read " + Quoted(path) + ": " + strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        Refuse("cannot read " + Quoted(path) + ": not a regular file");
    }
    MappedFile file;
    file.size = (size_t)st.st_size;
    if (file.size > 0) {
        void *p = mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            int error = errno;
            close(fd);
            Refuse("cannot read " + Quoted(path) + ": " + strerror(error));
        }
        file.data = (const uint8_t *)p;
    }
    close(fd);
    return file;
}

uint16_t Little16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t Little32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
