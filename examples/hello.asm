; A small 32-bit module as a C compiler for Windows would write it: two
; functions, a variable, a string, a call to the C library and a call through
; the import pointer of a function declared __declspec(dllimport).
;
;   nasm -f obj -o hello.obj hello.asm

        bits 32

        segment _TEXT use32 public class=CODE align=16
        segment _DATA use32 public class=DATA align=4
        group DGROUP _DATA

        extern _printf
        extern __imp__MessageBoxA@16

        global _add_numbers
        global _greet@4
        global _counter

        segment _TEXT
_add_numbers:                   ; int add_numbers(int a, int b)
        mov     eax, [esp+4]
        add     eax, [esp+8]
        ret

_greet@4:                       ; void __stdcall greet(const char *text)
        push    0
        push    caption
        push    dword [esp+12]
        push    0
        call    [__imp__MessageBoxA@16]
        inc     dword [_counter]
        push    dword [_counter]
        push    format
        call    _printf
        add     esp, 8
        ret     4

        segment _DATA
_counter:
        dd      0
caption:
        db      "KAVRO", 0
format:
        db      "greeted %d times", 10, 0
