; Splits its command line with NlBuildArgv (60) and prints NlArgc (data,
; ordinal 2) and each NlArgv entry (data, ordinal 3: far pointers), one a
; line; exits 0, or with NlBuildArgv's code.
%include "ne.inc"
NE_PROGRAM "ARGV"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

NE_SEGMENT NE_CODE
start:
    CALLFAR QRXNL, 60          ; NlBuildArgv()
    test ax, ax
    jnz .failed
    mov si, argc_text
    call print_z
    les bx, [argc_ptr]
    mov ax, [es:bx]
    mov [argc], ax
    call print_dec
    mov si, newline
    call print_z
    xor bp, bp                 ; the entry
.entry:
    cmp bp, [argc]
    jae .done
    les bx, [argv_ptr]
    mov ax, bp
    shl ax, 2
    add bx, ax
    push ds
    lds si, [es:bx]            ; NlArgv[bp]
    call print_z
    pop ds
    mov si, newline
    call print_z
    inc bp
    jmp .entry
.done:
    xor ax, ax
.failed:
    jmp exit_ax
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
argc_ptr:  FARPTR QRXNL, 2
argv_ptr:  FARPTR QRXNL, 3
argc:      dw 0
argc_text: db "argc ", 0
newline:   db 10, 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
