; The library side of the call benchmark: 0x30000 far calls to
; NlStringLength (70) on a short string (bench.asm has its peer).
%include "ne.inc"
%include "bench_loop.inc"
NE_PROGRAM "BENCHLEN"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

NE_SEGMENT NE_CODE
start:
%define CALL_UNDER_TEST CALLFAR QRXNL, 70
    BENCH_LOOP
    xor ax, ax
    jmp exit_ax
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
rounds:     dw 0
short_text: db "QRX.MSG", 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
