; Ends itself by a fault chosen by its first argument letter:
;   d  divides by zero in its own code                  (trap 0)
;   o  reads past the end of its own data segment       (trap 13)
;   w  writes into its execute-only code segment        (trap 13)
;   s  loads a selector that is not in use              (trap 13)
;   p  passes a bad far pointer to NlGetMessage         (trap 13, in the library)
;   z  passes a bad far pointer to ZephosWrite          (trap 13, in the kernel)
;   v  divides by zero through NlDivideLong (104)       (trap 0, in the library)
;   e  ends itself through NlExitProcess (17) with result code 5 (no trap)
; Without an argument it exits 0; with another letter, 99.
%include "ne.inc"
%include "args.inc"
NE_PROGRAM "FAULTS"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

NE_SEGMENT NE_CODE | NE_READONLY
start:
    FIRST_ARGUMENT_LETTER
    cmp al, 0
    je .none
    cmp al, 'd'
    je .divide
    cmp al, 'o'
    je .overrun
    cmp al, 'w'
    je .write_code
    cmp al, 's'
    je .selector
    cmp al, 'p'
    je .library
    cmp al, 'z'
    je .kernel
    cmp al, 'v'
    je .library_divide
    cmp al, 'e'
    je .library_exit
    mov ax, 99
    jmp exit_ax
.none:
    xor ax, ax
    jmp exit_ax
.divide:
    xor bx, bx
    mov ax, 1
    div bx
    jmp exit_ax
.overrun:
    mov si, 0x1000             ; the data segment is 0x1000 bytes
    mov al, [si]
    jmp exit_ax
.write_code:
    mov byte [cs:start], 0x90
    jmp exit_ax
.selector:
    mov ax, 0x0FFF             ; index 511 of the table: not in use
    mov es, ax
    jmp exit_ax
.library:
    push ds
    push word cmd_sel          ; out length
    push ds
    push word file
    push word 12
    push word 200
    push word 0x0FFF           ; the buffer: a selector not in use
    push word 0
    push word 0
    push word 0
    push word 0
    CALLFAR QRXNL, 182         ; NlGetMessage
    jmp exit_ax
.library_exit:
    push word 5
    CALLFAR QRXNL, 17          ; NlExitProcess(5)
    mov ax, 98                 ; never here
    jmp exit_ax
.library_divide:
    push word 0
    push word 0                ; divisor 0
    push word 0
    push word 1
    CALLFAR QRXNL, 104         ; NlDivideLong(1, 0)
    jmp exit_ax
.kernel:
    push ds
    push word cmd_sel
    push word 5
    push word 0x0FFF
    push word 0
    push word 1
    CALLFAR ZEPHOS, 1          ; ZephosWrite(1, 0FFF:0000, 5, ...)
    jmp exit_ax
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
cmd_sel: dw 0
cmd_off: dw 0
file:    db "QRX.MSG", 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
