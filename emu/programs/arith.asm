; Strings, blocks across a huge block's boundary, numbers and the long
; arithmetic in their far and near forms, from 16-bit code. Prints the
; number of each wrong answer (its check's place in the source, from 1)
; and exits with their count (0).
%include "ne.inc"
NE_PROGRAM "ARITH"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

%macro PUSHL 1                 ; a long argument: low word lowest
    push word ((%1) >> 16) & 0xFFFF
    push word (%1) & 0xFFFF
%endmacro
%assign CHECK 0
%macro WRONG 0
    %assign CHECK CHECK+1
    mov ax, CHECK
    call report
%endmacro
%macro EXPECT 2
    cmp %1, %2
    je %%ok
    WRONG
%%ok:
%endmacro
%macro EXPECT_DXAX 1
    cmp ax, (%1) & 0xFFFF
    jne %%bad
    cmp dx, ((%1) >> 16) & 0xFFFF
    je %%ok
%%bad:
    WRONG
%%ok:
%endmacro
; a far call by ordinal and the same through a near slot, both giving %2
%macro FAR_AND_NEAR 3          ; far ordinal, expected, near slot; arguments pushed by ARGS
    ARGS
    CALLFAR QRXNL, %1
    add sp, ARGBYTES
    EXPECT_DXAX %2
    ARGS
    call [cs:%3]
    add sp, ARGBYTES
    EXPECT_DXAX %2
%endmacro

NE_SEGMENT NE_CODE
start:
    ; multiply 106 / 136
%define ARGBYTES 8
%macro ARGS 0
    PUSHL -789
    PUSHL 123456
%endmacro
    FAR_AND_NEAR 106, 0xFA31B0C0, n136
    ; signed divide 104 / 134, remainder 107 / 137
%unmacro ARGS 0
%macro ARGS 0
    PUSHL 7
    PUSHL -1000000
%endmacro
    FAR_AND_NEAR 104, 0xFFFDD1F7, n134
    FAR_AND_NEAR 107, 0xFFFFFFFF, n137
    ; unsigned divide 120 / 150
%unmacro ARGS 0
%macro ARGS 0
    PUSHL 16
    PUSHL 0xFFFFFFF0
%endmacro
    FAR_AND_NEAR 120, 0x0FFFFFFF, n150
    ; shifts and rotation: 109 / 139, 110 / 140, 123 / 153, 105 / 135
%define ARGBYTES 6
%unmacro ARGS 0
%macro ARGS 0
    push word 8
    PUSHL 0x00012345
%endmacro
    FAR_AND_NEAR 109, 0x01234500, n139
%unmacro ARGS 0
%macro ARGS 0
    push word 4
    PUSHL 0x80000000
%endmacro
    FAR_AND_NEAR 110, 0xF8000000, n140
    FAR_AND_NEAR 123, 0x08000000, n153
%unmacro ARGS 0
%macro ARGS 0
    push word 1
    PUSHL 0x80000001
%endmacro
    FAR_AND_NEAR 105, 0x00000003, n135

    ; in place through a far pointer (96) and through a near one (112, near form 142)
    mov word [value], 1000
    mov word [value + 2], 0
    PUSHL 1000
    push ds
    push word value
    CALLFAR QRXNL, 96
    add sp, 8
    EXPECT_DXAX 1000000
    EXPECT word [value], 1000000 & 0xFFFF
    EXPECT word [value + 2], 1000000 >> 16
    PUSHL -3
    push word value            ; a near pointer: an offset in DS
    CALLFAR QRXNL, 112
    add sp, 6
    EXPECT_DXAX -3000000
    PUSHL -2
    push word value
    call [cs:n142]
    add sp, 6
    EXPECT_DXAX 6000000
    EXPECT word [value], 6000000 & 0xFFFF
    EXPECT word [value + 2], 6000000 >> 16

    ; strings: NlStringLength (70), NlCompareStrings (64), NlCopyString (66)
    push ds
    push word hello
    CALLFAR QRXNL, 70
    add sp, 4
    EXPECT ax, 5
    push ds
    push word abd
    push ds
    push word abc
    CALLFAR QRXNL, 64
    add sp, 8
    EXPECT ax, -1
    push ds
    push word hello
    push ds
    push word text
    CALLFAR QRXNL, 66
    add sp, 8
    EXPECT ax, text
    EXPECT word [text + 3], 'lo'
    EXPECT byte [text + 5], 0

    ; numbers: NlLongToText (42) and NlTextToLong (8) back
    push word 10
    push ds
    push word text
    PUSHL -1234567
    CALLFAR QRXNL, 42
    add sp, 10
    EXPECT word [text], '-1'
    EXPECT word [text + 6], '67'
    EXPECT byte [text + 8], 0
    push ds
    push word text
    CALLFAR QRXNL, 8
    add sp, 4
    EXPECT_DXAX -1234567

    ; a huge block of 0x11000 bytes: two selectors, 8 apart
    push word 1
    PUSHL 0x11000
    CALLFAR QRXNL, 21          ; NlAllocHuge(0x11000, 1)
    add sp, 6
    EXPECT ax, 0
    mov [huge], dx
    test dx, dx
    jz .done
    ; NlFillBlock(huge:FFF0, 'A', 32) runs on into the next segment
    push word 32
    push word 'A'
    push dx
    push word 0xFFF0
    CALLFAR QRXNL, 49
    add sp, 8
    mov es, [huge]
    EXPECT byte [es:0xFFFF], 'A'
    mov ax, [huge]
    add ax, 8                  ; the next selector of the block, loaded by the processor
    mov es, ax
    EXPECT byte [es:0x000F], 'A'
    EXPECT byte [es:0x0010], 0
    ; NlCopyBlock(text, huge:FFFC, 6): four bytes from one segment, two from the next
    mov byte [es:0x0001], 'Z'
    push word 6
    push word [huge]
    push word 0xFFFC
    push ds
    push word text
    CALLFAR QRXNL, 47
    add sp, 10
    EXPECT word [text], 'AA'
    EXPECT word [text + 4], 'AZ'
    ; NlHugeDifference (94) across the boundary: (huge+8):0010 - huge:FFF0 = 0x20
    push word [huge]
    push word 0xFFF0
    mov ax, [huge]
    add ax, 8
    push ax
    push word 0x0010
    CALLFAR QRXNL, 94
    add sp, 8
    EXPECT_DXAX 0x20
.done:
    mov ax, [wrong]
    jmp exit_ax

report:                        ; counts a wrong answer and prints its number (AX)
    inc word [wrong]
    push ax
    mov si, wrong_text
    call print_z
    pop ax
    call print_dec
    mov si, newline
    call print_z
    ret

n134: NEARPTR QRXNL, 134
n135: NEARPTR QRXNL, 135
n136: NEARPTR QRXNL, 136
n137: NEARPTR QRXNL, 137
n139: NEARPTR QRXNL, 139
n140: NEARPTR QRXNL, 140
n142: NEARPTR QRXNL, 142
n150: NEARPTR QRXNL, 150
n153: NEARPTR QRXNL, 153
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
wrong:      dw 0
huge:       dw 0
value:      dd 0
hello:      db "hello", 0
abc:        db "abc", 0
abd:        db "abd", 0
wrong_text: db "wrong answer ", 0
newline:    db 10, 0
text:       times 40 db 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
