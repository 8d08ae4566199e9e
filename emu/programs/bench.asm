; The call benchmarks' peer and baselines, by the first argument letter:
;   o  0x30000 far calls to a 16-bit string length routine of its own
;   r  0x30000 far calls to a bare far return of its own: the engine's far
;      call and return alone, which a library call costs at least
;   f  0x30000 far calls to NlFailureReturn (159): the bare cost of a library call
;   p  0x30000 far calls to NlGetProcessId (20): a library call with a word
;      result and a kernel service
;   x  exits at once: the cost of making and loading the process
%include "ne.inc"
%include "args.inc"
%include "bench_loop.inc"
NE_PROGRAM "BENCH"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

NE_SEGMENT NE_CODE
start:
    FIRST_ARGUMENT_LETTER
    cmp al, 'o'
    je own
    cmp al, 'r'
    je bare
    cmp al, 'f'
    je library
    cmp al, 'p'
    je process_id
    xor ax, ax
    jmp exit_ax

own:
%define CALL_UNDER_TEST CALLFAR_LOCAL 1, own_length
    BENCH_LOOP
%undef CALL_UNDER_TEST
    xor ax, ax
    jmp exit_ax

bare:
%define CALL_UNDER_TEST CALLFAR_LOCAL 3, bare_return
    BENCH_LOOP
%undef CALL_UNDER_TEST
    xor ax, ax
    jmp exit_ax

library:
%define CALL_UNDER_TEST CALLFAR QRXNL, 159
    BENCH_LOOP
%undef CALL_UNDER_TEST
    xor ax, ax
    jmp exit_ax

process_id:
%define CALL_UNDER_TEST CALLFAR QRXNL, 20
    BENCH_LOOP
%undef CALL_UNDER_TEST
    xor ax, ax
    jmp exit_ax

own_length:                    ; far length(string far *): AX
    push bp
    mov bp, sp
    push ds
    push si
    lds si, [bp + 6]
    xor ax, ax
.scan:
    cmp byte [si], 0
    je .done
    inc si
    inc ax
    jmp .scan
.done:
    pop si
    pop ds
    pop bp
    retf
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
cmd_sel:    dw 0
cmd_off:    dw 0
rounds:     dw 0
short_text: db "QRX.MSG", 0
NE_ENDSEG

; The bare far return alone in a segment of its own: no byte of the loop's
; code lies near it, so no checked or refused instruction of the scan (a
; hook) shares its translated block.
NE_SEGMENT NE_CODE
bare_return:
    retf
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
