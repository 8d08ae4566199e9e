; Prints message 12 of QRX.MSG with one insertion through NlGetMessage
; (QRXNL001 ordinal 182) and exits 0, or with NlGetMessage's code.
%include "ne.inc"
NE_PROGRAM "MESSAGE"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

NE_SEGMENT NE_CODE
start:
    push ds
    push word got              ; out length
    push ds
    push word file             ; "QRX.MSG"
    push word 12               ; message number
    push word buffer_end - buffer
    push ds
    push word buffer
    push word 1                ; one insertion
    push ds
    push word table
    CALLFAR QRXNL, 182         ; NlGetMessage
    add sp, 22
    test ax, ax
    jnz .failed
    mov si, buffer
    call print_z
    mov si, newline
    call print_z
    xor ax, ax
.failed:
    jmp exit_ax
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
table:    dw insertion
          SELECTOR 2           ; the far pointer's selector: this segment
insertion: db "QRXPD", 0
file:     db "QRX.MSG", 0
newline:  db 10, 0
got:      dw 0
buffer:   times 200 db 0
buffer_end:
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
