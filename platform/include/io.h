// Low-level file functions of the platform's C runtime (_open, _read, ...),
// taking platform paths. The _O_ flags have the platform's values, which
// differ from the host's O_ flags; code that also includes the host's
// fcntl.h still builds, since only the underscore names live here.
#pragma once

#include "windef.h"
#include "velpin_crt.h"

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_RANDOM 0x0010
#define _O_SEQUENTIAL 0x0020
#define _O_TEMPORARY 0x0040
#define _O_NOINHERIT 0x0080
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_SHORT_LIVED 0x1000
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000
#define _O_RAW _O_BINARY

#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_SUBDIR 0x10

#ifdef __cplusplus
extern "C" {
#endif

// -1 with errno set on failure. Without _O_BINARY a file is opened in text
// mode: _read turns "\r\n" into "\n" and stops at a Ctrl-Z byte.
int _open(const char* path, int oflag, ...);
int _close(int fd);
int _read(int fd, void* buffer, unsigned int count);
int _write(int fd, const void* buffer, unsigned int count);
long _lseek(int fd, long offset, int origin);
long _tell(int fd);
long _filelength(int fd);
int _eof(int fd);
// mode 0 existence, 2 write, 4 read, 6 both.
int _access(const char* path, int mode);
int _unlink(const char* path);

#ifdef __cplusplus
}
#endif
