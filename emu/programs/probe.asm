; Sends a problem report through NlProbe (172) to the problem-support
; module QRXPSI16: an "SS" text and a null data pointer (format "sp").
; Prints the module's result and exits 0 when it took the report (a
; result above 0), else 1.
%include "ne.inc"
NE_PROGRAM "PROBE"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

NE_SEGMENT NE_CODE
start:
    push word 0                ; p: null
    push word 0
    push ds                    ; s: the text
    push word text
    push ds
    push word format
    CALLFAR QRXNL, 172         ; NlProbe("sp", text, null)
    add sp, 12
    mov [result], ax
    mov [result + 2], dx
    mov si, result_text
    call print_z
    mov ax, [result]
    call print_dec
    mov si, newline
    call print_z
    mov ax, 1
    cmp word [result + 2], 0
    jne .done                  ; negative or too large
    cmp word [result], 0
    je .done
    xor ax, ax
.done:
    jmp exit_ax
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
format:      db "sp", 0
text:        db "EMU16 REPORT", 0
result_text: db "NlProbe: ", 0
newline:     db 10, 0
result:      dd 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
