/* The national-language library for Linux programs: a session holds one
 * simulated kernel, one process and the library loaded in it; messages,
 * strings, resources, problem reports and any exported routine are asked
 * of it with native arguments and answered into native buffers.
 *
 * Results: every function returning int gives 0 for success, a positive
 * number for a code of the library or the kernel (a message not found,
 * 317; its file not found, 318; ...), or a negative QRXNL_E_* value for a
 * call this interface refuses. When `error` is not NULL it receives that
 * code and a sentence saying what went wrong.
 *
 * Threads: a session may be used from several threads at once; its calls
 * are taken one at a time. Sessions share nothing, so one session per
 * thread runs in parallel. qrxnl_close must not race other calls on the
 * same session.
 *
 * Texts cross in the process's code page (437 by default), not in UTF-8.
 */
#ifndef QRXNL_H
#define QRXNL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QRXNL_API __attribute__((visibility("default")))
#else
#define QRXNL_API
#endif

#define QRXNL_VERSION_MAJOR 1
#define QRXNL_VERSION_MINOR 0

enum {
    QRXNL_OK = 0,
    QRXNL_E_ARGUMENT = -1,  /* a null pointer, a number out of range */
    QRXNL_E_BUFFER = -2,    /* the buffer is too short; the length needed is given */
    QRXNL_E_SETTING = -3,   /* a setting the session cannot be opened with */
    QRXNL_E_MEMORY = -4,    /* the simulated memory is exhausted */
    QRXNL_E_FAULT = -5,     /* the routine faulted or ended the process */
    QRXNL_E_NO_ENTRY = -6,  /* no such ordinal, resource or string */
    QRXNL_E_INTERNAL = -7   /* an unexpected failure inside the library */
};

typedef struct qrxnl_error {
    int code;
    char message[256];
} qrxnl_error;

typedef struct qrxnl_session qrxnl_session;

typedef struct qrxnl_drive {
    char letter;            /* 'A' to 'Z', either case */
    const char* directory;  /* an existing Linux directory */
} qrxnl_drive;

/* Fill with qrxnl_settings_init, then change what differs. */
typedef struct qrxnl_settings {
    const qrxnl_drive* drives;  /* replace the default C: = / where the letter is C */
    size_t drive_count;
    /* Searched for a bare message file name: Linux directories joined by
     * ':' or a Zephos list joined by ';'. NULL: $DPATH when use_environment. */
    const char* dpath;
    const char* current_directory;  /* a Linux directory on a drive; NULL: the caller's */
    const char* const* module_path; /* Linux directories for modules such as QRXPSI16 */
    size_t module_path_count;
    unsigned code_page;             /* 437, 850 or 932 */
    int builtin_files;              /* nonzero: the built-in QRX.MSG and HSM001.MSG on a drive of their own */
    int use_environment;            /* nonzero: $DPATH and $QRX_MODULE_PATH as the tool reads them */
    /* Message files up to this many bytes are read whole at their first
     * open and served from memory; 0 reads the file on every call. */
    uint32_t read_snapshot_limit;
} qrxnl_settings;

/* The tool's defaults: C: = /, the built-in files, $DPATH, code page 437. */
QRXNL_API void qrxnl_settings_init(qrxnl_settings* settings);

/* settings NULL: the defaults. On success *session is the caller's to close. */
QRXNL_API int qrxnl_open(const qrxnl_settings* settings, qrxnl_session** session, qrxnl_error* error);
QRXNL_API void qrxnl_close(qrxnl_session* session);

typedef struct qrxnl_message_info {
    unsigned code;     /* the library's result: 0, or the code whose text the buffer holds */
    size_t length;     /* bytes of text (no terminator); on QRXNL_E_BUFFER the length needed */
    char file[260];    /* the Zephos path of the file that served it; empty when none did */
} qrxnl_message_info;

/* Message `number` of `file` (a bare name is searched for as the library
 * searches), with `count` insertions for %1 to %9, into `buffer` of `size`
 * bytes, zero-terminated. The library's code is returned and put in
 * info->code; for a nonzero code the buffer holds the kernel's text for it. */
QRXNL_API int qrxnl_message(qrxnl_session* session, const char* file, unsigned number, const char* const* insertions,
                  size_t count, char* buffer, size_t size, qrxnl_message_info* info, qrxnl_error* error);

/* The kernel's system message `code` (its text for a host code). */
QRXNL_API int qrxnl_code_text(qrxnl_session* session, unsigned code, char* buffer, size_t size, size_t* length,
                    qrxnl_error* error);

/* A string of the library's catalogue, zero-terminated. */
QRXNL_API int qrxnl_string(qrxnl_session* session, unsigned id, char* buffer, size_t size, size_t* length,
                 qrxnl_error* error);

enum { QRXNL_STRING_BUNDLE = 1, QRXNL_DIALOG = 2, QRXNL_MENU = 3, QRXNL_ACCELERATORS = 4 };

/* The stored bytes of a resource of the library (a dialog template,
 * a menu, ...). A NULL buffer of size 0 asks only for the length. */
QRXNL_API int qrxnl_resource(qrxnl_session* session, unsigned kind, unsigned id, void* buffer, size_t size,
                   size_t* length, qrxnl_error* error);

/* One argument of a routine or one value of a problem report. */
typedef enum qrxnl_value_kind {
    QRXNL_WORD = 0,   /* number, 16 bits */
    QRXNL_LONG = 1,   /* number, 32 bits */
    QRXNL_TEXT = 2,   /* text: a zero-terminated string passed by far pointer */
    QRXNL_BYTES = 3,  /* bytes/size: a block passed by far pointer, copied back after the call */
    QRXNL_NULL = 4,   /* the null far pointer */
    /* Not a kind: it makes the type hold any int, so that a caller's bad
       value reaches the library's check as itself. */
    QRXNL_VALUE_KIND_LIMIT_ = 0x7FFFFFFF
} qrxnl_value_kind;

typedef struct qrxnl_value {
    qrxnl_value_kind kind;
    int64_t number;
    const char* text;
    void* bytes;  /* may be NULL with size > 0: a zeroed block not copied back */
    size_t size;
} qrxnl_value;

typedef struct qrxnl_call_result {
    uint16_t ax, dx;
    uint32_t dxax;
    unsigned last_host_error;  /* the library's recorded host code after the call */
} qrxnl_call_result;

/* Exported routine `ordinal` with native arguments, checked against its
 * layout (kind and count). QRXNL_E_FAULT when it faults. */
QRXNL_API int qrxnl_call(qrxnl_session* session, unsigned ordinal, const qrxnl_value* args, size_t count,
               qrxnl_call_result* result, qrxnl_error* error);

/* A problem report: `format` letters and the values they take, handed to
 * the problem-support module. *result is its number (0: nothing sent;
 * -1: the module could not be bound; -2: its log not written). */
QRXNL_API int qrxnl_probe(qrxnl_session* session, const char* format, const qrxnl_value* values, size_t count,
                int32_t* result, qrxnl_error* error);

#ifdef __cplusplus
}
#endif

#endif
