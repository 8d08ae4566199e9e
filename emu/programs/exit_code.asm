; Writes a line to handle 1 and exits with result code 7: the smallest
; program through the ZEPHOS services.
%include "ne.inc"
NE_PROGRAM "EXITCODE"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

NE_SEGMENT NE_CODE
start:
    push ds
    push word written
    push word text_end - text
    push ds
    push word text
    push word 1
    CALLFAR ZEPHOS, 1           ; ZephosWrite(1, text, length, &written)
    add sp, 12
    push word 7
    CALLFAR ZEPHOS, 2           ; ZephosExit(7)
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
text: db "hello from 16-bit code", 10
text_end:
written: dw 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
