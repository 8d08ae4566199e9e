/* A Linux program asking the library for a message, as it would ask
 * catgets: message 12 of QRX.MSG with the insertion given, then the error
 * for a file that is nowhere. Built against the installed package:
 *     cc message.c $(pkg-config --cflags --libs qrxnl) -o message
 */
#include <stdio.h>

#include <qrxnl.h>

int main(int argc, char** argv) {
    const char* insertion = argc > 1 ? argv[1] : "QRXPD";
    qrxnl_session* session = NULL;
    qrxnl_error error;
    if (qrxnl_open(NULL, &session, &error) != QRXNL_OK) {
        fprintf(stderr, "message: %s\n", error.message);
        return 1;
    }
    char text[512];
    qrxnl_message_info info;
    int rc = qrxnl_message(session, "QRX.MSG", 12, &insertion, 1, text, sizeof text, &info, &error);
    if (rc != QRXNL_OK) {
        fprintf(stderr, "message: %s\n", error.message);
        qrxnl_close(session);
        return 1;
    }
    printf("%s\n(%zu bytes from %s)\n", text, info.length, info.file);
    rc = qrxnl_message(session, "NOWHERE.MSG", 1, NULL, 0, text, sizeof text, &info, &error);
    printf("code %d: %s\n", rc, error.message);
    qrxnl_close(session);
    return rc == 318 ? 0 : 1;
}
