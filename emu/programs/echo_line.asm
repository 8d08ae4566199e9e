; Reads a line from handle 0 with NlRead (54), a byte at a time up to its
; newline or the end of the input, and writes it back with NlWrite (92) to
; handle 1, then to handle 2. The result code has a bit for each step that
; failed: 1 a read, 2 the write to handle 1, 4 the write to handle 2.
%include "ne.inc"
NE_PROGRAM "ECHOLINE"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

line_size equ 200

NE_SEGMENT NE_CODE
start:
    xor bp, bp                 ; the result code
    xor di, di                 ; the bytes read
.next:
    cmp di, line_size
    jae .echo
    push word 1
    push ds
    lea ax, [di + line]
    push ax
    push word 0
    CALLFAR QRXNL, 54          ; NlRead(0, DS:line+DI, 1)
    add sp, 8
    cmp ax, 0xFFFF
    je .read_failed
    test ax, ax
    jz .echo                   ; the end of the input
    inc di
    cmp byte [di + line - 1], 10
    jne .next
    jmp .echo
.read_failed:
    or bp, 1
.echo:
    mov bx, 1
    call write_line
    je .to_error
    or bp, 2
.to_error:
    mov bx, 2
    call write_line
    je .done
    or bp, 4
.done:
    mov ax, bp
    jmp exit_ax

; NlWrite(BX, DS:line, DI); ZF set when it wrote all DI bytes.
write_line:
    push di
    push ds
    push word line
    push bx
    CALLFAR QRXNL, 92
    add sp, 8
    cmp ax, di
    ret
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
line: times line_size db 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
