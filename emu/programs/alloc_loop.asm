; Allocates 16-byte segments (NlAllocSegment) until one is refused, then
; writes how many it got, frees the last one and allocates again: it exits
; 0 when that second allocation succeeds (the machine runs on after the
; refusal), 1 when it does not.
%include "ne.inc"
NE_PROGRAM "ALLOCLP"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"
NE_IMPORT_MODULE QRXNL, "QRXNL001"

NE_SEGMENT NE_CODE
start:
    xor di, di                  ; segments allocated
.more:
    push word 16
    CALLFAR QRXNL, 43           ; NlAllocSegment(16)
    add sp, 2
    test dx, dx
    jz .refused
    mov [last], dx
    inc di
    jmp .more
.refused:
    mov ax, di
    call print_dec
    mov si, newline
    mov cx, 1
    call print_n
    push word [last]
    push word 0
    CALLFAR QRXNL, 18           ; NlFreeSegment(last:0)
    add sp, 4
    push word 16
    CALLFAR QRXNL, 43           ; NlAllocSegment(16)
    add sp, 2
    xor ax, ax
    test dx, dx
    jnz .done
    inc ax
.done:
    call exit_ax

%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
last: dw 0
newline: db 10
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
